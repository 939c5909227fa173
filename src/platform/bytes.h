// Byte-level work in one room: masks of the bytes that match, the ASCII
// test, counting a byte, word loads and bit counts. Each has a portable form;
// where it pays, a quick form stands beside it, chosen by a switch of the
// build named for it (CMakeLists.txt): P21DEDUP_SSE2, P21DEDUP_PREFETCH,
// P21DEDUP_WORD_FORMS, each 1 or 0. Both forms are compiled wherever the
// target can have the quick one, whichever the switch takes, so that the
// tests hold one against the other.
#ifndef P21DEDUP_BYTES_H
#define P21DEDUP_BYTES_H

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if !defined(P21DEDUP_SSE2) || !defined(P21DEDUP_PREFETCH) || !defined(P21DEDUP_WORD_FORMS)
#error "the build sets P21DEDUP_SSE2, P21DEDUP_PREFETCH and P21DEDUP_WORD_FORMS to 1 or 0 (CMakeLists.txt)"
#endif

// The target has SSE2: its forms are compiled (and taken where
// P21DEDUP_SSE2 is 1).
#if defined(__SSE2__)
#define P21DEDUP_HAVE_SSE2 1
#include <emmintrin.h>
#else
#define P21DEDUP_HAVE_SSE2 0
#endif

namespace p21dedup::bytes {

// The eight bytes at p, the first in the lowest bits.
[[gnu::always_inline]] inline uint64_t load_word(const char* p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}
// The `count` (below eight) bytes at p, the rest of the word zero.
[[gnu::always_inline]] inline uint64_t load_partial_word(const char* p, size_t count) {
  uint64_t word = 0;
  std::memcpy(&word, p, count);
  return word;
}

// The four bytes at p, the first in the lowest bits.
[[gnu::always_inline]] inline uint64_t load_half(const char* p) {
  uint32_t half;
  std::memcpy(&half, p, sizeof half);
  return half;
}

// The bits set in a word, without a call into the compiler's runtime
// (which __builtin_popcountll is where the target has no popcnt).
[[gnu::always_inline]] inline unsigned bit_count(uint64_t word) {
  word = word - ((word >> 1) & 0x5555555555555555ULL);
  word = (word & 0x3333333333333333ULL) + ((word >> 2) & 0x3333333333333333ULL);
  word = (word + (word >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
  return static_cast<unsigned>((word * 0x0101010101010101ULL) >> 56);
}
// Asks for the cache line of `address` ahead of its use, where the build
// prefetches (off, or where the compiler has no way to, nothing: the
// merge then reads ahead itself, kPrefetches says which).
#if P21DEDUP_PREFETCH && defined(__GNUC__)
inline constexpr bool kPrefetches = true;
#else
inline constexpr bool kPrefetches = false;
#endif
[[gnu::always_inline]] inline void prefetch(const void* address) {
#if P21DEDUP_PREFETCH && defined(__GNUC__)
  __builtin_prefetch(address);
#else
  (void)address;
#endif
}

// Whether the count of bits set is odd.
[[gnu::always_inline]] inline bool odd_bit_count(uint32_t word) {
#if defined(__GNUC__)
  return __builtin_parity(word) != 0;  // one instruction on most targets
#else
  word ^= word >> 16;
  word ^= word >> 8;
  word ^= word >> 4;
  word ^= word >> 2;
  word ^= word >> 1;
  return (word & 1) != 0;
#endif
}

// The place of the lowest bit set; the word must not be zero.
[[gnu::always_inline]] inline unsigned lowest_bit(uint64_t word) {
  return static_cast<unsigned>(std::countr_zero(word));
}

// Runs of ASCII digits read eight bytes at a time: instance names and
// references are read this way, millions of times a file.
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
  // The bytes past the text read as 0: no digit.
  const uint64_t word = left >= 8 ? load_word(p) : load_partial_word(p, left);
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  const uint64_t not_digit = (word | (word + 0x46 * kOnes) | (word - 0x30 * kOnes)) & (0x80 * kOnes);
  const size_t count = not_digit == 0 ? 8 : size_t{lowest_bit(not_digit)} / 8;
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

namespace portable {

// Bit k set when p[k] is c, for the sixteen bytes at p.
[[gnu::always_inline]] inline unsigned equal_mask16(const char* p, char c) {
  unsigned mask = 0;
  for (unsigned k = 0; k < 16; ++k) mask |= unsigned{p[k] == c} << k;
  return mask;
}
// Bit k set when p[k] is a, b or c.
[[gnu::always_inline]] inline unsigned any_of_three_mask16(const char* p, char a, char b, char c) {
  unsigned mask = 0;
  for (unsigned k = 0; k < 16; ++k) mask |= unsigned{p[k] == a || p[k] == b || p[k] == c} << k;
  return mask;
}
// Sixteen bytes looked at for several byte values, read once.
class Block16 {
 public:
  explicit Block16(const char* p) : p_(p) {}
  unsigned equal_mask(char c) const { return equal_mask16(p_, c); }

 private:
  const char* p_;
};
// True when none of the thirty-two bytes at p is above 0x7F.
[[gnu::always_inline]] inline bool ascii32(const char* p) {
  return ((load_word(p) | load_word(p + 8) | load_word(p + 16) | load_word(p + 24)) & 0x8080808080808080ULL) == 0;
}
size_t count_byte(std::string_view text, char c);
// The first byte c of the `size` bytes at p, or nullptr.
[[gnu::always_inline]] inline const char* find_byte(const char* p, size_t size, char c) {
  return static_cast<const char*>(std::memchr(p, c, size));
}
// Whether two texts are the same bytes.
[[gnu::always_inline]] inline bool same_bytes(std::string_view a, std::string_view b) { return a == b; }
// The 128-bit product of a and b, folded to 64 bits (low half ^ high half).
[[gnu::always_inline]] inline uint64_t multiply_fold(uint64_t a, uint64_t b) {
  const __uint128_t product = static_cast<__uint128_t>(a) * b;
  return static_cast<uint64_t>(product) ^ static_cast<uint64_t>(product >> 64);
}

}  // namespace portable

// The word forms, for targets whose C library and 128-bit arithmetic are
// calls into plain C (WebAssembly's): the work done inline, a word at a
// time. Compiled in every build, taken where P21DEDUP_WORD_FORMS is 1.
namespace words {

// Compared eight bytes at a time, the last word overlapping the one before.
[[gnu::always_inline]] inline bool same_bytes(std::string_view a, std::string_view b) {
  const size_t size = a.size();
  if (size != b.size()) return false;
  const char* x = a.data();
  const char* y = b.data();
  if (size >= 8) {
    for (size_t at = 0; at + 8 < size; at += 8) {
      if (load_word(x + at) != load_word(y + at)) return false;
    }
    return load_word(x + size - 8) == load_word(y + size - 8);
  }
  if (size >= 4) return load_half(x) == load_half(y) && load_half(x + size - 4) == load_half(y + size - 4);
  for (size_t at = 0; at < size; ++at) {
    if (x[at] != y[at]) return false;
  }
  return true;
}
// The product from four 32-bit ones.
[[gnu::always_inline]] inline uint64_t multiply_fold(uint64_t a, uint64_t b) {
  const uint64_t a_low = a & 0xFFFFFFFFu, a_high = a >> 32, b_low = b & 0xFFFFFFFFu, b_high = b >> 32;
  const uint64_t low_low = a_low * b_low, low_high = a_low * b_high, high_low = a_high * b_low;
  const uint64_t high_high = a_high * b_high;
  const uint64_t middle = (low_low >> 32) + (low_high & 0xFFFFFFFFu) + (high_low & 0xFFFFFFFFu);
  const uint64_t low = (middle << 32) | (low_low & 0xFFFFFFFFu);
  const uint64_t high = high_high + (low_high >> 32) + (high_low >> 32) + (middle >> 32);
  return low ^ high;
}

}  // namespace words

#if P21DEDUP_HAVE_SSE2
namespace sse2 {

[[gnu::always_inline]] inline unsigned equal_mask16(const char* p, char c) {
  const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8(c))));
}
[[gnu::always_inline]] inline unsigned any_of_three_mask16(const char* p, char a, char b, char c) {
  const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i hits =
      _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8(a)), _mm_cmpeq_epi8(block, _mm_set1_epi8(b))),
                   _mm_cmpeq_epi8(block, _mm_set1_epi8(c)));
  return static_cast<unsigned>(_mm_movemask_epi8(hits));
}
class Block16 {
 public:
  explicit Block16(const char* p) : block_(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))) {}
  unsigned equal_mask(char c) const {
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block_, _mm_set1_epi8(c))));
  }

 private:
  __m128i block_;
};
[[gnu::always_inline]] inline bool ascii32(const char* p) {
  const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
  return _mm_movemask_epi8(_mm_or_si128(first, second)) == 0;
}
size_t count_byte(std::string_view text, char c);
// Sixteen bytes at a time, the last block overlapping the one before.
[[gnu::always_inline]] inline const char* find_byte(const char* p, size_t size, char c) {
  if (size < 16) return portable::find_byte(p, size, c);
  size_t at = 0;
  for (; at + 16 < size; at += 16) {
    if (const unsigned mask = equal_mask16(p + at, c)) return p + at + lowest_bit(mask);
  }
  const unsigned mask = equal_mask16(p + size - 16, c);
  return mask != 0 ? p + size - 16 + lowest_bit(mask) : nullptr;
}

}  // namespace sse2
#endif
#if P21DEDUP_HAVE_SSE2 && P21DEDUP_SSE2
namespace chosen = sse2;
#else
namespace chosen = portable;
#endif

