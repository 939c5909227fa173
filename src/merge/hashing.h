// Seeded 64-bit hashing of body texts. Equality is always decided by
// comparing bytes; the hash only narrows the search, and its seed changes
// from run to run so that no input can be built to make bodies collide.
#ifndef P21DEDUP_HASHING_H
#define P21DEDUP_HASHING_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/bytes.h"

namespace p21dedup {

using bytes::multiply_fold;

inline uint64_t hash_bytes(const char* data, size_t size, uint64_t seed) {
  constexpr uint64_t k0 = 0xa0761d6478bd642fULL, k1 = 0xe7037ed1a0b428dbULL, k2 = 0x8ebc6af09c88c6e3ULL;
  uint64_t h = seed ^ multiply_fold(size ^ k0, k1);
  const char* p = data;
  size_t left = size;
  while (left >= 16) {
    h = multiply_fold(bytes::load_word(p) ^ k0, bytes::load_word(p + 8) ^ h);
    p += 16;
    left -= 16;
  }
  // The last bytes as two loads that may overlap, which read every byte
  // and, for a given length, tell every text apart: cheaper than copying
  // a length known only now.
  uint64_t tail_a = 0, tail_b = 0;
  if (left > 8) {
    tail_a = bytes::load_word(p);
    tail_b = bytes::load_word(p + left - 8);
  } else if (left >= 4) {
    tail_a = bytes::load_half(p);
    tail_b = bytes::load_half(p + left - 4);
  } else if (left > 0) {
    tail_a = uint64_t{static_cast<unsigned char>(p[0])} << 16 | uint64_t{static_cast<unsigned char>(p[left / 2])} << 8 |
             static_cast<unsigned char>(p[left - 1]);
  }
  h = multiply_fold(tail_a ^ k1 ^ h, tail_b ^ k2);
  return multiply_fold(h ^ k0, size ^ k2);
}

inline uint64_t mix_word(uint64_t x) {
  x ^= x >> 32;
  x *= 0xd6e8feb86659fd93ULL;
  x ^= x >> 32;
  x *= 0xd6e8feb86659fd93ULL;
  x ^= x >> 32;
  return x;
}

}  // namespace p21dedup

#endif
