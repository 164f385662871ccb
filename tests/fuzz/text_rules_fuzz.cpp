// The text rules against a plain reading of the character rule.
// Input: three bytes of options, then the sought text or left marker, the right
// marker or separator and the text, apart by zero bytes. Byte 0: bit 0 ignores
// letter case (keeps it for textBetween), bit 1 keeps unreserved bytes and bit
// 2 goes via UTF-8 for urlEncode; bytes 1 and 2: the start, an int16.

#include <cstdint>

#include "fuzz_support.h"
#include "net/text_rules.h"
#include "platform/codepage.h"

namespace {

using fuzz::check;

// Only ASCII letters are folded; bytes of 0x80 and above, including GBK trail bytes, are compared
// as they are.
char folded(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// This is false when the sought text would run past the end. An empty sought text matches at any
// position up to text.size().
bool equalAt(std::string_view text, std::size_t at, std::string_view sought, bool ignoreCase) {
  if (at > text.size() || text.size() - at < sought.size()) return false;
  for (std::size_t i = 0; i < sought.size(); ++i) {
    if (ignoreCase ? folded(text[at + i]) != folded(sought[i]) : text[at + i] != sought[i]) return false;
  }
  return true;
}

// The first match that begins a character at or after start, tried at every
// byte.
int firstMatch(std::string_view text, std::string_view sought, int start, bool ignoreCase) {
  const std::vector<bool> starts = fuzz::characterStarts(text);
  // Positions are 1-based, as findText returns them. A start of 5 scans from byte 4, and a match
  // there returns 5. A start of 1 or less, including negative int16 starts, scans from byte 0.
  // Without a match the result is -1.
  for (std::size_t at = start > 1 ? static_cast<std::size_t>(start - 1) : 0; at <= text.size(); ++at) {
    if (starts[at] && equalAt(text, at, sought, ignoreCase)) return static_cast<int>(at + 1);
  }
  return -1;
}

// Each GBK "#引号" in a marker becomes a double quote; the reference applies this to both markers
// before searching.
std::string withQuotes(std::string marker) {
  const std::string& placeholder = "#引号"_gbk;
  for (std::size_t at; (at = marker.find(placeholder)) != std::string::npos;)
    marker.replace(at, placeholder.size(), "\"");
  return marker;
}

void checkFindText(const std::string& text, const std::string& sought, int start, bool ignoreCase) {
  const int found = net::findText(text, sought, start, ignoreCase);
  // Positions are checked only for a positive result; the comparison with firstMatch below also
  // covers the not-found case.
  if (found > 0) {
    const auto at = static_cast<std::size_t>(found - 1);
    check(found >= start && at + sought.size() <= text.size(), "findText: a match within the text, from start");
    check(fuzz::characterStarts(text)[at], "findText: a match begins a character");
    check(equalAt(text, at, sought, ignoreCase), "findText: the sought text is there");
  }
  check(found == firstMatch(text, sought, start, ignoreCase), "findText: the first match");
}

void checkTextBetween(const std::string& text, const std::string& left, const std::string& right, int start,
                      bool caseSensitive) {
  const std::string between = net::textBetween(text, left, right, start, caseSensitive);
  std::string expected;
  const std::string l = withQuotes(left);
  const std::string r = withQuotes(right);
  // The flag is negated because the reference takes ignoreCase. The right marker is sought from
  // just past the left one: a left "<b>" found at 3 gives from = 6, and a right found at 9 gives
  // text.substr(5, 3).
  if (const int leftAt = firstMatch(text, l, start, !caseSensitive); leftAt > 0) {
    const int from = leftAt + static_cast<int>(l.size());
    if (const int rightAt = firstMatch(text, r, from, !caseSensitive); rightAt > 0) {
      expected = text.substr(static_cast<std::size_t>(from - 1), static_cast<std::size_t>(rightAt - from));
    }
  }
  // An empty result, as when a marker is missing, is found in any text.
  check(text.find(between) != std::string::npos, "textBetween: a substring of the source");
  check(between == expected, "textBetween: what lies between the first markers");
}

void checkSplitText(const std::string& text, const std::string& separator) {
  const std::vector<std::string> pieces = net::splitText(text, separator);
  // Empty text gives no pieces; an empty separator gives the text back as its only piece.
  if (text.empty() || separator.empty()) {
    check(text.empty() ? pieces.empty() : pieces == std::vector<std::string>{text}, "splitText: nothing to split");
    return;
  }
  check(!pieces.empty(), "splitText: a text gives a piece");
  // Pieces and separators in turn give the text back, a separator at its end
  // included; a separator of whole characters is cut only where a character
  // begins and never left inside a piece.
  const bool whole = fuzz::wholeCharacters(separator);
  const std::vector<bool> starts = fuzz::characterStarts(text);
  std::size_t at = 0;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    check(text.compare(at, pieces[i].size(), pieces[i]) == 0, "splitText: pieces in order");
    for (std::size_t k = at; whole && k < at + pieces[i].size(); ++k) {
      check(!(starts[k] && equalAt(text, k, separator, false)), "splitText: no separator left in a piece");
    }
    at += pieces[i].size();
    // The last piece may reach the end of the text. Otherwise a trailing separator follows it and
    // is stepped over, which still leaves at equal to the text's size.
    if (i + 1 == pieces.size() && at == text.size()) break;
    check(equalAt(text, at, separator, false), "splitText: a separator after each piece");
    check(!whole || starts[at], "splitText: a separator begins a character");
    at += separator.size();
  }
  check(at == text.size(), "splitText: the whole text");
}

void checkRemovals(const std::string& text, const std::string& piece) {
  const std::vector<bool> starts = fuzz::characterStarts(text);
  std::string spaceless;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t width = fuzz::characterEnd(starts, at) - at;
    const std::string_view character = std::string_view(text).substr(at, width);
    // Only a space byte and the two-byte character A1 A1 are dropped, and A1 A1 only where a
    // character begins there.
    if (character != " " && character != "\xA1\xA1") spaceless.append(character);
    at += width;
  }
  check(net::removeAllSpaces(text) == spaceless, "removeAllSpaces: every space character and nothing else");

