// The Linux build's code pages against iconv itself, character by character.
// The Windows build compares its answers with the Linux build's
// (codepage_answers.h).

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

#include "platform/codepage.h"

namespace {

TEST(CodePage, EveryCharacterOfThePlaneEncodesAsIconvEncodesItButTheEuroSign) {
  iconv_t cd = iconv_open("CP936", "UTF-16LE");
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
  for (unsigned u = 1; u < 0x10000; ++u) {
    if (u >= 0xD800 && u <= 0xDFFF) continue;
    char wide[] = {static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
    char gbk[8];
    char* in = wide;
    char* out = gbk;
    std::size_t inLeft = 2, outLeft = sizeof gbk;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    const bool encoded = iconv(cd, &in, &inLeft, &out, &outLeft) != static_cast<std::size_t>(-1);
    std::string expected = encoded ? std::string(gbk, static_cast<std::size_t>(out - gbk)) : "?";
    if (expected.size() == 1 && static_cast<unsigned char>(expected[0]) >= 0x80) expected = "?";  // the euro sign
    ASSERT_EQ(platform::fromWide(std::string(wide, 2) + std::string(2, '\0'), 936, true), expected) << std::hex << u;
  }
  iconv_close(cd);
}

}  // namespace
