#include "platform/codepage_gbk.h"

#include <array>
#include <atomic>

#include "platform/codepage.h"

namespace platform::gbk {
namespace {

class FormTable {
 public:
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
  static FormTable& instance() {
    static auto* table = new FormTable;  // threads nobody joins may use it while the process ends
    return *table;
  }

 private:
  static constexpr std::uint32_t kUnknown = 0;
  static constexpr std::uint32_t kNone = 0xFFFFFFFF;
  static constexpr std::uint32_t kSingle = 0x10000;
  static constexpr std::uint32_t kDouble = 0x20000;

  std::uint32_t lookUp(std::uint16_t unit) {
    if (unit < 0x80) return kSingle | unit;
    std::uint32_t entry = entries_[unit].load(std::memory_order_relaxed);
    if (entry != kUnknown) return entry;
    const std::string form = platformForm(unit);
    if (form.size() == 1 && static_cast<unsigned char>(form[0]) < 0x80) {
      entry = kSingle | static_cast<unsigned char>(form[0]);
    } else if (form.size() == 2) {
      entry = kDouble | static_cast<unsigned char>(form[0]) << 8 | static_cast<unsigned char>(form[1]);
    } else {
      entry = kNone;
    }
    entries_[unit].store(entry, std::memory_order_relaxed);
    return entry;
  }

  std::array<std::atomic<std::uint32_t>, 0x10000> entries_{};
};

}  // namespace

std::string_view upToZero(std::string_view text) { return text.substr(0, text.find('\0')); }

std::string_view upToZeroUnit(std::string_view wide) {
  for (std::size_t i = 0; i + 1 < wide.size(); i += 2) {
    if (wide[i] == '\0' && wide[i + 1] == '\0') return wide.substr(0, i);
  }
  return wide.substr(0, wide.size() & ~std::size_t{1});
}

std::uint16_t unitAt(std::string_view wide, std::size_t i) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(wide[i]) | static_cast<unsigned char>(wide[i + 1]) << 8);
}

std::string encode(std::string_view wide) {
  FormTable& table = FormTable::instance();
  std::string out;
  out.reserve(wide.size());
  for (std::size_t i = 0; i + 1 < wide.size(); i += 2) {
    const std::uint16_t unit = unitAt(wide, i);
    if (unit >= 0xD800 && unit <= 0xDFFF) {
      if (unit <= 0xDBFF && i + 3 < wide.size()) {
        const std::uint16_t low = unitAt(wide, i + 2);
        if (low >= 0xDC00 && low <= 0xDFFF) i += 2;
      }
      out += '?';
      continue;
    }
    table.append(unit, out);
  }
  return out;
}

}  // namespace platform::gbk

namespace platform {

std::string utf8ToGbk(std::string_view text) {
  return fromWide(toWide(text, kCodePageUtf8, false), kCodePageGbk, true);
}

std::string gbkToUtf8(std::string_view text) { return fromWide(toWide(text, kCodePageGbk, true), kCodePageUtf8, true); }

}  // namespace platform
