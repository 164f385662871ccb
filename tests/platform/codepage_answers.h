#pragma once
// What the code-page conversions answer to every character of the Basic
// Multilingual Plane, every byte pair that may begin a GBK character, every
// four-byte sequence of GB18030's for the plane and every character beyond it
// (a line a plane, its answers hashed), and UTF-8 and UTF-16 input of every
// kind of fault: one line a question. The Linux build writes its answers
// (codepage-answers), the Windows build's tests compare their own with them
// line by line.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/codepage_gbk.h"

namespace testing_support {

inline std::string hexOf(const std::string& bytes) {
  std::string out;
  char digits[3];
  for (const char c : bytes) {
    std::snprintf(digits, sizeof digits, "%02X", static_cast<unsigned char>(c));
    out += digits;
  }
  return out;
}

inline std::string unitsOf(std::initializer_list<unsigned> units) {
  std::string wide;
  for (const unsigned unit : units) {
    wide += static_cast<char>(unit & 0xFF);
    wide += static_cast<char>(unit >> 8);
  }
  return wide;
}

inline std::vector<std::string> codePageAnswers() {
  using platform::fromWide;
  using platform::kCodePageGbk;
  using platform::kCodePageUtf8;
  using platform::toWide;
  std::vector<std::string> lines;
  const auto answer = [&lines](const char* kind, const std::string& input, const std::string& output) {
    lines.push_back(std::string(kind) + " " + hexOf(input) + " " + hexOf(output));
  };
  // Each character, before "<" so that a byte taken for a lead shows.
  for (unsigned unit = 1; unit < 0x10000; ++unit) {
    if (unit >= 0xD800 && unit <= 0xDFFF) continue;
    const std::string wide = unitsOf({unit, '<'});
    answer("to-gbk", wide, fromWide(wide, kCodePageGbk, true));
    answer("to-utf8", wide, fromWide(wide, kCodePageUtf8, true));
  }
  for (const std::string& wide : {unitsOf({0xD83D, 0xDE00, 'a'}), unitsOf({0xD83D, 'a'}), unitsOf({0xDE00, 'a'}),
                                  unitsOf({'a', 0xD83D}), unitsOf({0xDBFF, 0xDFFF}), unitsOf({0xDE00, 0xD83D})}) {
    answer("to-gbk", wide, fromWide(wide, kCodePageGbk, true));
    answer("to-utf8", wide, fromWide(wide, kCodePageUtf8, true));
  }
  for (unsigned lead = 0x80; lead < 0x100; ++lead) {
    for (unsigned trail = 1; trail < 0x100; ++trail) {
      const std::string bytes{static_cast<char>(lead), static_cast<char>(trail), 'A'};
      answer("from-gbk", bytes, toWide(bytes, kCodePageGbk, true));
    }
    const std::string alone{static_cast<char>(lead)};
    answer("from-gbk", alone, toWide(alone, kCodePageGbk, true));
  }
  // The plane's four-byte sequences, and a few past them.
  for (unsigned number = 0; number < 39420 + 100; ++number) {
    const std::string bytes = platform::gbk::fourByteSequence(number);
    answer("from-gbk", bytes, toWide(bytes, kCodePageGbk, true));
  }
  // Each plane beyond: every character there and back.
  for (unsigned plane = 1; plane <= 16; ++plane) {
    std::uint64_t hash = 0xCBF29CE484222325ULL;
    for (unsigned c = plane << 16; c < (plane + 1) << 16; ++c) {
      const std::string wide = unitsOf({0xD800 + ((c - 0x10000) >> 10), 0xDC00 + ((c - 0x10000) & 0x3FF)});
      const std::string bytes = fromWide(wide, kCodePageGbk, true);
      for (const char b : bytes + toWide(bytes, kCodePageGbk, true)) {
        hash = (hash ^ static_cast<unsigned char>(b)) * 0x100000001B3ULL;
      }
    }
    answer("plane", std::string(1, static_cast<char>(plane)), std::string(reinterpret_cast<const char*>(&hash), 8));
  }
  // Every first byte with every second; sequences cut short; overlong forms,
  // surrogates and code points beyond U+10FFFF.
  for (unsigned first = 0x80; first < 0x100; ++first) {
    for (unsigned second = 1; second < 0x100; ++second) {
      const std::string bytes{static_cast<char>(first), static_cast<char>(second), 'A'};
      answer("from-utf8", bytes, toWide(bytes, kCodePageUtf8, true));
    }
    for (const unsigned third : {0x80U, 0xBFU}) {
      for (const unsigned second : {0x80U, 0x8FU, 0x90U, 0x9FU, 0xA0U, 0xBFU}) {
        const std::string bytes{static_cast<char>(first), static_cast<char>(second), static_cast<char>(third)};
        answer("from-utf8", bytes, toWide(bytes, kCodePageUtf8, true));
        answer("from-utf8", bytes + "\x80", toWide(bytes + "\x80", kCodePageUtf8, true));
      }
    }
  }
  return lines;
}

}  // namespace testing_support
