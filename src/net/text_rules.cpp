/*
 * Byte-level text helpers for GB18030 pages that step through text one whole character at a time,
 * using characterWidth. Matches are tried only at character starts, so a sought text cannot match
 * from a trail byte. findText is the base search: textBetween calls it twice, once for each
 * marker. splitText, removeText and removeAllSpaces walk the text the same way. decodeReferences
 * and urlEncode turn page values and keywords into the forms the parsers and addresses need.
 */
#include "net/text_rules.h"

#include "platform/codepage.h"
#include "platform/codepage_gbk.h"

namespace net {
namespace {

bool isLead(char c) { return static_cast<unsigned char>(c) >= 0x80; }

char foldCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Precondition: at is at most text.size(), since the unsigned subtraction would wrap otherwise.
// Only ASCII letters fold, byte by byte.
bool matchesAt(std::string_view text, std::size_t at, std::string_view sought, bool ignoreCase) {
  if (text.size() - at < sought.size()) return false;
  for (std::size_t i = 0; i < sought.size(); ++i) {
    const char a = text[at + i];
    const char b = sought[i];
    if (ignoreCase ? foldCase(a) != foldCase(b) : a != b) return false;
  }
  return true;
}

// Requires at < text.size(). A lead byte that is the text's last byte counts as width 1, so no
// step runs past the end.
std::size_t characterWidth(std::string_view text, std::size_t at) {
  if (!isLead(text[at]) || at + 1 == text.size()) return 1;
  return platform::gbk::isFourByteSequence(text, at) ? 4 : 2;
}

// A plain byte search, not aligned to characters, since markers are short ASCII-and-GBK literals.
std::string replaceQuotePlaceholder(std::string_view marker) {
  const std::string& placeholder = "#引号"_gbk;
  std::string out;
  std::size_t from = 0;
  for (std::size_t at; (at = marker.find(placeholder, from)) != std::string_view::npos;
       from = at + placeholder.size()) {
    out.append(marker.substr(from, at - from));
    out.push_back('"');
  }
  out.append(marker.substr(from));
  return out;
}

}  // namespace

int findText(std::string_view text, std::string_view sought, int start, bool ignoreCase) {
  // A start of 0 or below acts as 1. The loop also visits at == size, so an empty sought matches
  // at the first boundary at or after start. If start falls inside a multi-byte character, the
  // search begins at the next boundary.
  const std::size_t first = start > 1 ? static_cast<std::size_t>(start - 1) : 0;
  // Character boundaries are counted from the text's start, wherever the
  // search begins.
  for (std::size_t at = 0; at <= text.size(); at += characterWidth(text, at)) {
    if (at >= first && matchesAt(text, at, sought, ignoreCase)) return static_cast<int>(at + 1);
    if (at == text.size()) break;
  }
  return -1;
}

// Worked example: source "x<a>y</a>", left "<a>", right "</a>". leftAt is 2, p is 5, and rightAt
// is 6, so substr(4, 1) gives "y". p is 1-based, hence p - 1.
std::string textBetween(std::string_view source, std::string_view leftMarker, std::string_view rightMarker, int start,
                        bool caseSensitive) {
  const std::string left = replaceQuotePlaceholder(leftMarker);
  const std::string right = replaceQuotePlaceholder(rightMarker);
  const int leftAt = findText(source, left, start, !caseSensitive);
  if (leftAt < 0) return {};
  const int p = leftAt + static_cast<int>(left.size());
  const int rightAt = findText(source, right, p, !caseSensitive);
  if (rightAt < 0) return {};
  return std::string(source.substr(static_cast<std::size_t>(p - 1), static_cast<std::size_t>(rightAt - p)));
}

// Trace of "a,,b," with ",": the pieces are "a", "", and "b". Nothing is added after the last
// separator, because pieceStart then equals the size. The loop stops once the rest is shorter than
// the separator, and that rest becomes the final piece.
std::vector<std::string> splitText(std::string_view source, std::string_view separator) {
  std::vector<std::string> pieces;
  if (source.empty()) return pieces;
  if (separator.empty()) return {std::string(source)};
  std::size_t pieceStart = 0;
  std::size_t at = 0;
  while (at < source.size() && source.size() - at >= separator.size()) {
    if (matchesAt(source, at, separator, false)) {
      pieces.emplace_back(source.substr(pieceStart, at - pieceStart));
      at += separator.size();
      pieceStart = at;
    } else {
      at += characterWidth(source, at);
    }
  }
  if (pieceStart < source.size()) pieces.emplace_back(source.substr(pieceStart));
  return pieces;
}

std::string removeAllSpaces(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t width = characterWidth(text, at);
    const std::string_view character = text.substr(at, width);
    // Comparing whole characters means A1 A1 is removed only where a character begins, never as
    // the trail of one character and the lead of the next.
    if (character != " " && character != "\xA1\xA1") out.append(character);
    at += width;
  }
  return out;
}

