#include "platform/codepage.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <map>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace platform {
namespace {

std::string charsetOf(int codePage) {
  if (codePage == kCodePageUtf8) return "UTF-8";
  return "CP" + std::to_string(codePage);
}

std::string_view upToZero(std::string_view text) { return text.substr(0, text.find('\0')); }

std::string_view upToZeroUnit(std::string_view wide) {
  for (std::size_t i = 0; i + 1 < wide.size(); i += 2) {
    if (wide[i] == '\0' && wide[i + 1] == '\0') return wide.substr(0, i);
  }
  return wide.substr(0, wide.size() & ~std::size_t{1});
}

// Bytes to pass over where a sequence cannot be converted.
using SkipRule = std::size_t (*)(std::string_view rest);

std::size_t skipOneByte(std::string_view) { return 1; }

// A UTF-16 unit is two bytes; a surrogate pair goes as a whole, but a lone
// high surrogate leaves the character after it.
std::size_t skipOneCharacter(std::string_view rest) {
  if (rest.size() >= 4) {
    const unsigned high = static_cast<unsigned char>(rest[1]);
    const unsigned next = static_cast<unsigned char>(rest[3]);
    if (high >= 0xD8 && high <= 0xDB && next >= 0xDC && next <= 0xDF) return 4;
  }
  return 2;
}

// Conversion descriptors, kept for reuse and never closed: opening one for
// every page would load and unload the charset modules again and again.
class Descriptors {
 public:
  using Key = std::pair<std::string, std::string>;

  iconv_t acquire(const Key& key) {
    {
      const std::lock_guard lock(mutex_);
      std::vector<iconv_t>& idle = idle_[key];
      if (!idle.empty()) {
        iconv_t cd = idle.back();
        idle.pop_back();
        return cd;
      }
    }
    iconv_t cd = iconv_open(key.first.c_str(), key.second.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) {
      throw std::runtime_error("iconv cannot convert " + key.second + " to " + key.first);
    }
    return cd;
  }
  void release(const Key& key, iconv_t cd) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    const std::lock_guard lock(mutex_);
    idle_[key].push_back(cd);
  }
  static Descriptors& instance() {
    static auto* descriptors = new Descriptors;
    return *descriptors;
  }

 private:
  std::mutex mutex_;
  std::map<Key, std::vector<iconv_t>> idle_;
};

constexpr std::size_t kWindow = 256;

