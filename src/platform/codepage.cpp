#include "platform/codepage.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <map>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "platform/codepage_gbk.h"

namespace platform {
namespace {

std::string charsetOf(int codePage) {
  if (codePage == kCodePageUtf8) return "UTF-8";
  return "CP" + std::to_string(codePage);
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

}  // namespace

namespace gbk {

std::string platformForm(std::uint16_t unit) {
  const char wide[] = {static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)};
  return convert("CP936", "UTF-16LE", std::string_view(wide, 2), skipOneCharacter, "");
}

std::uint16_t platformCharacter(std::uint8_t lead, std::uint8_t trail) {
  const Descriptors::Key key{"UTF-16LE", "CP936"};
  iconv_t cd = Descriptors::instance().acquire(key);
  char pair[] = {static_cast<char>(lead), static_cast<char>(trail)};
  char unit[8];
  char* in = pair;
  char* out = unit;
  std::size_t inLeft = sizeof pair, outLeft = sizeof unit;
  const bool one =
      iconv(cd, &in, &inLeft, &out, &outLeft) != static_cast<std::size_t>(-1) && inLeft == 0 && out - unit == 2;
  Descriptors::instance().release(key, cd);
  return one ? unitAt(std::string_view(unit, 2), 0) : 0;
}

}  // namespace gbk

std::string toWide(std::string_view text, int codePage, bool useCodePage) {
  if (useCodePage && codePage == kCodePageGbk) return gbk::decode(gbk::upToZero(text)).append(2, '\0');
  const std::string from = useCodePage ? charsetOf(codePage) : charsetOf(kCodePageUtf8);
  // U+FFFD, little-endian, for each byte that does not decode.
  std::string wide = convert("UTF-16LE", from, gbk::upToZero(text), skipOneByte, std::string_view("\xFD\xFF", 2));
  wide.append(2, '\0');
  return wide;
}

std::string fromWide(std::string_view wide, int codePage, bool useCodePage) {
  if (!useCodePage || codePage == kCodePageGbk) return gbk::encode(gbk::upToZeroUnit(wide));
  return convert(charsetOf(codePage), "UTF-16LE", gbk::upToZeroUnit(wide), skipOneCharacter, "?");
}

}  // namespace platform
