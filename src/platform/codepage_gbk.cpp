/*
 * Converts between UTF-16LE and GB18030 without asking the platform about anything but GBK's
 * two-byte part. encode reads UTF-16 units: a BMP unit goes through FormTable, and a surrogate
 * pair goes through appendBeyondPlane. decode reads bytes in this order: ASCII, 0x80, a four-byte
 * sequence, then a byte pair that PairTable resolves. Each of the two tables has one lazily filled
 * atomic slot for every 16-bit value, so each unit or pair is answered once per process. Both
 * tables are leaked singletons.
 */
#include "platform/codepage_gbk.h"

#include <algorithm>
#include <array>
#include <atomic>

#include "platform/codepage.h"

namespace platform::gbk {
namespace {

// Characters GB18030 writes in two bytes where code page 936 has none (the
// euro sign, which code page 936 writes as the single byte 0x80, among
// them), by code point. The six beyond the plane read the same from their
// four-byte sequences too.
struct TwoByteCode {
  char32_t character;
  std::uint16_t code;
};
constexpr TwoByteCode kTwoByteCodes[] = {
    {0x01F9, 0xA8BF},  {0x1E3F, 0xA8BC},  {0x20AC, 0xA2E3},  {0x2E81, 0xFE50}, {0x2E84, 0xFE54},  {0x2E88, 0xFE57},
    {0x2E8B, 0xFE58},  {0x2E8C, 0xFE5D},  {0x2E97, 0xFE5E},  {0x2EA7, 0xFE6B}, {0x2EAA, 0xFE6E},  {0x2EAE, 0xFE71},
    {0x2EB3, 0xFE73},  {0x2EB6, 0xFE74},  {0x2EB7, 0xFE75},  {0x2EBB, 0xFE79}, {0x2ECA, 0xFE84},  {0x2FF0, 0xA98A},
    {0x2FF1, 0xA98B},  {0x2FF2, 0xA98C},  {0x2FF3, 0xA98D},  {0x2FF4, 0xA98E}, {0x2FF5, 0xA98F},  {0x2FF6, 0xA990},
    {0x2FF7, 0xA991},  {0x2FF8, 0xA992},  {0x2FF9, 0xA993},  {0x2FFA, 0xA994}, {0x2FFB, 0xA995},  {0x303E, 0xA989},
    {0x3447, 0xFE56},  {0x3473, 0xFE55},  {0x359E, 0xFE5A},  {0x360E, 0xFE5C}, {0x361A, 0xFE5B},  {0x3918, 0xFE60},
    {0x396E, 0xFE5F},  {0x39CF, 0xFE62},  {0x39D0, 0xFE65},  {0x39DF, 0xFE63}, {0x3A73, 0xFE64},  {0x3B4E, 0xFE68},
    {0x3C6E, 0xFE69},  {0x3CE0, 0xFE6A},  {0x4056, 0xFE6F},  {0x415F, 0xFE70}, {0x4337, 0xFE72},  {0x43AC, 0xFE78},
    {0x43B1, 0xFE77},  {0x43DD, 0xFE7A},  {0x44D6, 0xFE7B},  {0x464C, 0xFE7D}, {0x4661, 0xFE7C},  {0x4723, 0xFE80},
    {0x4729, 0xFE81},  {0x477C, 0xFE82},  {0x478D, 0xFE83},  {0x4947, 0xFE85}, {0x497A, 0xFE86},  {0x497D, 0xFE87},
    {0x4982, 0xFE88},  {0x4983, 0xFE89},  {0x4985, 0xFE8A},  {0x4986, 0xFE8B}, {0x499B, 0xFE8D},  {0x499F, 0xFE8C},
    {0x49B6, 0xFE8F},  {0x49B7, 0xFE8E},  {0x4C77, 0xFE96},  {0x4C9F, 0xFE93}, {0x4CA0, 0xFE94},  {0x4CA1, 0xFE95},
    {0x4CA2, 0xFE97},  {0x4CA3, 0xFE92},  {0x4D13, 0xFE98},  {0x4D14, 0xFE99}, {0x4D15, 0xFE9A},  {0x4D16, 0xFE9B},
    {0x4D17, 0xFE9C},  {0x4D18, 0xFE9D},  {0x4D19, 0xFE9E},  {0x4DAE, 0xFE9F}, {0x9FB4, 0xFE59},  {0x9FB5, 0xFE61},
    {0x9FB6, 0xFE66},  {0x9FB7, 0xFE67},  {0x9FB8, 0xFE6D},  {0x9FB9, 0xFE7E}, {0x9FBA, 0xFE90},  {0x9FBB, 0xFEA0},
    {0xFE10, 0xA6D9},  {0xFE11, 0xA6DB},  {0xFE12, 0xA6DA},  {0xFE13, 0xA6DC}, {0xFE14, 0xA6DD},  {0xFE15, 0xA6DE},
    {0xFE16, 0xA6DF},  {0xFE17, 0xA6EC},  {0xFE18, 0xA6ED},  {0xFE19, 0xA6F3}, {0x20087, 0xFE51}, {0x20089, 0xFE52},
    {0x200CC, 0xFE53}, {0x215D7, 0xFE6C}, {0x2298F, 0xFE76}, {0x241FE, 0xFE91}};

// The four-byte sequences of the Basic Multilingual Plane number, from
// 81 30 81 30 on, the code points without a two-byte form in order, but for
// one that GB18030 swapped: U+1E3F took two bytes (A8 BC) and U+E7C7 its
// place, number 7457. The numbers of the characters that have two bytes
// since (kTwoByteCodes) are unassigned. Each range runs up to the next.
struct FourByteRange {
  char16_t first;
  std::uint16_t number;
};
constexpr FourByteRange kFourByteRanges[] = {
    {0x0080, 0},     {0x00A5, 36},    {0x00A9, 38},    {0x00B2, 45},    {0x00B8, 50},    {0x00D8, 81},
    {0x00E2, 89},    {0x00EB, 95},    {0x00EE, 96},    {0x00F4, 100},   {0x00F8, 103},   {0x00FB, 104},
    {0x00FD, 105},   {0x0102, 109},   {0x0114, 126},   {0x011C, 133},   {0x012C, 148},   {0x0145, 172},
    {0x0149, 175},   {0x014E, 179},   {0x016C, 208},   {0x01CF, 306},   {0x01D1, 307},   {0x01D3, 308},
    {0x01D5, 309},   {0x01D7, 310},   {0x01D9, 311},   {0x01DB, 312},   {0x01DD, 313},   {0x01FA, 341},
    {0x0252, 428},   {0x0262, 443},   {0x02C8, 544},   {0x02CC, 545},   {0x02DA, 558},   {0x03A2, 741},
    {0x03AA, 742},   {0x03C2, 749},   {0x03CA, 750},   {0x0402, 805},   {0x0450, 819},   {0x0452, 820},
    {0x1E40, 7458},  {0x2011, 7922},  {0x2017, 7924},  {0x201A, 7925},  {0x201E, 7927},  {0x2027, 7934},
    {0x2031, 7943},  {0x2034, 7944},  {0x2036, 7945},  {0x203C, 7950},  {0x20AD, 8062},  {0x2104, 8148},
    {0x2106, 8149},  {0x210A, 8152},  {0x2117, 8164},  {0x2122, 8174},  {0x216C, 8236},  {0x217A, 8240},
    {0x2194, 8262},  {0x219A, 8264},  {0x2209, 8374},  {0x2210, 8380},  {0x2212, 8381},  {0x2216, 8384},
    {0x221B, 8388},  {0x2221, 8390},  {0x2224, 8392},  {0x2226, 8393},  {0x222C, 8394},  {0x222F, 8396},
    {0x2238, 8401},  {0x223E, 8406},  {0x2249, 8416},  {0x224D, 8419},  {0x2253, 8424},  {0x2262, 8437},
    {0x2268, 8439},  {0x2270, 8445},  {0x2296, 8482},  {0x229A, 8485},  {0x22A6, 8496},  {0x22C0, 8521},
    {0x2313, 8603},  {0x246A, 8936},  {0x249C, 8946},  {0x254C, 9046},  {0x2574, 9050},  {0x2590, 9063},
    {0x2596, 9066},  {0x25A2, 9076},  {0x25B4, 9092},  {0x25BE, 9100},  {0x25C8, 9108},  {0x25CC, 9111},
    {0x25D0, 9113},  {0x25E6, 9131},  {0x2607, 9162},  {0x260A, 9164},  {0x2641, 9218},  {0x2643, 9219},
    {0x2E82, 11329}, {0x2E85, 11331}, {0x2E89, 11334}, {0x2E8D, 11336}, {0x2E98, 11346}, {0x2EA8, 11361},
    {0x2EAB, 11363}, {0x2EAF, 11366}, {0x2EB4, 11370}, {0x2EB8, 11372}, {0x2EBC, 11375}, {0x2ECB, 11389},
    {0x2FFC, 11682}, {0x3004, 11686}, {0x3018, 11687}, {0x301F, 11692}, {0x302A, 11694}, {0x303F, 11714},
    {0x3094, 11716}, {0x309F, 11723}, {0x30F7, 11725}, {0x30FF, 11730}, {0x312A, 11736}, {0x322A, 11982},
    {0x3232, 11989}, {0x32A4, 12102}, {0x3390, 12336}, {0x339F, 12348}, {0x33A2, 12350}, {0x33C5, 12384},
    {0x33CF, 12393}, {0x33D3, 12395}, {0x33D6, 12397}, {0x3448, 12510}, {0x3474, 12553}, {0x359F, 12851},
    {0x360F, 12962}, {0x361B, 12973}, {0x3919, 13738}, {0x396F, 13823}, {0x39D1, 13919}, {0x39E0, 13933},
    {0x3A74, 14080}, {0x3B4F, 14298}, {0x3C6F, 14585}, {0x3CE1, 14698}, {0x4057, 15583}, {0x4160, 15847},
    {0x4338, 16318}, {0x43AD, 16434}, {0x43B2, 16438}, {0x43DE, 16481}, {0x44D7, 16729}, {0x464D, 17102},
    {0x4662, 17122}, {0x4724, 17315}, {0x472A, 17320}, {0x477D, 17402}, {0x478E, 17418}, {0x4948, 17859},
    {0x497B, 17909}, {0x497E, 17911}, {0x4984, 17915}, {0x4987, 17916}, {0x499C, 17936}, {0x49A0, 17939},
    {0x49B8, 17961}, {0x4C78, 18664}, {0x4CA4, 18703}, {0x4D1A, 18814}, {0x4DAF, 18962}, {0x9FA6, 19043},
    {0xE76C, 33469}, {0xE7C8, 33470}, {0xE7E7, 33471}, {0xE815, 33484}, {0xE819, 33485}, {0xE81F, 33490},
    {0xE827, 33497}, {0xE82D, 33501}, {0xE833, 33505}, {0xE83C, 33513}, {0xE844, 33520}, {0xE856, 33536},
    {0xE865, 33550}, {0xF92D, 37845}, {0xF97A, 37921}, {0xF996, 37948}, {0xF9E8, 38029}, {0xF9F2, 38038},
    {0xFA10, 38064}, {0xFA12, 38065}, {0xFA15, 38066}, {0xFA19, 38069}, {0xFA22, 38075}, {0xFA25, 38076},
    {0xFA2A, 38078}, {0xFE32, 39108}, {0xFE45, 39109}, {0xFE53, 39113}, {0xFE58, 39114}, {0xFE67, 39115},
    {0xFE6C, 39116}, {0xFF5F, 39265}, {0xFFE6, 39394}};
constexpr std::uint32_t kFourByteNumbers = 39420;  // up to 84 31 A4 39, U+FFFF
constexpr char32_t kSwapped = 0xE7C7;
constexpr std::uint32_t kSwappedNumber = 7457;
// The other planes from 90 30 81 30 on, by code point.
constexpr std::uint32_t kPlanesFirstNumber = 189000;

constexpr char32_t kReplacement = 0xFFFD;

bool isSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }
bool isPrivateUse(char32_t c) { return c >= 0xE000 && c <= 0xF8FF; }

// Binary search, so kTwoByteCodes must stay sorted by character.
const TwoByteCode* twoByteCodeOf(char32_t character) {
  const auto* found = std::ranges::lower_bound(kTwoByteCodes, character, {}, &TwoByteCode::character);
  return found != std::end(kTwoByteCodes) && found->character == character ? found : nullptr;
}

// A linear scan, because the table is not sorted by code; 0 stands for "not an added code", which
// no entry uses as a character.
char32_t twoByteCharacter(std::uint16_t code) {
  const auto* found = std::ranges::find(kTwoByteCodes, code, &TwoByteCode::code);
  return found != std::end(kTwoByteCodes) ? found->character : 0;
}

// The four-byte number of a character of the plane that has no two bytes, or
// -1 where it has none of either.
std::int32_t fourByteNumber(char32_t character) {
  // Checked before the ranges because the swapped code point lies inside a range whose numbers
  // skip it.
  if (character == kSwapped) return kSwappedNumber;
  const auto* after = std::ranges::upper_bound(kFourByteRanges, character, {}, &FourByteRange::first);
  // Code points below the first range (ASCII) have no four-byte form.
  if (after == std::begin(kFourByteRanges)) return -1;
  const FourByteRange& range = *(after - 1);
  // A range ends where the next begins; the last ends at kFourByteNumbers. Example: U+00A6 falls
  // in {0x00A5, 36}, so its number is 37, below the next range's 38, and it is kept. U+00A7 would
  // be 38, which is not below 38, so it gets -1. Likewise U+E000 gives 35517 in the range starting
  // at 0x9FA6, past its end of 33469, so it gets -1.
  const std::uint32_t end = after == std::end(kFourByteRanges) ? kFourByteNumbers : after->number;
  const std::uint32_t number = range.number + (character - range.first);
  return number < end ? static_cast<std::int32_t>(number) : -1;
}

// Precondition: number < kFourByteNumbers. Because the first range's number is 0, upper_bound
// never returns the beginning, so after - 1 is always valid.
char32_t fourByteCharacterOfPlane(std::uint32_t number) {
  if (number == kSwappedNumber) return kSwapped;
  const auto* after = std::ranges::upper_bound(kFourByteRanges, number, {}, &FourByteRange::number);
  const FourByteRange& range = *(after - 1);
  const char32_t character = range.first + (number - range.number);
  // A number that lands on a character which now has two bytes is unassigned, so it reads as
  // U+FFFD.
  return twoByteCodeOf(character) != nullptr ? kReplacement : character;
}

// Precondition: character >= 0x10000. The six entries of kTwoByteCodes beyond the plane take their
// two bytes; every other character is numbered from kPlanesFirstNumber by code point.
void appendBeyondPlane(std::string& out, char32_t character) {
  if (const TwoByteCode* code = twoByteCodeOf(character)) {
    out += static_cast<char>(code->code >> 8);
    out += static_cast<char>(code->code & 0xFF);
  } else {
    out += fourByteSequence(kPlanesFirstNumber + (character - 0x10000));
  }
}

char32_t fourByteCharacter(std::string_view form) {
  auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(form[i])); };
  // The inverse of fourByteSequence: the bytes are mixed-radix digits of base 10, 126, 10 and 10,
  // offset by 0x81 or 0x30.
  const std::uint32_t number = (((byte(0) - 0x81) * 10 + byte(1) - 0x30) * 126 + byte(2) - 0x81) * 10 + byte(3) - 0x30;
  if (number < kFourByteNumbers) return fourByteCharacterOfPlane(number);
  // Numbers between the BMP block and kPlanesFirstNumber, and any past U+10FFFF, are valid
  // sequences that name no character.
  if (number < kPlanesFirstNumber || number - kPlanesFirstNumber > 0x10FFFF - 0x10000) return kReplacement;
  return 0x10000 + (number - kPlanesFirstNumber);
}

