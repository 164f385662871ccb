#pragma once
// What the code pages of every platform share: where a text ends, and GBK
// encoding through a table of each character's GBK form, asked of the
// platform's own conversion once per character (a page of garbage is
// millions of U+FFFD, and a platform's answer for a character GBK lacks is
// slow).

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

// UTF-16LE to GBK. A character GBK lacks becomes "?"; so does a surrogate
// pair or a lone surrogate (GBK has nothing beyond the Basic Multilingual
// Plane), and the euro sign, whose single byte 0x80 the text rules would
// read as the first byte of a two-byte character, misreading what follows.
std::string encode(std::string_view wide);

}  // namespace platform::gbk
