#pragma once
// Code-page conversions. The whole system works in GBK (code page 936); the
// site speaks UTF-8. Texts are byte strings; wide texts are UTF-16LE bytes
// ending in a zero unit.

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

inline constexpr int kCodePageGbk = 936;
inline constexpr int kCodePageUtf8 = 65001;

// Decodes text (up to its first zero byte) into UTF-16LE with a zero unit at
// the end. With useCodePage false the text is read as UTF-8. Invalid input
// bytes become U+FFFD; the result is always complete.
std::string toWide(std::string_view text, int codePage, bool useCodePage);

// Encodes UTF-16LE (up to its first zero unit) into the code page, or GBK (the
// system's ANSI code page) when useCodePage is false. A character the code
// page lacks becomes "?"; so does the euro sign in GBK, where every byte of
// 0x80 or above begins a two-byte character.
std::string fromWide(std::string_view wide, int codePage, bool useCodePage);

std::string utf8ToGbk(std::string_view text);
std::string gbkToUtf8(std::string_view text);

// The GBK bytes of one character, or empty where GBK lacks it (beyond the
// Basic Multilingual Plane, a surrogate, the euro sign: as fromWide).
std::string gbkForm(char32_t character);

// Texts of the window layer: GBK, except that a character GBK lacks stands
// as four bytes of the program's own form instead of "?", so that what the
// user typed comes back to the screen as typed and the program can name such
// a character. The form is laid out as GB18030 lays out its four-byte
// sequences (81-FE, 30-39, 81-FE, 30-39), numbered by code point; the second
// byte of a GBK character is never a digit, so no GBK text holds one, and the
// text rules step over it as two two-byte characters. The shells convert
// with these; everything else stays GBK.
std::string windowTextFromWide(std::string_view wide);
std::string windowTextToWide(std::string_view text);  // UTF-16LE with a zero unit at the end
std::string windowTextFromUtf8(std::string_view text);
std::string windowTextToUtf8(std::string_view text);
// The first character of text that GBK lacks, in the form above, or empty.
std::string firstWithoutGbkForm(std::string_view text);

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

// "公司"_gbk: the GBK bytes of a UTF-8 source literal, converted once per
// distinct literal. Never destroyed: threads nobody joins may still read it
// while the process ends.
template <platform::Utf8Literal L>
const std::string& operator""_gbk() {
  static const std::string* const converted = new std::string(platform::utf8ToGbk(L.value));
  return *converted;
}