// Each character's form, asked of the platform and our tables once.
class FormTable {
 public:
  // Appends the form of unit; false where it has none.
  bool appendForm(std::uint16_t unit, std::string& out) {
    // An entry holds one flag bit, 0x10000 or higher, above a 16-bit payload: the byte, the two
    // bytes, or a four-byte number. Numbers stay below kFourByteNumbers (39420), so they always
    // fit in 16 bits.
    const std::uint32_t entry = lookUp(unit);
    if (entry & kSingle) {
      out += static_cast<char>(entry & 0xFF);
    } else if (entry & kDouble) {
      out += static_cast<char>((entry >> 8) & 0xFF);
      out += static_cast<char>(entry & 0xFF);
    } else if (entry & kFour) {
      out += fourByteSequence(entry & 0xFFFF);
    } else {
      return false;
    }
    return true;
  }
  static FormTable& instance() {
    static auto* table = new FormTable;  // threads nobody joins may use it while the process ends
    return *table;
  }

 private:
  // kUnknown marks a slot not yet asked. kNone records "no form", so a character without one is
  // not asked of the platform again.
  static constexpr std::uint32_t kUnknown = 0;
  static constexpr std::uint32_t kNone = 0x80000;
  static constexpr std::uint32_t kSingle = 0x10000;
  static constexpr std::uint32_t kDouble = 0x20000;
  static constexpr std::uint32_t kFour = 0x40000;

