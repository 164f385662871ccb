/*
 * Turns a phase's command-line text into a Phase. parsePhase splits the text at commas into
 * KEY=VALUE items, refuses unknown or repeated keys, and hands the values of from= and what= to
 * readFrom and readWhat, which fill the fields they read; secondsOf and wholeOf check the numbers.
 * Once every item is read, it requires what=, refuses host= for busy and redesign, requires for=
 * for every other kind, and then sets the host of busy and redesign from their page.
 */
#include "phases.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>

namespace site {
namespace {

// Seconds from 0 to a day, fractions allowed.
std::optional<std::chrono::milliseconds> secondsOf(std::string_view text) {
  // strtod needs a terminated string; the copy gives it one.
  const std::string digits(text);
  char* end = nullptr;
  const double seconds = std::strtod(digits.c_str(), &end);
  // The negated range test also refuses NaN; an empty text parses without moving end, so it is
  // checked apart. "1.5" gives 1500 ms.
  if (digits.empty() || *end != '\0' || !(seconds >= 0 && seconds <= 86'400)) return std::nullopt;
  return std::chrono::milliseconds(std::llround(seconds * 1000));
}

std::optional<long long> wholeOf(std::string_view text, long long max) {
  // At most 12 digits and no sign keep atoll inside long long, before the caller's own limit
  // applies.
  if (text.empty() || text.size() > 12 || text.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  const long long value = std::atoll(std::string(text).c_str());
  if (value > max) return std::nullopt;
  return value;
}

bool readFrom(std::string_view value, Phase& phase) {
  const std::size_t plus = value.find('+');
  // With no '+' the whole value is seconds after the start, so "from=5" reads as "start+5".
  const std::string_view anchor = plus == std::string_view::npos ? "start" : value.substr(0, plus);
  const std::string_view amount = plus == std::string_view::npos ? value : value.substr(plus + 1);
  if (anchor == "requests") {
    const std::optional<long long> requests = wholeOf(amount, 1'000'000'000);
    if (!requests) return false;
    phase.from = Phase::From::Requests;
    phase.requests = *requests;
    return true;
  }
  if (anchor != "start" && anchor != "contact") return false;
  const std::optional<std::chrono::milliseconds> after = secondsOf(amount);
  if (!after) return false;
  phase.from = anchor == "start" ? Phase::From::Start : Phase::From::Contact;
  phase.after = *after;
  return true;
}

bool readWhat(std::string_view value, Phase& phase) {
  const std::size_t colon = value.find(':');
  const std::string_view kind = value.substr(0, colon);
  const std::optional<std::string_view> detail =
      colon == std::string_view::npos ? std::nullopt : std::optional(value.substr(colon + 1));
  if (kind == "503" || kind == "429") {
    phase.trouble = kind == "503" ? Trouble::Unavailable : Trouble::TooMany;
    // A bare "503" leaves retryAfterS empty; "429:30" sets 30; a detail that is not digits or
    // exceeds a day fails.
    if (!detail) return true;
    const std::optional<long long> seconds = wholeOf(*detail, 86'400);
    if (seconds) phase.retryAfterS = static_cast<int>(*seconds);
    return seconds.has_value();
  }
  if (kind == "redesign") {
    // Redesign needs a known page: "redesign" alone or "redesign:home" fails.
    const std::optional<PageKind> page = detail ? pageKindNamed(*detail) : std::nullopt;
    phase.trouble = Trouble::Redesign;
    if (page) phase.page = *page;
    return page.has_value();
  }
  // Every other kind takes no detail, so "block:5" fails.
  if (detail) return false;
  if (kind == "refuse") {
    phase.trouble = Trouble::Refuse;
  } else if (kind == "block") {
    phase.trouble = Trouble::Blocked;
  } else if (kind == "busy") {
    phase.trouble = Trouble::Busy;
  } else {
    return false;
  }
  return true;
}

}  // namespace

std::optional<PageKind> pageKindNamed(std::string_view name) {
  if (name == "probe") return PageKind::Probe;
  if (name == "listing") return PageKind::Listing;
  if (name == "contact") return PageKind::Contact;
  return std::nullopt;
}

std::optional<Phase> parsePhase(std::string_view text, std::string& error) {
  Phase phase;
  std::set<std::string_view> given;
  // Looping up to and including the size makes a trailing comma or an empty text yield an empty
  // item, which has no '=' and fails.
  for (std::size_t at = 0; at <= text.size();) {
    const std::size_t comma = std::min(text.find(',', at), text.size());
    const std::string_view item = text.substr(at, comma - at);
    at = comma + 1;
    const std::size_t equals = item.find('=');
    const std::string_view key = item.substr(0, equals);
    const std::string_view value = equals == std::string_view::npos ? std::string_view() : item.substr(equals + 1);
    if (equals == std::string_view::npos || !given.insert(key).second) {
      error = "each part is KEY=VALUE, each key once: " + std::string(item);
      return std::nullopt;
    }
    bool read = false;
    if (key == "from") {
      read = readFrom(value, phase);
    } else if (key == "for") {
      // A zero or negative length is refused.
      phase.lasts = secondsOf(value);
      read = phase.lasts && phase.lasts->count() > 0;
    } else if (key == "what") {
      read = readWhat(value, phase);
    } else if (key == "host") {
      read = value == "search" || value == "shops" || value == "both";
      // An unknown value still sets Both here, but read is false, so the phase is refused.
      phase.hosts = value == "search" ? Hosts::Search : value == "shops" ? Hosts::Shops : Hosts::Both;
    } else {
      error = "no such key: " + std::string(key);
      return std::nullopt;
    }
    if (!read) {
      error = "not a value of " + std::string(key) + ": " + std::string(value);
      return std::nullopt;
    }
  }
  if (!given.contains("what")) {
    error = "what= is missing";
    return std::nullopt;
  }
  const bool ownHost = phase.trouble == Trouble::Busy || phase.trouble == Trouble::Redesign;
  if (ownHost && given.contains("host")) {
    error = "busy and redesign take the host of their pages";
    return std::nullopt;
  }
  if (!ownHost && !phase.lasts) {
    error = "an outage needs for=";
    return std::nullopt;
  }
  // Busy and a redesign of probe or listing pages act on the search host; a redesign of contact
  // pages acts on the shop hosts.
  if (phase.trouble == Trouble::Busy || (phase.trouble == Trouble::Redesign && phase.page != PageKind::Contact)) {
    phase.hosts = Hosts::Search;
  } else if (phase.trouble == Trouble::Redesign) {
    phase.hosts = Hosts::Shops;
  }
  return phase;
}

}  // namespace site
