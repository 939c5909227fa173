#include "exchange_file/references.h"

#include <charconv>
#include <cstdint>
#include <cstring>

#include "exchange_file/digits.h"
#include "exchange_file/lexical_scan.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace p21dedup {

void ReferenceScanner::mark_window(size_t at) {
  const char* data = body_.data() + at;
  const size_t left = body_.size() - at;
  // Most bodies are shorter than a window: their bytes are copied to a
  // window of zeros, which matter to nobody.
  alignas(16) char copy[64];
  if (left < 64) {
    std::memset(copy, 0, sizeof copy);
    std::memcpy(copy, data, left);
    data = copy;
  }
  uint64_t marks = 0;
#if defined(__SSE2__)
  const __m128i hash = _mm_set1_epi8('#'), apostrophe = _mm_set1_epi8('\''), slash = _mm_set1_epi8('/');
  for (int block = 0; block < 4; ++block) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * block));
    const __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, hash), _mm_cmpeq_epi8(bytes, apostrophe)),
                                      _mm_cmpeq_epi8(bytes, slash));
    marks |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(hits))} << (16 * block);
  }
#else
  for (int k = 0; k < 64; ++k) {
    if (data[k] == '#' || data[k] == '\'' || data[k] == '/') marks |= uint64_t{1} << k;
  }
#endif
  window_ = at;
  marks_ = marks;
  marked_ = true;
}

size_t write_reference(char* out, int32_t id) {
  out[0] = '#';
  return static_cast<size_t>(std::to_chars(out + 1, out + kReferenceTextLimit, id).ptr - out);
}

void append_reference(std::string& out, int32_t id) {
  char text[kReferenceTextLimit];
  out.append(text, write_reference(text, id));
}

}  // namespace p21dedup
