#include "platform/codepage.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using platform::gbkToUtf8;
using platform::utf8ToGbk;

TEST(CodePage, Utf8ToGbkConvertsChineseToTwoByteCharacters) {
  EXPECT_EQ(utf8ToGbk("公司"), "\xB9\xAB\xCB\xBE");
  EXPECT_EQ(utf8ToGbk("LED灯 a"), "LED\xB5\xC6 a");
  EXPECT_EQ(gbkToUtf8("\xB9\xAB\xCB\xBE"), "公司");
}

TEST(CodePage, CharactersAcrossTheConversionsInnerSeamsStayWhole) {
  // Input goes to the converter a few hundred bytes at a time.
  for (std::size_t pad = 250; pad < 1030; ++pad) {
    const std::string ascii(pad, 'x');
    ASSERT_EQ(utf8ToGbk(ascii + "公司"), ascii + "\xB9\xAB\xCB\xBE") << pad;
    ASSERT_EQ(gbkToUtf8(ascii + "\xB9\xAB\xCB\xBE"), ascii + "公司") << pad;
  }
}

// What GBK lacks is GB18030's four-byte sequence or one of the two-byte
// codes GB18030 added; what no text holds is "?". Each comes back as itself.
TEST(CodePage, CharactersGbkLacksTakeTheirGb18030Form) {
  const std::pair<const char*, const char*> cases[] = {
      {"a\U0001F600b",
       "a\x94\x39\xFC\x36"
       "b"},                                     // an emoji, a surrogate pair in UTF-16
      {"\uD55C公", "\x83\x36\x84\x33\xB9\xAB"},  // a Hangul syllable
      {"\U00020BB7", "\x95\x34\xB2\x35"},
      {"\u0080", "\x81\x30\x81\x30"},  // the first four-byte sequence
      {"\uFFFF", "\x84\x31\xA4\x39"},  // the last of the plane
      {"\U00010000", "\x90\x30\x81\x30"},
      {"\U0010FFFF", "\xE3\x32\x9A\x35"},
      // The euro sign: code page 936's single byte 0x80 would join the "<"
      // after it into one character.
      {"€<b>", "\xA2\xE3<b>"},
      // Two-byte codes GB18030 added to GBK; U+E7C7 took U+1E3F's four-byte
      // place.
      {"\u1E3F\u9FB4\uFE10", "\xA8\xBC\xFE\x59\xA6\xD9"},
      {"\uE7C7", "\x81\x35\xF4\x37"},
  };
  for (const auto& [utf8, gb18030] : cases) {
    EXPECT_EQ(utf8ToGbk(utf8), gb18030) << utf8;
    EXPECT_EQ(gbkToUtf8(gb18030), utf8) << utf8;
  }
}

// Refused, as "?" (and a lone surrogate, below): the Private Use Area's code
// points of GBK's user-defined areas, which the platforms' GBK holds as no
// characters; U+FFFD, which stands for what did not decode. Read back, what is
// no character is one U+FFFD, and a four-byte sequence is read whole.
TEST(CodePage, WhatNoTextHoldsIsRefused) {
  EXPECT_EQ(utf8ToGbk("\uE5E5\uE000\uFFFD"), "???");
  const std::pair<std::string, const char*> unread[] = {
      {"\xA3\xA0", "\uFFFD\uFFFD"},    // U+E5E5 in GB18030, a user-defined code of GBK
      {"\x84\x31\xA5\x30", "\uFFFD"},  // just beyond the plane's four-byte sequences
      {"\xE3\x32\x9A\x36", "\uFFFD"},  // beyond U+10FFFF
      {"\x82\x35\x90\x37", "\uFFFD"},  // U+9FB4's place, which took two bytes
      {"\x81\x30\x81",
       "\uFFFD"
       "0\uFFFD"},  // cut short
  };
  for (const auto& [gb18030, utf8] : unread) EXPECT_EQ(gbkToUtf8(gb18030), utf8) << utf8;
}

TEST(CodePage, ALoneSurrogateIsOneQuestionMarkAndKeepsWhatFollows) {
  const std::string wide(
      "\x3D\xD8"
      "a\0\0\0",
      6);
  EXPECT_EQ(platform::fromWide(wide, platform::kCodePageUtf8, true), "?a");
  EXPECT_EQ(platform::fromWide(wide, platform::kCodePageGbk, true), "?a");
}

TEST(CodePage, PagesOfGarbageConvertAtOnce) {
  // Millions of characters without a GBK form, each as iconv would refuse it.
  std::string garbage(4 << 20, '\0');
  for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<char>(0x80 | (i & 0x7F));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(utf8ToGbk(garbage), std::string(garbage.size(), '?'));
  // A freeze guard only: before, this took about half a minute.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST(CodePage, InvalidUtf8GivesTextNeverAnError) {
  EXPECT_EQ(utf8ToGbk("a\xFF"
                      "b"),
            "a?b");
  EXPECT_EQ(utf8ToGbk("x\xE5\x85"), "x??");  // truncated at the end
  EXPECT_EQ(utf8ToGbk(std::string("ab\0cd", 5)), "ab");
  EXPECT_EQ(utf8ToGbk(""), "");
}

TEST(CodePage, WideTextIsLittleEndianWithZeroUnit) {
  EXPECT_EQ(platform::toWide("A\xB9\xAB", platform::kCodePageGbk, true), std::string("A\0\x6C\x51\0\0", 6));
  // useCodePage false reads UTF-8 whatever the code page says.
  EXPECT_EQ(platform::toWide("公", platform::kCodePageGbk, false), std::string("\x6C\x51\0\0", 4));
  EXPECT_EQ(platform::fromWide(std::string("\x6C\x51\0\0Z\0", 6), 0, false), "\xB9\xAB");
}

TEST(CodePage, GbkLiteralIsConvertedOnce) {
  const std::string& first = "公司"_gbk;
  EXPECT_EQ(first, "\xB9\xAB\xCB\xBE");
  EXPECT_EQ(&first, &"公司"_gbk);
}

}  // namespace