  std::uint32_t lookUp(std::uint16_t unit) {
    // ASCII is its own byte and skips the table.
    if (unit < 0x80) return kSingle | unit;
    // Relaxed order is enough because each slot is one self-contained word. Two threads may both
    // compute a slot, and the later store stands.
    std::uint32_t entry = entries_[unit].load(std::memory_order_relaxed);
    if (entry != kUnknown) return entry;
    entry = find(unit);
    entries_[unit].store(entry, std::memory_order_relaxed);
    return entry;
  }
  static std::uint32_t find(std::uint16_t unit) {
    // What did not decode stays "?", as it always was.
    if (unit == kReplacement) return kNone;
    // The added codes come first, since the platform's GBK lacks them. The euro sign is one of
    // them, so the platform's single byte 0x80 is never used for it.
    if (const TwoByteCode* code = twoByteCodeOf(unit)) return kDouble | code->code;
    // Code page 936 writes the euro sign as 0x80 alone, which the text rules
    // would read as a lead byte; GB18030 has two bytes for it above. What a
    // platform maps to GBK's user-defined areas is no character.
    const std::string form = isPrivateUse(unit) ? std::string() : platformForm(unit);
    // Only a two-byte answer counts. An empty answer falls through to the four-byte numbering,
    // which is also where private-use code points GB18030 writes in four bytes get their form.
    if (form.size() == 2) {
      return kDouble | static_cast<unsigned char>(form[0]) << 8 | static_cast<unsigned char>(form[1]);
    }
    // Where neither the platform nor the ranges give a form (for example U+E000, see
    // fourByteNumber), the result is kNone and encode writes "?".
    const std::int32_t number = fourByteNumber(unit);
    return number >= 0 ? kFour | static_cast<std::uint32_t>(number) : kNone;
  }

