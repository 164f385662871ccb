// Code-page conversions of arbitrary bytes, every way the system converts.
// Input: the bytes.

#include <cstdint>

#include "fuzz_support.h"
#include "platform/codepage.h"

namespace {

using fuzz::check;

unsigned byteAt(std::string_view text, std::size_t at) { return static_cast<unsigned char>(text[at]); }

// What the text rules take for GB18030: no zero byte, and every byte of 0x80
// or above a lead byte 0x81-0xFE with a trail byte 0x40-0xFE (not 0x7F), or
// the first of a four-byte sequence.
bool wellFormedText(std::string_view text) {
  for (std::size_t at = 0; at < text.size(); ++at) {
    const unsigned lead = byteAt(text, at);
    if (lead == 0) return false;
    if (lead < 0x80) continue;
    if (fuzz::fourByteSequenceAt(text, at)) {
      at += 3;
      continue;
    }
    if (lead == 0x80 || lead == 0xFF || at + 1 == text.size()) return false;
    const unsigned trail = byteAt(text, ++at);
    if (trail < 0x40 || trail == 0x7F || trail == 0xFF) return false;
  }
  return true;
}

// Shortest forms, no surrogates, nothing above U+10FFFF, no zero byte.
bool validUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const unsigned first = byteAt(text, at);
    if (first == 0) return false;
    if (first < 0x80) {
      ++at;
      continue;
    }
    std::size_t length = 0;
    unsigned code = 0;
    if (first >= 0xC2 && first <= 0xDF) {
      length = 2;
      code = first & 0x1FU;
    } else if (first >= 0xE0 && first <= 0xEF) {
      length = 3;
      code = first & 0x0FU;
    } else if (first >= 0xF0 && first <= 0xF4) {
      length = 4;
      code = first & 0x07U;
    } else {
      return false;
    }
    if (text.size() - at < length) return false;
    for (std::size_t i = 1; i < length; ++i) {
      const unsigned next = byteAt(text, at + i);
      if ((next & 0xC0U) != 0x80) return false;
      code = code << 6 | (next & 0x3FU);
    }
    const unsigned smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    at += length;
  }
  return true;
}

// UTF-16LE with paired surrogates, ending in its only zero unit.
bool terminatedUtf16(std::string_view wide) {
  if (wide.size() < 2 || wide.size() % 2 != 0) return false;
  const std::size_t units = wide.size() / 2;
  for (std::size_t i = 0; i < units; ++i) {
    const unsigned unit = byteAt(wide, 2 * i) | byteAt(wide, 2 * i + 1) << 8;
    if ((unit == 0) != (i + 1 == units)) return false;
    if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 2 >= units) return false;
      const unsigned low = byteAt(wide, 2 * i + 2) | byteAt(wide, 2 * i + 3) << 8;
      if (low < 0xDC00 || low > 0xDFFF) return false;
      ++i;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  const std::string text = platform::utf8ToGbk(bytes);
  check(wellFormedText(text), "utf8ToGbk gives well-formed GB18030");
  check(platform::utf8ToGbk(platform::gbkToUtf8(text)) == text, "a text the system made comes back unchanged");
  // Every character of valid UTF-8 but U+FFFD and the Private Use Area's
  // codes of GBK's user-defined areas (codepage_gbk.h) comes back as itself.
  check(!validUtf8(bytes) || text.find('?') != std::string::npos || platform::gbkToUtf8(text) == bytes,
        "valid UTF-8 comes back unchanged");
  check(validUtf8(platform::gbkToUtf8(bytes)), "gbkToUtf8 gives valid UTF-8");

  for (const int codePage : {platform::kCodePageGbk, platform::kCodePageUtf8}) {
    for (const bool useCodePage : {true, false}) {
      check(terminatedUtf16(platform::toWide(bytes, codePage, useCodePage)),
            "toWide gives UTF-16 ending in a zero unit");
      const std::string narrow = platform::fromWide(bytes, codePage, useCodePage);
      check(useCodePage && codePage == platform::kCodePageUtf8 ? validUtf8(narrow) : wellFormedText(narrow),
            "fromWide gives well-formed text of its code page");
    }
  }
  return 0;
}
