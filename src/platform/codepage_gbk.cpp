#include "platform/codepage_gbk.h"

#include <algorithm>
#include <array>
#include <atomic>

#include "platform/codepage.h"

namespace platform::gbk {
namespace {

class FormTable {
 public:
  // Appends the GBK form of unit, or "?" where it has none.
  void append(std::uint16_t unit, std::string& out) {
    if (!appendForm(unit, out)) out += '?';
  }
  // Appends the GBK form of unit; false where it has none.
  bool appendForm(std::uint16_t unit, std::string& out) {
    const std::uint32_t entry = lookUp(unit);
    if (entry == kNone) return false;
    if (entry & kSingle) {
      out += static_cast<char>(entry & 0xFF);
    } else {
      out += static_cast<char>((entry >> 8) & 0xFF);
      out += static_cast<char>(entry & 0xFF);
    }
    return true;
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

constexpr char32_t kReplacement = 0xFFFD;

bool isSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// The four-byte form of the window layer's texts (codepage.h).
std::string fourByteForm(char32_t character) {
  std::uint32_t index = character;
  char form[4];
  form[3] = static_cast<char>(0x30 + index % 10);
  index /= 10;
  form[2] = static_cast<char>(0x81 + index % 126);
  index /= 126;
  form[1] = static_cast<char>(0x30 + index % 10);
  form[0] = static_cast<char>(0x81 + index / 10);
  return {form, 4};
}

bool isFourByteForm(std::string_view text, std::size_t at) {
  if (text.size() - at < 4) return false;
  auto in = [&](std::size_t i, unsigned low, unsigned high) {
    const auto byte = static_cast<unsigned char>(text[at + i]);
    return byte >= low && byte <= high;
  };
  return in(0, 0x81, 0xFE) && in(1, 0x30, 0x39) && in(2, 0x81, 0xFE) && in(3, 0x30, 0x39);
}

char32_t fourByteCharacter(std::string_view form) {
  auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(form[i])); };
  const std::uint32_t index = (((byte(0) - 0x81) * 10 + byte(1) - 0x30) * 126 + byte(2) - 0x81) * 10 + byte(3) - 0x30;
  return index > 0x10FFFF || isSurrogate(index) ? kReplacement : index;
}

void appendUtf16(std::string& out, char32_t character) {
  auto unit = [&out](std::uint32_t u) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
  };
  if (character < 0x10000) {
    unit(character);
  } else {
    unit(0xD800 + ((character - 0x10000) >> 10));
    unit(0xDC00 + ((character - 0x10000) & 0x3FF));
  }
}

// Where the character that begins at `at` ends: one byte, a four-byte form,
// or a two-byte character.
std::size_t characterEnd(std::string_view text, std::size_t at) {
  if (static_cast<unsigned char>(text[at]) < 0x80) return at + 1;
  return std::min(text.size(), at + (isFourByteForm(text, at) ? 4 : 2));
}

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

std::string gbkForm(char32_t character) {
  std::string form;
  if (character < 0x10000 && !gbk::isSurrogate(character)) {
    gbk::FormTable::instance().appendForm(static_cast<std::uint16_t>(character), form);
  }
  return form;
}

std::string windowTextFromWide(std::string_view wide) {
  wide = gbk::upToZeroUnit(wide);
  std::string out;
  for (std::size_t i = 0; i + 1 < wide.size(); i += 2) {
    char32_t character = gbk::unitAt(wide, i);
    if (gbk::isSurrogate(character)) {
      const bool pair = character <= 0xDBFF && i + 3 < wide.size() && gbk::unitAt(wide, i + 2) >= 0xDC00 &&
                        gbk::unitAt(wide, i + 2) <= 0xDFFF;
      if (!pair) {
        out += '?';
        continue;
      }
      character = 0x10000 + ((character - 0xD800) << 10) + (gbk::unitAt(wide, i + 2) - 0xDC00);
      i += 2;
    }
    const std::string form = gbkForm(character);
    out += form.empty() ? gbk::fourByteForm(character) : form;
  }
  return out;
}

std::string windowTextToWide(std::string_view text) {
  text = gbk::upToZero(text);
  std::string wide;
  std::size_t run = 0;  // where the GBK text not yet converted begins
  auto convertRun = [&](std::size_t end) {
    if (end == run) return;
    const std::string part = toWide(text.substr(run, end - run), kCodePageGbk, true);
    wide.append(part, 0, part.size() - 2);
  };
  for (std::size_t at = 0; at < text.size(); at = gbk::characterEnd(text, at)) {
    if (!gbk::isFourByteForm(text, at)) continue;
    convertRun(at);
    gbk::appendUtf16(wide, gbk::fourByteCharacter(text.substr(at, 4)));
    run = at + 4;
  }
  convertRun(text.size());
  return wide.append(2, '\0');
}

std::string windowTextFromUtf8(std::string_view text) { return windowTextFromWide(toWide(text, kCodePageUtf8, false)); }

std::string windowTextToUtf8(std::string_view text) { return fromWide(windowTextToWide(text), kCodePageUtf8, true); }

std::string firstWithoutGbkForm(std::string_view text) {
  for (std::size_t at = 0; at < text.size(); at = gbk::characterEnd(text, at)) {
    if (gbk::isFourByteForm(text, at)) return std::string(text.substr(at, 4));
  }
  return {};
}

}  // namespace platform
