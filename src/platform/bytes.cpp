#include "platform/bytes.h"

namespace p21dedup::bytes {

size_t portable::count_byte(std::string_view text, char c) {
  size_t count = 0;
  for (const char byte : text) count += byte == c ? 1 : 0;
  return count;
}

#if P21DEDUP_HAVE_SSE2
namespace {

// The matches counted in each lane added up.
size_t sum_of_lanes(__m128i lanes) {
  const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());  // two sums of eight lanes
  return static_cast<size_t>(_mm_cvtsi128_si32(sums)) + static_cast<size_t>(_mm_extract_epi16(sums, 4));
}

// Sixteen bytes of 0 then sixteen of 0xFF: read from byte `left`, the lanes
// of the last `left` bytes of a block are set.
alignas(32) constexpr unsigned char kLastLanes[32] = {0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
                                                      0,    0,    0,    0,    0,    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

}  // namespace

// Sixteen bytes at a time, instead of a search call for each one found: the
// counts that size arrays before they are filled (a view per line, an
// occurrence per "#") take one call per text this way, however many bytes
// match.
size_t sse2::count_byte(std::string_view text, char c) {
  if (text.size() < 16) return portable::count_byte(text, c);
  const __m128i wanted = _mm_set1_epi8(c);
  const char* p = text.data();
  size_t left = text.size();
  size_t count = 0;
  while (left >= 16) {
    // Each lane counts its matches, up to 255, before the lanes are added
    // up and cleared.
    __m128i lanes = _mm_setzero_si128();
    const size_t blocks = left / 16 < 255 ? left / 16 : 255;
    for (size_t b = 0; b < blocks; ++b) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(bytes, wanted));  // a match is -1
      p += 16;
    }
    left -= blocks * 16;
    count += sum_of_lanes(lanes);
  }
  if (left > 0) {
    // The last block of the text, which overlaps bytes already counted:
    // only the lanes of the last `left` bytes count.
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + left - 16));
    const __m128i last = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kLastLanes + left));
    count += sum_of_lanes(_mm_sub_epi8(_mm_setzero_si128(), _mm_and_si128(_mm_cmpeq_epi8(bytes, wanted), last)));
  }
  return count;
}
#endif

}  // namespace p21dedup::bytes