// Converts all of input; where a sequence cannot be converted, skips it by the
// rule and writes replacement instead, so a conversion never fails.
std::string convert(const std::string& to, const std::string& from, std::string_view input, SkipRule skip,
                    std::string_view replacement) {
  const Descriptors::Key key{to, from};
  iconv_t cd = Descriptors::instance().acquire(key);
  std::string out;
  out.reserve(input.size() * 2 + 4);
  char* in = const_cast<char*>(input.data());
  std::size_t inLeft = input.size();
  char buffer[4096];
  while (inLeft > 0) {
    char* dst = buffer;
    std::size_t dstLeft = sizeof buffer;
    // A short window of input a call: a call costs what its window holds
    // where iconv's input is checked on every call (sanitizers do), and a
    // page of garbage makes one call per byte.
    const std::size_t window = std::min(inLeft, kWindow);
    std::size_t windowLeft = window;
    const std::size_t rc = iconv(cd, &in, &windowLeft, &dst, &dstLeft);
    inLeft -= window - windowLeft;
    out.append(buffer, static_cast<std::size_t>(dst - buffer));
    if (rc != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
    // A sequence cut by the window's end, not by the input's: the next window holds it.
    if (errno == EINVAL && inLeft > windowLeft) continue;
    const std::size_t n = std::min(skip(std::string_view(in, inLeft)), inLeft);
    in += n;
    inLeft -= n;
    out.append(replacement);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  Descriptors::instance().release(key, cd);
  return out;
}

// The GBK bytes of every character of the Basic Multilingual Plane, as iconv
// gives them (but for the euro sign, below). iconv is slow where a character has no GBK form (tens of
// microseconds each), and a page of garbage is millions of U+FFFD: each
// character is asked of iconv once, when first met, and what it said is kept.
class GbkTable {
 public:
  GbkTable() {
    for (unsigned c = 0; c < 0x80; ++c) entries_[c] = kSingle | c;
  }
  // Appends the GBK form of unit, or "?" where it has none.
  void append(std::uint16_t unit, std::string& out) {
    const std::uint32_t entry = lookUp(unit);
    if (entry == kNone) {
      out += '?';
    } else if (entry & kSingle) {
      out += static_cast<char>(entry & 0xFF);
    } else {
      out += static_cast<char>((entry >> 8) & 0xFF);
      out += static_cast<char>(entry & 0xFF);
    }
  }
  static std::uint16_t unitAt(std::string_view wide, std::size_t i) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(wide[i]) | static_cast<unsigned char>(wide[i + 1])
                                                                                << 8);
  }
  static GbkTable& instance() {
    static auto* table = new GbkTable;
    return *table;
  }

 private:
  static constexpr std::uint32_t kUnknown = 0;
  static constexpr std::uint32_t kNone = 0xFFFFFFFF;
  static constexpr std::uint32_t kSingle = 0x10000;
  static constexpr std::uint32_t kDouble = 0x20000;

  std::uint32_t lookUp(std::uint16_t unit) {
    std::uint32_t entry = entries_[unit].load(std::memory_order_relaxed);
    if (entry != kUnknown) return entry;
    const char wide[] = {static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)};
    const std::string gbk = convert("CP936", "UTF-16LE", std::string_view(wide, 2), skipOneCharacter, "");
    // Code page 936 writes the euro sign as the single byte 0x80, which the
    // text rules would read as the first byte of a two-byte character,
    // misreading what follows; so it becomes "?" like any character GBK lacks.
    if (gbk.size() == 1 && static_cast<unsigned char>(gbk[0]) < 0x80) {
      entry = kSingle | static_cast<unsigned char>(gbk[0]);
    } else if (gbk.size() == 2) {
      entry = kDouble | static_cast<unsigned char>(gbk[0]) << 8 | static_cast<unsigned char>(gbk[1]);
    } else {
      entry = kNone;
    }
    entries_[unit].store(entry, std::memory_order_relaxed);
    return entry;
  }

  std::array<std::atomic<std::uint32_t>, 0x10000> entries_{};
};

// UTF-16LE to GBK through the table. GBK has no character beyond the Basic
// Multilingual Plane: a surrogate pair, or a lone surrogate, is one "?".
std::string toGbk(std::string_view wide) {
  GbkTable& table = GbkTable::instance();
  std::string out;
  out.reserve(wide.size());
  for (std::size_t i = 0; i + 1 < wide.size(); i += 2) {
    const std::uint16_t unit = GbkTable::unitAt(wide, i);
    if (unit >= 0xD800 && unit <= 0xDFFF) {
      if (unit <= 0xDBFF && i + 3 < wide.size()) {
        const std::uint16_t low = GbkTable::unitAt(wide, i + 2);
        if (low >= 0xDC00 && low <= 0xDFFF) i += 2;
      }
      out += '?';
      continue;
    }
    table.append(unit, out);
  }
  return out;
}

}  // namespace

std::string toWide(std::string_view text, int codePage, bool useCodePage) {
  const std::string from = useCodePage ? charsetOf(codePage) : charsetOf(kCodePageUtf8);
  // U+FFFD, little-endian, for each byte that does not decode.
  std::string wide = convert("UTF-16LE", from, upToZero(text), skipOneByte, std::string_view("\xFD\xFF", 2));
  wide.append(2, '\0');
  return wide;
}

std::string fromWide(std::string_view wide, int codePage, bool useCodePage) {
  if (!useCodePage || codePage == kCodePageGbk) return toGbk(upToZeroUnit(wide));
  return convert(charsetOf(codePage), "UTF-16LE", upToZeroUnit(wide), skipOneCharacter, "?");
}

std::string utf8ToGbk(std::string_view text) {
  return fromWide(toWide(text, kCodePageUtf8, false), kCodePageGbk, true);
}

std::string gbkToUtf8(std::string_view text) { return fromWide(toWide(text, kCodePageGbk, true), kCodePageUtf8, true); }

}  // namespace platform
