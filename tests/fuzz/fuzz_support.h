#pragma once
// What the fuzz targets share: the input cut into parts, the character rule
// of GB18030 texts read plainly, and the check that turns a broken property into a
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

// Whether GB18030's four-byte sequence, 81-FE 30-39 81-FE 30-39, begins at
// byte at.
inline bool fourByteSequenceAt(std::string_view text, std::size_t at) {
  if (text.size() - at < 4) return false;
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  return byte(0) >= 0x81 && byte(0) <= 0xFE && byte(1) >= '0' && byte(1) <= '9' && byte(2) >= 0x81 && byte(2) <= 0xFE &&
         byte(3) >= '0' && byte(3) <= '9';
}

// starts[i] tells whether a character begins at byte i (the end counts as
// one): a four-byte sequence is one character, any other byte of 0x80 or
// above begins a two-byte character, unless it is the last byte.
inline std::vector<bool> characterStarts(std::string_view text) {
  std::vector<bool> starts(text.size() + 1, false);
  std::size_t at = 0;
  while (at < text.size()) {
    starts[at] = true;
    if (static_cast<unsigned char>(text[at]) < 0x80 || at + 1 == text.size()) {
      at += 1;
    } else {
      at += fourByteSequenceAt(text, at) ? 4 : 2;
    }
  }
  starts[text.size()] = true;
  return starts;
}

// Where the character that begins at `at` ends.
inline std::size_t characterEnd(const std::vector<bool>& starts, std::size_t at) {
  while (!starts[++at]) {
  }
  return at;
}

// A piece of whole characters ends where the next character of any text
// begins: not in a byte of 0x80 or above that would begin a character, nor in
// a two-byte character that what follows could make the start of a four-byte
// sequence.
inline bool wholeCharacters(std::string_view piece) {
  if (piece.empty()) return true;
  const std::vector<bool> starts = characterStarts(piece);
  std::size_t last = piece.size() - 1;
  while (!starts[last]) --last;
  const std::size_t width = piece.size() - last;
  const auto lead = static_cast<unsigned char>(piece[last]);
  if (width == 1) return lead < 0x80;
  return width == 4 || piece.back() < '0' || piece.back() > '9';
}

}  // namespace fuzz