  const std::string removed = net::removeText(text, piece);
  check(removed.size() <= text.size(), "removeText: never longer");
  // The removal is predicted only for nonempty pieces of whole characters; other pieces are held
  // only to the length bound. Since at moves by whole characters or by the piece, every match
  // tried begins a character.
  if (piece.empty() || !fuzz::wholeCharacters(piece)) return;
  std::string expected;
  for (std::size_t at = 0; at < text.size();) {
    if (equalAt(text, at, piece, false)) {
      at += piece.size();
    } else {
      const std::size_t width = fuzz::characterEnd(starts, at) - at;
      expected.append(text, at, width);
      at += width;
    }
  }
  check(removed == expected, "removeText: every whole piece where a character begins");
}

// Only upper-case hex digits are accepted, so a lower-case digit after '%' breaks the check.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool unreserved(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

void checkUrlEncode(const std::string& text, bool keepUnreserved, bool viaUtf8) {
  const std::string encoded = net::urlEncode(text, keepUnreserved, viaUtf8);
  std::string decoded;
  for (std::size_t at = 0; at < encoded.size();) {
    if (encoded[at] == '%') {
      // at + 2 < size makes sure both hex digits exist before they are read.
      check(at + 2 < encoded.size() && hexValue(encoded[at + 1]) >= 0 && hexValue(encoded[at + 2]) >= 0,
            "urlEncode: % and two upper-case hex digits");
      const char byte = static_cast<char>(hexValue(encoded[at + 1]) * 16 + hexValue(encoded[at + 2]));
      check(!keepUnreserved || !unreserved(byte), "urlEncode: kept bytes are not encoded");
      decoded.push_back(byte);
      at += 3;
    } else {
      // With keepUnreserved clear, every byte must be percent-encoded; with it set, only A-Z, a-z,
      // 0-9, '-' and '.' may stand bare.
      check(keepUnreserved && unreserved(encoded[at]), "urlEncode: only unreserved bytes stand as they are");
      decoded.push_back(encoded[at++]);
    }
  }
  // With viaUtf8, the encoded bytes are expected to be the text converted from GBK to UTF-8.
  check(decoded == (viaUtf8 ? platform::gbkToUtf8(text) : text), "urlEncode: decodes to the bytes it encoded");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const unsigned flags = data[0];
  // Bytes 1 and 2 form a little-endian signed start: 00 80 gives -32768 and C8 00 gives 200.
  const int start = static_cast<std::int16_t>(data[1] | data[2] << 8);
  // The three parts follow the option bytes, and any missing part is empty.
  const std::vector<std::string> in = fuzz::parts(data + 3, size - 3, 3);
  const std::string& left = in[0];
  const std::string& right = in[1];
  const std::string& text = in[2];
  const bool ignoreCase = (flags & 1U) != 0;

  checkFindText(text, left, start, ignoreCase);
  // ignoreCase is passed as caseSensitive, so bit 0 ignores case for findText but keeps it for
  // textBetween.
  checkTextBetween(text, left, right, start, ignoreCase);
  // The right part is the separator for splitText, and the left part is the piece for removeText.
  checkSplitText(text, right);
  checkRemovals(text, left);
  checkUrlEncode(text, (flags & 2U) != 0, (flags & 4U) != 0);
  return 0;
}
