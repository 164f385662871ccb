#pragma once
// What the code pages of every platform share: where a text ends, and the
// system's texts, GB18030. Its two-byte part is the platform's code page 936
// (GBK), asked once per character and per byte pair (a page of garbage is
// millions of U+FFFD, and a platform's answer for a character GBK lacks is
// slow); the rest, the same on every platform, is our own: the two-byte
// codes GB18030 added to GBK, and the four-byte sequences, numbered through
// the Basic Multilingual Plane by the code points that lack two bytes and
// through the other planes by code point.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::gbk {

// Up to the first zero byte.
std::string_view upToZero(std::string_view text);
// UTF-16LE up to the first zero unit, whole units only.
std::string_view upToZeroUnit(std::string_view wide);
std::uint16_t unitAt(std::string_view wide, std::size_t i);

// The platform's GBK bytes of one character of the Basic Multilingual Plane,
// empty where GBK lacks it. Each platform's code pages define it.
std::string platformForm(std::uint16_t unit);
// The character the platform's GBK makes of the pair lead, trail, or 0 where
// it makes none. Each platform's code pages define it.
std::uint16_t platformCharacter(std::uint8_t lead, std::uint8_t trail);

// Whether a GB18030 four-byte sequence (81-FE 30-39 81-FE 30-39) begins at
// `at`, assigned or not. A GBK character's second byte is never a digit.
bool isFourByteSequence(std::string_view text, std::size_t at);

// The four bytes of GB18030's four-byte sequence `number`, counted from
// 81 30 81 30 (number 0).
std::string fourByteSequence(std::uint32_t number);

// Whether lead, trail is one of the two-byte codes GB18030 added to GBK.
bool isAddedTwoByteCode(std::uint8_t lead, std::uint8_t trail);

// UTF-16LE to GB18030. A lone surrogate becomes "?", as do U+FFFD, which
// stands for what did not decode, and a code point of the Private Use Area
// that GB18030 writes in two bytes (GBK's user-defined areas, which the
// platforms' GBK holds as no characters).
std::string encode(std::string_view wide);

// GB18030 to UTF-16LE (no zero unit at the end). A byte below 0x80 is
// itself and 0x80 the euro sign, as in code page 936; a lead byte with a
// trail that makes a character is that character; a four-byte sequence is
// its character or, unassigned, one U+FFFD; any other byte is one U+FFFD,
// and a rejected lead leaves its trail to be read on its own.
std::string decode(std::string_view text);

}  // namespace platform::gbk
