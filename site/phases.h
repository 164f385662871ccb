#pragma once
// Timed phases of trouble of the stand-in site: an outage of some kind, a busy
// search engine or pages redesigned, from a moment of the client's visit and
// for a while, on the search host, the shop hosts or both. Phases combine and
// repeat, so that a storm can script what a real site does over a harvest.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace site {

// The pages the program reads, each with markers of its own.
enum class PageKind { Probe, Listing, Contact };

// The search host, every company's shop host, or both.
enum class Hosts { Search, Shops, Both };

// What clients meet during a phase:
//   Refuse       no answer: on both hosts the site stops listening, as a
//                server that restarts; on one, its connections end unanswered
//   Unavailable  "503 Service Unavailable" with a Retry-After
//   TooMany      "429 Too Many Requests" with a Retry-After
//   Blocked      the verification page
//   Busy         the busy engine's page on every search page
//   Redesign     the pages of one kind with their markers renamed
enum class Trouble { Refuse, Unavailable, TooMany, Blocked, Busy, Redesign };

struct Phase {
  // When the phase begins: some time after the first request of any kind or
  // after the first request of a contact page, or with the request after a
  // number of requests.
  enum class From { Start, Contact, Requests };
  From from = From::Start;
  std::chrono::milliseconds after{0};  // Start, Contact
  long long requests = 0;              // Requests
  // How long it lasts; none: until the site stops, which only busy and
  // redesign may (an outage's Retry-After and its listening again need an end).
  std::optional<std::chrono::milliseconds> lasts;
  Trouble trouble = Trouble::Refuse;
  Hosts hosts = Hosts::Both;
  PageKind page = PageKind::Probe;  // Redesign
  // Of Unavailable and TooMany; none: the site's --retry-after, else the
  // seconds the phase has left (Unavailable) or 2 (TooMany).
  std::optional<int> retryAfterS;
};

// A phase as written on the command line, "KEY=VALUE,…":
//   from=S | start+S | contact+S | requests+N   (default start+0)
//   for=S                                        (seconds, may be fractional)
//   what=refuse | 503[:N] | 429[:N] | block | busy | redesign:probe|listing|contact
//   host=search | shops | both                   (default both)
// Busy and redesign take the host of their pages and need no "for"; the other
// kinds need one. Nothing, with `error` set, when the text is no phase.
std::optional<Phase> parsePhase(std::string_view text, std::string& error);

// "probe", "listing" or "contact"; nothing for any other text.
std::optional<PageKind> pageKindNamed(std::string_view name);

}  // namespace site