std::string removeText(std::string_view text, std::string_view piece) {
  // Without this, an empty piece would match everywhere and at would never advance.
  if (piece.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    if (matchesAt(text, at, piece, false)) {
      at += piece.size();
    } else {
      const std::size_t width = characterWidth(text, at);
      out.append(text.substr(at, width));
      at += width;
    }
  }
  return out;
}

bool isBlank(std::string_view text) { return removeAllSpaces(text).empty(); }

int charactersBeyondGbk(std::string_view text) {
  int count = 0;
  for (std::size_t at = 0; at < text.size(); at += characterWidth(text, at)) {
    const std::size_t width = characterWidth(text, at);
    // A width of 2 guarantees that text[at + 1] exists, because a lead byte at the end has width
    // 1.
    count += width == 4 || (width == 2 && platform::gbk::isAddedTwoByteCode(static_cast<std::uint8_t>(text[at]),
                                                                            static_cast<std::uint8_t>(text[at + 1])));
  }
  return count;
}

std::string decodeReferences(std::string_view text) {
  static constexpr std::pair<std::string_view, char> kNamed[] = {{"amp", '&'},  {"lt", '<'},    {"gt", '>'},
                                                                 {"quot", '"'}, {"apos", '\''}, {"nbsp", ' '}};
  // The form of the reference's character; empty when it is none.
  auto decoded = [](std::string_view name) -> std::string {
    for (const auto& [named, c] : kNamed) {
      if (name == named) return std::string(1, c);
    }
    // The name holds at most 9 bytes, so the digits stay within 8 hex places and cannot overflow
    // char32_t.
    if (name.size() < 2 || name[0] != '#') return {};
    const bool hex = name[1] == 'x' || name[1] == 'X';
    const std::string_view digits = name.substr(hex ? 2 : 1);
    if (digits.empty()) return {};
    char32_t character = 0;
    for (const char d : digits) {
      const int value = d >= '0' && d <= '9'          ? d - '0'
                        : hex && d >= 'a' && d <= 'f' ? d - 'a' + 10
                        : hex && d >= 'A' && d <= 'F' ? d - 'A' + 10
                                                      : -1;
      if (value < 0) return {};
      character = character * (hex ? 16 : 10) + static_cast<char32_t>(value);
    }
    return character == 0 ? std::string() : platform::gbkForm(character);
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    if (text[at] == '&') {
      // No reference is longer than "&#x10FFFF;"; a longer look would make
      // a value of many "&" slow.
      const std::string_view name = text.substr(at + 1, 9);
      const std::size_t semicolon = name.find(';');
      const std::string character = semicolon == std::string_view::npos ? "" : decoded(name.substr(0, semicolon));
      if (!character.empty()) {
        out += character;
        at += semicolon + 2;
        continue;
      }
    }
    const std::size_t width = characterWidth(text, at);
    out.append(text.substr(at, width));
    at += width;
  }
  return out;
}

// Each byte not kept becomes "%" and two uppercase hex digits from its nibbles: byte 0xE5 gives
// "%E5" and a space gives "%20". "_" and "~" are encoded too. The reserve covers the case where
// every byte is encoded.
std::string urlEncode(std::string_view text, bool keepUnreserved, bool viaUtf8) {
  const std::string bytes = viaUtf8 ? platform::gbkToUtf8(text) : std::string(text);
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 3);
  for (const char c : bytes) {
    const bool kept =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    if (keepUnreserved && kept) {
      out.push_back(c);
    } else {
      const auto byte = static_cast<unsigned char>(c);
      out.push_back('%');
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0x0F]);
    }
  }
  return out;
}

}  // namespace net
