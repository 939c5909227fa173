#include "platform/utf8.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/bytes.h"
#include "platform/parallel.h"
#include "platform/thread_thresholds.h"

namespace p21dedup {

bool is_valid_utf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = p + text.size();
  while (p < end) {
    // Exchange files are nearly all ASCII: test thirty-two bytes at a
    // time, then eight.
    if (end - p >= 32 && bytes::ascii32(reinterpret_cast<const char*>(p))) {
      p += 32;
      continue;
    }
    if (end - p >= 8) {
      if ((bytes::load_word(reinterpret_cast<const char*>(p)) & 0x8080808080808080ULL) == 0) {
        p += 8;
        continue;
      }
    }
    const unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    size_t length;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      if (c == 0xE0) low = 0xA0;   // overlong
      if (c == 0xED) high = 0x9F;  // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      if (c == 0xF0) low = 0x90;   // overlong
      if (c == 0xF4) high = 0x8F;  // above U+10FFFF
    } else {
      return false;
    }
    if (end - p < static_cast<ptrdiff_t>(length)) return false;
    if (p[1] < low || p[1] > high) return false;
    for (size_t k = 2; k < length; ++k) {
      if ((p[k] & 0xC0) != 0x80) return false;
    }
    p += length;
  }
  return true;
}

bool is_valid_utf8(std::string_view text, unsigned threads) {
  constexpr size_t kChunk = thread_thresholds::kUtf8ChunkBytes;
  if (threads <= 1 || text.size() < 2 * kChunk) return is_valid_utf8(text);
  const auto is_continuation = [&](size_t i) { return (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80; };
  // Chunks begin at a byte that starts a character; a longer run of
  // continuation bytes than a character can hold is invalid wherever it is
  // cut.
  const auto chunk_start = [&](size_t nominal) {
    size_t i = nominal;
    while (i < text.size() && i < nominal + 4 && is_continuation(i)) ++i;
    return i;
  };
  std::atomic<bool> valid{true};
  for_each_chunk(threads, threads, [&](size_t begin, size_t, unsigned) {
    const size_t from = begin == 0 ? 0 : chunk_start(text.size() * begin / threads);
    const size_t to = begin + 1 == threads ? text.size() : chunk_start(text.size() * (begin + 1) / threads);
    if (from < to && !is_valid_utf8(text.substr(from, to - from))) valid.store(false);
  });
  return valid.load();
}

}  // namespace p21dedup
