#include "net/text_rules.h"

#include <gtest/gtest.h>

#include "platform/codepage.h"

namespace {

using net::findText;
using net::removeAllSpaces;
using net::splitText;
using net::textBetween;
using net::urlEncode;
using platform::utf8ToGbk;

struct BetweenCase {
  std::string source, left, right, expected;
};

TEST(TextBetween, FollowsTheMarkerRules) {
  const std::string page = "<p>" + "共找到<span>"_gbk + "123" + "</span>条"_gbk + "</p>";
  const BetweenCase cases[] = {
      {page, "共找到<span>"_gbk, "</span>条"_gbk, "123"},
      {page, "missing", "</span>条"_gbk, ""},
      {page, "123", "<p>", ""},                                // right marker does not follow
      {"[a][]", "[a", "]", ""},                                // markers back to back
      {"x=1;x=2;", "x=", ";", "1"},                            // first left marker only
      {"<a href=\"u\">", "href=#引号"_gbk, "#引号"_gbk, "u"},  // quote placeholder
      {"<title>T</title>", "<TITLE>", "</TITLE>", "T"},        // letter case ignored
  };
  for (const BetweenCase& c : cases) {
    EXPECT_EQ(textBetween(c.source, c.left, c.right), c.expected) << c.source << " | " << c.left;
  }
  EXPECT_EQ(textBetween("<title>T</title>", "<TITLE>", "</TITLE>", 1, true), "");
}

TEST(FindText, MatchesOnlyWhereACharacterBegins) {
  // "公司" is B9 AB CB BE: "AB CB" crosses the boundary of its two characters.
  const std::string& company = "公司"_gbk;
  EXPECT_EQ(findText(company, "\xAB\xCB"), -1);
  EXPECT_EQ(findText(company, "\xCB\xBE"), 3);
  // A trail byte equal to "A" does not start a match; the next "A" does.
  EXPECT_EQ(findText("\x81"
                     "AxA",
                     "A"),
            4);
  // Case folding touches A-Z on every byte, trail bytes included.
  EXPECT_EQ(findText("\x81"
                     "A",
                     "\x81"
                     "a",
                     1, true),
            1);
  EXPECT_EQ(findText("\x81"
                     "A",
                     "\x81"
                     "a",
                     1, false),
            -1);
  EXPECT_EQ(findText("abcabc", "abc", 2), 4);
  EXPECT_EQ(findText("abcabc", "abc", -5), 1);
  EXPECT_EQ(findText("abc", "abcd"), -1);
}

// GB18030's four-byte sequence is one character: no marker matches inside
// one, not even one that spans two of them. "A" and "B" are 81 30 95 34 and
// B2 35 81 30; 𠮷, 95 34 B2 35, stands across them.
TEST(FourByteSequence, IsOneCharacterThatNoMarkerMatchesInside) {
  const std::string a = "\x81\x30\x95\x34", b = "\xB2\x35\x81\x30", rare = "\x95\x34\xB2\x35";
  const std::string text = "x" + a + b + rare + "4";
  const std::pair<std::string, int> finds[] = {{rare, 10}, {"4", 14}, {"0", -1}, {"\x35\x81", -1}, {b, 6}};
  for (const auto& [sought, at] : finds) EXPECT_EQ(findText(text, sought), at) << sought;
  using Pieces = std::vector<std::string>;
  EXPECT_EQ(splitText(text, "4"), (Pieces{"x" + a + b + rare}));
  EXPECT_EQ(splitText(a + rare + "-" + b, "-"), (Pieces{a + rare, b}));
  EXPECT_EQ(net::removeText(a + b + rare, rare), a + b);
  EXPECT_EQ(textBetween(a + "<b>" + rare + "</b>", "<b>", "</b>"), rare);
  EXPECT_EQ(net::charactersBeyondGbk("x" + a + "公"_gbk + "\xFE\x59" + rare), 3);  // FE 59 is GB18030's alone
}

TEST(SplitText, PiecesBetweenSeparators) {
  using Pieces = std::vector<std::string>;
  EXPECT_EQ(splitText("a-b--c-", "-"), (Pieces{"a", "b", "", "c"}));
  EXPECT_EQ(splitText("-a", "-"), (Pieces{"", "a"}));
  EXPECT_EQ(splitText("", "-"), Pieces{});
  EXPECT_EQ(splitText("abc", "-"), Pieces{"abc"});
  EXPECT_EQ(splitText("abc", ""), Pieces{"abc"});
  EXPECT_EQ(splitText("aXXbXX", "XX"), (Pieces{"a", "b"}));
  // A separator inside a two-byte character is no separator.
  EXPECT_EQ(splitText("\x81-a-b", "-"), (Pieces{"\x81-a", "b"}));
  EXPECT_EQ(splitText("a" + "商铺"_gbk + "b", "商铺"_gbk), (Pieces{"a", "b"}));
}

TEST(RemoveAllSpaces, RemovesAsciiAndFullWidthSpacesOnly) {
  EXPECT_EQ(removeAllSpaces("甲 乙　丙"_gbk), "甲乙丙"_gbk);
  EXPECT_EQ(removeAllSpaces("a\tb\r\n c"), "a\tb\r\nc");
  // A1 A1 only counts where a character begins: here A1 is a trail byte.
  EXPECT_EQ(removeAllSpaces("\xB0\xA1\xA1\xA1"), "\xB0\xA1");
  EXPECT_EQ(removeAllSpaces("\xA1\xA1\xA1"), "\xA1");
  EXPECT_TRUE(net::isBlank(" 　 "_gbk));
  EXPECT_FALSE(net::isBlank(" - "));
}

TEST(RemoveText, RemovesWholePiecesAtCharacterStarts) {
  EXPECT_EQ(net::removeText("<em>LED</em>灯<em>"_gbk, "<em>"), "LED</em>灯"_gbk);
  EXPECT_EQ(net::removeText("a\r\nb\r\n", "\r\n"), "ab");
  // "\xAB\xCB" stands across the two characters of "公司": not a piece.
  EXPECT_EQ(net::removeText("公司"_gbk, "\xAB\xCB"), "公司"_gbk);
}

TEST(DecodeReferences, OnceAndOnlyWhereTheCharacterHasAForm) {
  const std::pair<const char*, const char*> cases[] = {
      {"A&amp;B贸易", "A&B贸易"},
      {"&lt;&gt;&quot;&#39;&apos;", "<>\"''"},
      {"王&nbsp;五", "王 五"},
      {"&#21495;&#x53F7;&#X53f7;", "号号号"},
      {"&amp;amp;", "&amp;"},                             // once
      {"&#13312;&#128512;&#8364;", "\u3400\U0001F600€"},  // GBK lacks them, GB18030 has them
      {"&#0;&#55357;&#x110000;&#99999999;", "&#0;&#55357;&#x110000;&#99999999;"},
      {"&amp &AMP; &foo; &#; &#x; &#12a; a&b", "&amp &AMP; &foo; &#; &#x; &#12a; a&b"},
      {"&#38;#38;", "&#38;"},
  };
  for (const auto& [written, shown] : cases) {
    EXPECT_EQ(net::decodeReferences(utf8ToGbk(written)), utf8ToGbk(shown)) << written;
  }
  // A trail byte is never read as the start of a reference.
  EXPECT_EQ(net::decodeReferences("\x81&amp;"), "\x81&amp;");
}

TEST(UrlEncode, EncodesBytesByTheKeptSet) {
  EXPECT_EQ(urlEncode("公司"_gbk, true, true), "%E5%85%AC%E5%8F%B8");
  EXPECT_EQ(urlEncode("LED灯"_gbk, true, true), "LED%E7%81%AF");
  EXPECT_EQ(urlEncode("a b-c.d_e/f~*", true, true), "a%20b-c.d%5Fe%2Ff%7E%2A");
  EXPECT_EQ(urlEncode("公司"_gbk, true, false), "%B9%AB%CB%BE");
  EXPECT_EQ(urlEncode("a\n", false, false), "%61%0A");
  EXPECT_EQ(urlEncode("", true, true), "");
}

}  // namespace
