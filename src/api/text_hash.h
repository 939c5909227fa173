// A 64-bit hash of a text, for telling whether an output equals its input
// without keeping a copy of the input: blocks of a fixed size hashed on
// their own (side by side for a large text) and then together, so the
// value never depends on the threads or on how the text arrives.
#ifndef P21DEDUP_API_TEXT_HASH_H
#define P21DEDUP_API_TEXT_HASH_H

#include <cstdint>
#include <string>
#include <string_view>

namespace p21dedup {

// The hash of a text that arrives in pieces.
class TextHash {
 public:
  void add(std::string_view bytes);
  uint64_t value() const;
  static constexpr size_t kBlockBytes = size_t{1} << 20;

 private:
  void add_block(uint64_t block_hash);
  std::string partial_;  // the bytes of the block not yet complete
  uint64_t blocks_ = 0x9E3779B97F4A7C15ull;
  uint64_t length_ = 0;
};

// The same value for a text held whole, its blocks hashed on `threads`.
uint64_t hash_text(std::string_view text, unsigned threads);

}  // namespace p21dedup

#endif