  // One slot for every 16-bit unit (256 KiB), zero-initialised to kUnknown.
  std::array<std::atomic<std::uint32_t>, 0x10000> entries_{};
};

// What each byte pair decodes to, asked of our table and the platform once.
// The user-defined areas of GBK, which some platforms map to the Private Use
// Area, are no characters.
class PairTable {
 public:
  // Returns 0 where the pair makes no character; decode then reads the lead alone as U+FFFD.
  char32_t decode(std::uint8_t lead, std::uint8_t trail) {
    const std::uint16_t code = static_cast<std::uint16_t>(lead << 8 | trail);
    std::atomic<std::uint32_t>& entry = entries_[code];
    std::uint32_t known = entry.load(std::memory_order_relaxed);
    // Zero means not yet asked. A pair that makes no character is stored as kKnown alone, so it is
    // not asked again either.
    if (known == 0) {
      char32_t character = twoByteCharacter(code);
      if (character == 0) character = platformCharacter(lead, trail);
      // A private-use result from the platform is stored as no character, so the user-defined
      // areas decode to U+FFFD.
      known = kKnown | (isPrivateUse(character) ? 0 : character);
      entry.store(known, std::memory_order_relaxed);
    }
    return known & ~kKnown;
  }
  static PairTable& instance() {
    static auto* pairs = new PairTable;
    return *pairs;
  }

