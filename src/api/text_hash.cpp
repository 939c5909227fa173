/*
 * Cuts a text into 1 MiB blocks, hashes each from the same seeds and folds the block hashes in
 * text order. TextHash does so for pieces, holding back an incomplete block between calls;
 * hash_text does so for a whole text, on several threads. Both must cut, seed and finish alike to
 * give equal values.
 */
#include "api/text_hash.h"

#include <cstring>
#include <vector>

#include "platform/parallel.h"

namespace p21dedup {
namespace {

constexpr uint64_t kPrime1 = 0x9E3779B185EBCA87ull;
constexpr uint64_t kPrime2 = 0xC2B2AE3D27D4EB4Full;

// `by` must be 1 to 63: at 0 the right shift would be by 64, which is undefined.
constexpr uint64_t rotate(uint64_t value, int by) { return (value << by) | (value >> (64 - by)); }
constexpr uint64_t mix(uint64_t lane, uint64_t word) { return rotate(lane ^ (word * kPrime2), 31) * kPrime1; }
constexpr uint64_t finish(uint64_t h) {
  h ^= h >> 33;
  h *= kPrime2;
  h ^= h >> 29;
  h *= kPrime1;
  return h ^ (h >> 32);
}

uint64_t load(const char* at) {
  uint64_t word;
  // Copied because `at` need not be aligned for a uint64_t.
  std::memcpy(&word, at, sizeof word);
  return word;
}

// Four lanes, so that the multiplications of one stretch run side by side.
uint64_t hash_block(const char* data, size_t size) {
  uint64_t lanes[4] = {kPrime1, kPrime2, ~kPrime1, ~kPrime2};
  size_t at = 0;
  for (; at + 32 <= size; at += 32) {
    for (int k = 0; k < 4; ++k) lanes[k] = mix(lanes[k], load(data + at + 8 * k));
  }
  // The last 0 to 31 bytes are padded with zeros; adding `size` below keeps a short tail distinct
  // from one that really ends in zeros.
  char tail[32] = {};
  std::memcpy(tail, data + at, size - at);
  for (int k = 0; k < 4; ++k) lanes[k] = mix(lanes[k], load(tail + 8 * k));
  return finish(rotate(lanes[0], 1) + rotate(lanes[1], 7) + rotate(lanes[2], 12) + rotate(lanes[3], 18) + size);
}

}  // namespace

void TextHash::add_block(uint64_t block_hash) { blocks_ = mix(blocks_, block_hash); }

void TextHash::add(std::string_view bytes) {
  length_ += bytes.size();
  if (!partial_.empty()) {
    const size_t taken = std::min(bytes.size(), kBlockBytes - partial_.size());
    partial_.append(bytes.substr(0, taken));
    bytes.remove_prefix(taken);
    // All of `bytes` is now held; going on would let the assign below wipe partial_.
    if (partial_.size() < kBlockBytes) return;
    add_block(hash_block(partial_.data(), partial_.size()));
    partial_.clear();
  }
  for (; bytes.size() >= kBlockBytes; bytes.remove_prefix(kBlockBytes)) add_block(hash_block(bytes.data(), kBlockBytes));
  partial_.assign(bytes);
}

uint64_t TextHash::value() const {
  uint64_t h = blocks_;
  if (!partial_.empty()) h = mix(h, hash_block(partial_.data(), partial_.size()));
  return finish(h ^ length_);
}

uint64_t hash_text(std::string_view text, unsigned threads) {
  const size_t blocks = text.size() / TextHash::kBlockBytes;
  std::vector<uint64_t> hashes(blocks);
  for_each_chunk(blocks, threads, [&](size_t begin, size_t end, unsigned) {
    // Each block has its own slot, so threads share no writes and the fold below keeps text order.
    for (size_t k = begin; k < end; ++k) hashes[k] = hash_block(text.data() + k * TextHash::kBlockBytes, TextHash::kBlockBytes);
  });
  // Must equal the initial value of TextHash::blocks_.
  uint64_t h = 0x9E3779B97F4A7C15ull;
  for (const uint64_t block : hashes) h = mix(h, block);
  const std::string_view rest = text.substr(blocks * TextHash::kBlockBytes);
  if (!rest.empty()) h = mix(h, hash_block(rest.data(), rest.size()));
  return finish(h ^ text.size());
}

}  // namespace p21dedup
