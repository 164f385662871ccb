#pragma once
// Code-page conversions. The whole system works in GB18030, the superset of
// GBK (code page 936) that holds every character: a text GBK holds has its
// GBK bytes, and a character GBK lacks is a four-byte sequence (81-FE 30-39
// 81-FE 30-39). The site speaks UTF-8. Texts are byte strings; wide texts are
// UTF-16LE bytes ending in a zero unit.

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// The system's code page. Its conversions here read and write GB18030, whose
// two-byte part it is.
inline constexpr int kCodePageGbk = 936;
inline constexpr int kCodePageUtf8 = 65001;

// Decodes text (up to its first zero byte) into UTF-16LE with a zero unit at
// the end; code page kCodePageGbk reads GB18030, and with useCodePage false
// the text is read as UTF-8. Invalid input becomes U+FFFD (codepage_gbk.h
// says how GB18030 is read); the result is always complete.
std::string toWide(std::string_view text, int codePage, bool useCodePage);

// Encodes UTF-16LE (up to its first zero unit) into the code page, or into
// GB18030, the system's texts, when the code page is kCodePageGbk or
// useCodePage is false. A character the code page lacks becomes "?"; in
// GB18030 that is only a lone surrogate, U+FFFD and the Private Use Area's
// code points of GBK's user-defined areas (codepage_gbk.h).
std::string fromWide(std::string_view wide, int codePage, bool useCodePage);

// UTF-8 to the system's GB18030 and back. The shells convert window texts
// with these too.
std::string utf8ToGbk(std::string_view text);
std::string gbkToUtf8(std::string_view text);

// The GB18030 bytes of one character, or empty where it has none (a
// surrogate, beyond U+10FFFF, as fromWide).
std::string gbkForm(char32_t character);

// Fixed-size holder for a string literal, so that a literal can be a template
// argument.
template <std::size_t N>
struct Utf8Literal {
  char value[N];
  // NOLINTNEXTLINE(google-explicit-constructor): converts from a literal on purpose
  constexpr Utf8Literal(const char (&text)[N]) {
    for (std::size_t i = 0; i < N; ++i) value[i] = text[i];
  }
};

}  // namespace platform

// "公司"_gbk: the GB18030 bytes of a UTF-8 source literal, converted once per
// distinct literal. Never destroyed: threads nobody joins may still read it
// while the process ends.
template <platform::Utf8Literal L>
const std::string& operator""_gbk() {
  static const std::string* const converted = new std::string(platform::utf8ToGbk(L.value));
  return *converted;
}
