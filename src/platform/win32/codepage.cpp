// Code pages through the system's own conversions, GB18030's two-byte part
// among them (code page 936). Every answer equals the Linux build's (iconv):
// where the two libraries differ on what is invalid, the rules here decide,
// and the tests compare both builds over every character and every two-byte
// sequence.

#include "platform/codepage.h"

#include <windows.h>

#include <cstdint>
#include <vector>

#include "platform/codepage_gbk.h"

namespace platform {
namespace {

constexpr char kReplacementUnit[] = "\xFD\xFF";  // U+FFFD, little-endian

std::uint8_t byteAt(std::string_view text, std::size_t i) { return static_cast<std::uint8_t>(text[i]); }

void appendUnit(std::string& out, std::uint16_t unit) {
  out += static_cast<char>(unit & 0xFF);
  out += static_cast<char>(unit >> 8);
}

// Converts bytes that are known to be valid in the code page.
void appendDecoded(std::string& out, std::string_view valid, UINT codePage) {
  if (valid.empty()) return;
  const int length = static_cast<int>(valid.size());
  const int units = MultiByteToWideChar(codePage, 0, valid.data(), length, nullptr, 0);
  std::vector<wchar_t> wide(static_cast<std::size_t>(units));
  MultiByteToWideChar(codePage, 0, valid.data(), length, wide.data(), units);
  for (const wchar_t unit : wide) appendUnit(out, static_cast<std::uint16_t>(unit));
}

// The length of the well-formed UTF-8 sequence at the start of rest, or 0:
// no overlong forms, no surrogates, nothing beyond U+10FFFF.
std::size_t utf8SequenceAt(std::string_view rest) {
  const std::uint8_t first = byteAt(rest, 0);
  if (first < 0x80) return 1;
  std::size_t length = 0;
  std::uint8_t low = 0x80, high = 0xBF;
  if (first >= 0xC2 && first <= 0xDF) {
    length = 2;
  } else if (first >= 0xE0 && first <= 0xEF) {
    length = 3;
    if (first == 0xE0) low = 0xA0;
    if (first == 0xED) high = 0x9F;
  } else if (first >= 0xF0 && first <= 0xF4) {
    length = 4;
    if (first == 0xF0) low = 0x90;
    if (first == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (rest.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const std::uint8_t next = byteAt(rest, i);
    if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) return 0;
  }
  return length;
}

std::string decodeUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2 + 2);
  std::size_t validFrom = 0;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = utf8SequenceAt(text.substr(i));
    if (length > 0) {
      i += length;
      continue;
    }
    appendDecoded(out, text.substr(validFrom, i - validFrom), CP_UTF8);
    out.append(kReplacementUnit, 2);
    validFrom = ++i;
  }
  appendDecoded(out, text.substr(validFrom), CP_UTF8);
  return out;
}

// UTF-16LE to a code page other than GBK: runs of well-formed text go to the
// system whole; a lone surrogate is one "?".
std::string encodeOther(std::string_view wide, UINT codePage) {
  std::vector<wchar_t> units;
  units.reserve(wide.size() / 2);
  for (std::size_t i = 0; i + 1 < wide.size(); i += 2) {
    const std::uint16_t unit = gbk::unitAt(wide, i);
    const bool high = unit >= 0xD800 && unit <= 0xDBFF;
    const bool pairs =
        high && i + 3 < wide.size() && gbk::unitAt(wide, i + 2) >= 0xDC00 && gbk::unitAt(wide, i + 2) <= 0xDFFF;
    if (pairs) {
      units.push_back(static_cast<wchar_t>(unit));
      units.push_back(static_cast<wchar_t>(gbk::unitAt(wide, i + 2)));
      i += 2;
    } else {
      units.push_back(unit >= 0xD800 && unit <= 0xDFFF ? L'?' : static_cast<wchar_t>(unit));
    }
  }
  if (units.empty()) return {};
  const int count = static_cast<int>(units.size());
  // Code page 65001 takes neither a default character nor the flags.
  const bool utf8 = codePage == CP_UTF8;
  const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
  const int length = WideCharToMultiByte(codePage, flags, units.data(), count, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(codePage, flags, units.data(), count, out.data(), length, utf8 ? nullptr : "?", nullptr);
  return out;
}

}  // namespace

namespace gbk {

// The system's best fit maps characters GBK lacks to look-alikes ("à" to
// "a"); only an exact form counts, checked by decoding it back.
std::string platformForm(std::uint16_t unit) {
  const wchar_t wide = static_cast<wchar_t>(unit);
  char form[4];
  BOOL defaulted = FALSE;
  const int length =
      WideCharToMultiByte(kCodePageGbk, WC_NO_BEST_FIT_CHARS, &wide, 1, form, sizeof form, nullptr, &defaulted);
  if (defaulted || length != 2) return {};
  const std::uint8_t lead = static_cast<std::uint8_t>(form[0]), trail = static_cast<std::uint8_t>(form[1]);
  if (lead < 0x81 || lead > 0xFE || platformCharacter(lead, trail) != unit) return {};
  return std::string(form, 2);
}

std::uint16_t platformCharacter(std::uint8_t lead, std::uint8_t trail) {
  const char pair[] = {static_cast<char>(lead), static_cast<char>(trail)};
  wchar_t unit = 0;
  const int units = MultiByteToWideChar(kCodePageGbk, MB_ERR_INVALID_CHARS, pair, 2, &unit, 1);
  return units == 1 ? static_cast<std::uint16_t>(unit) : 0;
}

}  // namespace gbk

std::string toWide(std::string_view text, int codePage, bool useCodePage) {
  const int from = useCodePage ? codePage : kCodePageUtf8;
  const std::string_view input = gbk::upToZero(text);
  std::string wide;
  if (from == kCodePageGbk) {
    wide = gbk::decode(input);
  } else if (from == kCodePageUtf8) {
    wide = decodeUtf8(input);
  } else {
    appendDecoded(wide, input, static_cast<UINT>(from));
  }
  wide.append(2, '\0');
  return wide;
}

std::string fromWide(std::string_view wide, int codePage, bool useCodePage) {
  if (!useCodePage || codePage == kCodePageGbk) return gbk::encode(gbk::upToZeroUnit(wide));
  return encodeOther(gbk::upToZeroUnit(wide), static_cast<UINT>(codePage));
}

}  // namespace platform
