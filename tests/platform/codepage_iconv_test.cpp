// The Linux build's code pages against iconv itself, character by character.
// The Windows build compares its answers with the Linux build's
// (codepage_answers.h).

#include <gtest/gtest.h>
#include <iconv.h>

#include <optional>
#include <string>

#include "codepage_answers.h"
#include "platform/codepage.h"

namespace {

class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Iconv() { iconv_close(cd_); }
  bool opened() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  // The whole input converted, or nothing where iconv refuses any of it.
  std::optional<std::string> operator()(std::string input) {
    char buffer[16];
    char* in = input.data();
    char* out = buffer;
    std::size_t inLeft = input.size(), outLeft = sizeof buffer;
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd_, &in, &inLeft, &out, &outLeft) == static_cast<std::size_t>(-1)) return std::nullopt;
    return std::string(buffer, static_cast<std::size_t>(out - buffer));
  }

 private:
  iconv_t cd_;
};

std::string utf32(char32_t c) {
  return {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8 & 0xFF), static_cast<char>(c >> 16), '\0'};
}

std::string utf16(char32_t c) {
  if (c < 0x10000) return testing_support::unitsOf({static_cast<unsigned>(c), 0});
  return testing_support::unitsOf({0xD800 + ((c - 0x10000) >> 10), 0xDC00 + ((c - 0x10000) & 0x3FF), 0});
}

// Every code point but the surrogates: the bytes iconv's GB18030 gives and
// reads back, and for whatever GBK holds (but the euro sign, 0x80 there)
// exactly its GBK bytes. Refused, as "?": U+FFFD and the Private Use Area's
// code points that GB18030 writes in two bytes, the codes of GBK's
// user-defined areas.
TEST(CodePage, EveryCodePointEncodesAsIconvsGb18030AndGbkBytesStay) {
  Iconv gb18030("GB18030", "UTF-32LE"), gbk("CP936", "UTF-32LE");
  ASSERT_TRUE(gb18030.opened() && gbk.opened());
  std::size_t refused = 0;
  for (std::uint32_t c = 1; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const std::string own = platform::fromWide(utf16(c), platform::kCodePageGbk, true);
    const std::optional<std::string> expected = gb18030(utf32(c));
    const bool privateTwoBytes = c >= 0xE000 && c <= 0xF8FF && (!expected || expected->size() == 2);
    if (privateTwoBytes || c == 0xFFFD) {
      ASSERT_EQ(own, "?") << std::hex << c;
      ++refused;
      continue;
    }
    ASSERT_TRUE(expected) << std::hex << c;
    ASSERT_EQ(own, *expected) << std::hex << c;
    if (const std::optional<std::string> twoBytes = gbk(utf32(c)); twoBytes && twoBytes->size() == 2) {
      ASSERT_EQ(own, *twoBytes) << std::hex << c;
    }
    ASSERT_EQ(platform::toWide(own, platform::kCodePageGbk, true), utf16(c)) << std::hex << c;
  }
  // GBK's user-defined areas and the gaps GB18030 filled with the Private Use
  // Area (2,067 code points of U+E000 to U+E864), and U+FFFD.
  EXPECT_EQ(refused, 2068U);
}

// Every byte pair, and every four-byte sequence up to past the plane's and
// past U+10FFFF: what iconv's GB18030 reads, this reads; where iconv reads
// nothing, a four-byte sequence is one U+FFFD, and a pair is no character
// (GBK's user-defined areas among them).
TEST(CodePage, EverySequenceDecodesAsIconvsGb18030) {
  Iconv gb18030("UTF-16LE", "GB18030");
  ASSERT_TRUE(gb18030.opened());
  const std::string replacement = testing_support::unitsOf({0xFFFD, 0});
  auto check = [&](const std::string& bytes, bool pair) {
    const std::string own = platform::toWide(bytes, platform::kCodePageGbk, true);
    std::optional<std::string> expected = gb18030(bytes);
    const bool privateUse = pair && expected && expected->size() == 2 &&
                            static_cast<unsigned char>((*expected)[1]) >= 0xE0 &&
                            static_cast<unsigned char>((*expected)[1]) <= 0xF8;
    if (!expected || privateUse) {
      if (pair) {
        ASSERT_TRUE(own.starts_with(replacement.substr(0, 2))) << testing_support::hexOf(bytes);
      } else {
        ASSERT_EQ(own, replacement) << testing_support::hexOf(bytes);
      }
      return;
    }
    ASSERT_EQ(own, expected->append(2, '\0')) << testing_support::hexOf(bytes);
  };
  for (unsigned lead = 0x81; lead < 0xFF; ++lead) {
    for (unsigned trail = 0x40; trail < 0xFF; ++trail) {
      if (trail != 0x7F) check({static_cast<char>(lead), static_cast<char>(trail)}, true);
    }
  }
  constexpr std::uint32_t kPlanes = 189000;  // 90 30 81 30, U+10000
  for (std::uint32_t number = 0; number < 39420 + 100; ++number) check(platform::gbk::fourByteSequence(number), false);
  for (std::uint32_t number = kPlanes - 100; number < kPlanes + 0x100000 + 100; ++number) {
    check(platform::gbk::fourByteSequence(number), false);
  }
}

}  // namespace
