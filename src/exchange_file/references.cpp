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

size_t ReferenceScanner::next_marked(size_t from) {
  const size_t size = body_.size();
  while (from < size) {
    if (!marked_ || from < window_ || from - window_ >= 64) mark_window(from);
    const uint64_t ahead = marks_ >> (from - window_);
    if (ahead != 0) return from + static_cast<size_t>(__builtin_ctzll(ahead));
    from = window_ + 64;
  }
  return size;
}

std::optional<Reference> ReferenceScanner::next(size_t from) {
  const std::string_view body = body_;
  const size_t size = body.size();
  size_t i = from;
  while (i < size) {
    i = next_marked(i);
    if (i == size) break;
    const char c = body[i];
    if (c != '#') {
      i = opens_string_or_comment(body, i) ? skip_string_or_comment(body, i) : i + 1;
      continue;
    }
    size_t j = i + 1;
    const bool negative = j < size && body[j] == '-';
    if (negative) ++j;
    const size_t digits = j;
    // Up to eight digits at once: ids as exporters write them are shorter.
    // A ninth digit and beyond are read one by one.
    const Digits run = leading_digits(body.data() + j, size - j);
    int64_t value = run.value;
    bool fits = true;
    j += run.count;
    while (run.count == 8 && j < size && body[j] >= '0' && body[j] <= '9') {
      value = value * 10 + (body[j] - '0');
      if (value > (int64_t{1} << 31)) {
        fits = false;
        value = int64_t{1} << 31;  // keeps the product bounded while the run goes on
      }
      ++j;
    }
    if (j == digits) {
      ++i;
      continue;
    }
    if (negative) value = -value;
    fits = fits && value <= INT32_MAX;
    size_t after = j;
    while (after < size && (body[after] == ' ' || body[after] == '\t')) ++after;
    if (!fits || (after < size && body[after] == '=')) {
      i = j;
      continue;
    }
    const bool leading_zero = body[digits] == '0' && j - digits > 1;
    const bool canonical = !leading_zero && (negative == (value < 0));
    return Reference{i, j, static_cast<int32_t>(value), canonical};
  }
  return std::nullopt;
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