 private:
  // Above any code point up to U+10FFFF, so masking it off gives back the character.
  static constexpr std::uint32_t kKnown = 0x1000000;
  std::array<std::atomic<std::uint32_t>, 0x10000> entries_{};
};

// Low byte first: UTF-16LE.
void appendUnit(std::string& out, std::uint32_t unit) {
  out += static_cast<char>(unit & 0xFF);
  out += static_cast<char>(unit >> 8);
}

void appendUtf16(std::string& out, char32_t character) {
  if (character < 0x10000) {
    appendUnit(out, character);
  } else {
    // Example: U+20087 becomes the units D840 and DC87.
    appendUnit(out, 0xD800 + ((character - 0x10000) >> 10));
    appendUnit(out, 0xDC00 + ((character - 0x10000) & 0x3FF));
  }
}

}  // namespace

// With no zero byte, find gives npos and the whole text is kept.
std::string_view upToZero(std::string_view text) { return text.substr(0, text.find('\0')); }

// Only unit-aligned zero pairs end the text. A zero high byte of one unit followed by a zero low
// byte of the next does not.
std::string_view upToZeroUnit(std::string_view wide) {
  for (std::size_t i = 0; i + 1 < wide.size(); i += 2) {
    if (wide[i] == '\0' && wide[i + 1] == '\0') return wide.substr(0, i);
  }
  // With no zero unit, a trailing odd byte is dropped; 5 bytes give 4.
  return wide.substr(0, wide.size() & ~std::size_t{1});
}

