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

TEST(CodePage, CharactersWithoutGbkFormBecomeQuestionMarks) {
  const std::pair<const char*, const char*> cases[] = {
      {"a\U0001F600b", "a?b"},    // an emoji, a surrogate pair in UTF-16
      {"\uD55C公", "?\xB9\xAB"},  // a Hangul syllable
      // The euro sign, a single byte 0x80 in code page 936, would join the "<"
      // after it into one character.
      {"€<b>", "?<b>"},
  };
  for (const auto& [utf8, gbk] : cases) EXPECT_EQ(utf8ToGbk(utf8), gbk) << utf8;
}

// What the user types stays as typed through the window layer, and the
// characters GBK lacks are told apart from a typed "?".
TEST(CodePage, WindowTextsKeepWhatGbkLacksAndNameIt) {
  const std::pair<const char*, const char*> cases[] = {
      {"\U00020BB7\U0001F600pump", "\U00020BB7"},  // beyond the Basic Multilingual Plane
      {"a?\u3400", "\u3400"},                      // a CJK character GBK lacks
      {"\uD55C公", "\uD55C"},                      // a Hangul syllable
      {"€<b>", "€"},
      {"堃喆镕?", ""},  // rare, but GBK has them
      {"\U0010FFFF", "\U0010FFFF"},
  };
  for (const auto& [utf8, lacking] : cases) {
    const std::string text = platform::windowTextFromUtf8(utf8);
    EXPECT_EQ(platform::windowTextToUtf8(text), utf8) << utf8;
    EXPECT_EQ(platform::windowTextToUtf8(platform::firstWithoutGbkForm(text)), lacking) << utf8;
  }
  // What GBK holds is the GBK it always was.
  EXPECT_EQ(platform::windowTextFromUtf8("堃喆镕?"), utf8ToGbk("堃喆镕?"));
  EXPECT_EQ(platform::windowTextFromUtf8("a\u3400b"),
            "a" + platform::firstWithoutGbkForm(platform::windowTextFromUtf8("\u3400")) + "b");
  // GBK texts read as before; a lone surrogate is "?".
  EXPECT_EQ(platform::windowTextToUtf8("\xB9\xAB\xCB\xBE?"), "公司?");
  EXPECT_EQ(platform::windowTextFromWide(std::string("\x3D\xD8"
                                                     "a\0\0\0",
                                                     6)),
            "?a");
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