// The forms the tool uses.
using Block16 = chosen::Block16;
[[gnu::always_inline]] inline unsigned equal_mask16(const char* p, char c) { return chosen::equal_mask16(p, c); }
[[gnu::always_inline]] inline unsigned any_of_three_mask16(const char* p, char a, char b, char c) {
  return chosen::any_of_three_mask16(p, a, b, c);
}
[[gnu::always_inline]] inline bool ascii32(const char* p) { return chosen::ascii32(p); }
// How many bytes of the text are c.
inline size_t count_byte(std::string_view text, char c) { return chosen::count_byte(text, c); }

// Where the C library's own forms are vector code (glibc's), they are
// used; the word forms where the build takes them, with the chosen search
// (SSE2's, sixteen bytes at a time, where there is one).
#if P21DEDUP_WORD_FORMS
namespace searching = chosen;
namespace word_level = words;
#else
namespace searching = portable;
namespace word_level = portable;
#endif
[[gnu::always_inline]] inline const char* find_byte(const char* p, size_t size, char c) {
  return searching::find_byte(p, size, c);
}
[[gnu::always_inline]] inline bool same_bytes(std::string_view a, std::string_view b) {
  return word_level::same_bytes(a, b);
}
[[gnu::always_inline]] inline uint64_t multiply_fold(uint64_t a, uint64_t b) { return word_level::multiply_fold(a, b); }

}  // namespace p21dedup::bytes

#endif