// Precondition: i + 1 < wide.size().
std::uint16_t unitAt(std::string_view wide, std::size_t i) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(wide[i]) | static_cast<unsigned char>(wide[i + 1]) << 8);
}

// Example: number 0 gives 81 30 81 30, number 1 gives 81 30 81 31, and number 10 gives 81 30 82
// 30.
std::string fourByteSequence(std::uint32_t number) {
  std::string bytes(4, '\0');
  bytes[3] = static_cast<char>(0x30 + number % 10);
  number /= 10;
  bytes[2] = static_cast<char>(0x81 + number % 126);
  number /= 126;
  bytes[1] = static_cast<char>(0x30 + number % 10);
  // The lead byte stays within 0xFE only below 1,587,600. The largest number passed from this file
  // is 189000 + 0xFFFFF (1,237,575).
  bytes[0] = static_cast<char>(0x81 + number / 10);
  return bytes;
}

bool isFourByteSequence(std::string_view text, std::size_t at) {
  // Checked first so that the byte reads below stay inside text.
  if (text.size() < at + 4) return false;
  auto in = [&](std::size_t i, unsigned low, unsigned high) {
    const auto byte = static_cast<unsigned char>(text[at + i]);
    return byte >= low && byte <= high;
  };
  return in(0, 0x81, 0xFE) && in(1, 0x30, 0x39) && in(2, 0x81, 0xFE) && in(3, 0x30, 0x39);
}

