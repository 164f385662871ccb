#pragma once
// What the fuzz targets share: the input cut into parts, the character rule
// of GBK texts read plainly, and the check that turns a broken property into a
// finding.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

// The input cut at its first count - 1 zero bytes; the last part takes the
// rest, missing parts are empty. Seeds stay readable that way.
inline std::vector<std::string> parts(const std::uint8_t* data, std::size_t size, std::size_t count) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> out;
  std::size_t from = 0;
  while (out.size() + 1 < count && from <= input.size()) {
    const std::size_t zero = input.find('\0', from);
    if (zero == std::string_view::npos) break;
    out.emplace_back(input.substr(from, zero - from));
    from = zero + 1;
  }
  out.emplace_back(from <= input.size() ? input.substr(from) : std::string_view());
  out.resize(count);
  return out;
}

// A broken property: says which, then aborts, which libFuzzer reports with the
// input that broke it.
inline void check(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "property broken: %s\n", property);
  std::abort();
}

// starts[i] tells whether a character begins at byte i (the end counts as
// one): a byte of 0x80 or above begins a two-byte character, unless it is the
// last byte.
inline std::vector<bool> characterStarts(std::string_view text) {
  std::vector<bool> starts(text.size() + 1, false);
  std::size_t at = 0;
  while (at < text.size()) {
    starts[at] = true;
    at += (static_cast<unsigned char>(text[at]) >= 0x80 && at + 1 < text.size()) ? 2 : 1;
  }
  starts[text.size()] = true;
  return starts;
}

// A piece of whole characters does not end in a byte of 0x80 or above that
// would begin a character: after it, the next character of any text begins.
inline bool wholeCharacters(std::string_view piece) {
  const std::vector<bool> starts = characterStarts(piece);
  return piece.empty() || !starts[piece.size() - 1] || static_cast<unsigned char>(piece.back()) < 0x80;
}

}  // namespace fuzz
