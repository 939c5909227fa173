// Runs of ASCII digits read eight bytes at a time: instance names and
// references are read this way, millions of times a file.
#ifndef P21DEDUP_DIGITS_H
#define P21DEDUP_DIGITS_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace p21dedup {

struct Digits {
  size_t count;   // of the ASCII digits that begin the text, at most 8
  int64_t value;  // of those digits
};

// The digits that begin the eight bytes at `p` (fewer when `left` is less):
// a byte is a digit when adding 0x46 leaves its top bit clear (it is below
// 0x3A), subtracting 0x30 does too (it is at least 0x30), and its own top
// bit is clear. A carry or borrow only ever runs into the bytes after the
// first one that is not a digit, which are not looked at.
inline Digits leading_digits(const char* p, size_t left) {
  uint64_t word = 0;
  if (left >= 8) {
    std::memcpy(&word, p, 8);
  } else {
    std::memcpy(&word, p, left);  // the bytes past the text read as 0: no digit
  }
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  const uint64_t not_digit = (word | (word + 0x46 * kOnes) | (word - 0x30 * kOnes)) & (0x80 * kOnes);
  const size_t count = not_digit == 0 ? 8 : static_cast<size_t>(__builtin_ctzll(not_digit)) / 8;
  if (count == 0) return Digits{0, 0};
  // The digits moved to the top bytes, with zeros before them, then
  // combined in pairs, fours and eights (the first byte is the most
  // significant digit).
  uint64_t v = (word - 0x30 * kOnes) << (8 * (8 - count));
  v = (v * 10) + (v >> 8);
  v = (((v & 0x000000FF000000FFULL) * (100 + (1000000ULL << 32))) +
       (((v >> 16) & 0x000000FF000000FFULL) * (1 + (10000ULL << 32)))) >>
      32;
  return Digits{count, static_cast<int64_t>(v)};
}

}  // namespace p21dedup

#endif