bool isAddedTwoByteCode(std::uint8_t lead, std::uint8_t trail) {
  return twoByteCharacter(static_cast<std::uint16_t>(lead << 8 | trail)) != 0;
}

// The loop takes whole units only, so an odd trailing byte is ignored.
std::string encode(std::string_view wide) {
  FormTable& table = FormTable::instance();
  std::string out;
  out.reserve(wide.size());
  for (std::size_t i = 0; i + 1 < wide.size(); i += 2) {
    const std::uint16_t unit = unitAt(wide, i);
    if (!isSurrogate(unit)) {
      if (!table.appendForm(unit, out)) out += '?';
      continue;
    }
    // Only a high surrogate directly followed by a low one forms a pair. A low surrogate first, or
    // a high one at the end, becomes a single "?".
    const bool pair =
        unit <= 0xDBFF && i + 3 < wide.size() && unitAt(wide, i + 2) >= 0xDC00 && unitAt(wide, i + 2) <= 0xDFFF;
    if (!pair) {
      out += '?';
      continue;
    }
    appendBeyondPlane(out, 0x10000 + ((unit - 0xD800) << 10) + (unitAt(wide, i + 2) - 0xDC00));
    // Together with the loop's own step, this consumes both units of the pair.
    i += 2;
  }
  return out;
}

// Bytes 0x80 and above come in a set order: 0x80 first, then a four-byte sequence, and only then a
// pair. A four-byte lead is also a GBK lead, and only the digit in the second byte tells them
// apart.
std::string decode(std::string_view text) {
  PairTable& pairs = PairTable::instance();
  std::string out;
  out.reserve(text.size() * 2 + 2);
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<std::uint8_t>(text[i]);
    if (byte < 0x80) {
      appendUnit(out, byte);
      ++i;
    } else if (byte == 0x80) {
      appendUnit(out, 0x20AC);
      ++i;
    } else if (isFourByteSequence(text, i)) {
      appendUtf16(out, fourByteCharacter(text.substr(i, 4)));
      i += 4;
    } else if (byte < 0xFF && i + 1 < text.size()) {
      const char32_t character = pairs.decode(byte, static_cast<std::uint8_t>(text[i + 1]));
      appendUtf16(out, character != 0 ? character : kReplacement);
      // A rejected pair advances by one byte, so its trail is read again, possibly as ASCII or as
      // the lead of the next character.
      i += character != 0 ? 2 : 1;
    } else {
      appendUnit(out, kReplacement);
      ++i;
    }
  }
  return out;
}

}  // namespace platform::gbk

namespace platform {

// Goes through UTF-16LE: invalid UTF-8 becomes U+FFFD, which encode then writes as "?".
std::string utf8ToGbk(std::string_view text) {
  return fromWide(toWide(text, kCodePageUtf8, false), kCodePageGbk, true);
}

std::string gbkToUtf8(std::string_view text) { return fromWide(toWide(text, kCodePageGbk, true), kCodePageUtf8, true); }

// Surrogates and values above U+10FFFF get an empty form. A BMP character that appendForm rejects,
// such as U+FFFD, also leaves form empty.
std::string gbkForm(char32_t character) {
  std::string form;
  if (character > 0xFFFF && character <= 0x10FFFF) {
    gbk::appendBeyondPlane(form, character);
  } else if (character <= 0xFFFF && !gbk::isSurrogate(character)) {
    gbk::FormTable::instance().appendForm(static_cast<std::uint16_t>(character), form);
  }
  return form;
}

}  // namespace platform
