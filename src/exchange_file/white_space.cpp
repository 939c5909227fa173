#include "exchange_file/white_space.h"

#include <cstddef>

namespace p21dedup {
namespace {

bool is_ascii_space(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

// Length of the White_Space character that starts at text[i], or 0. The
// non-ASCII members are U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028,
// U+2029, U+202F, U+205F and U+3000.
size_t space_at(std::string_view text, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[i + k]); };
  const size_t left = text.size() - i;
  const unsigned char c = byte(0);
  if (is_ascii_space(c)) return 1;
  if (c == 0xC2 && left >= 2) return (byte(1) == 0x85 || byte(1) == 0xA0) ? 2 : 0;
  if (left < 3) return 0;
  if (c == 0xE1) return (byte(1) == 0x9A && byte(2) == 0x80) ? 3 : 0;
  if (c == 0xE3) return (byte(1) == 0x80 && byte(2) == 0x80) ? 3 : 0;
  if (c != 0xE2) return 0;
  if (byte(1) == 0x80) {
    const unsigned char d = byte(2);
    return ((d >= 0x80 && d <= 0x8A) || d == 0xA8 || d == 0xA9 || d == 0xAF) ? 3 : 0;
  }
  return (byte(1) == 0x81 && byte(2) == 0x9F) ? 3 : 0;
}

// Length of the White_Space character that ends just before text[end], or 0.
// In valid UTF-8 a lead byte never appears as a continuation byte, so
// matching the whole sequence from its lead byte is exact.
size_t space_before(std::string_view text, size_t end) {
  if (end == 0) return 0;
  if (is_ascii_space(static_cast<unsigned char>(text[end - 1]))) return 1;
  if (static_cast<unsigned char>(text[end - 1]) < 0x80) return 0;
  for (size_t len = 2; len <= 3 && len <= end; ++len) {
    if (space_at(text.substr(0, end), end - len) == len) return len;
  }
  return 0;
}

}  // namespace

std::string_view trim_start_slowly(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    const size_t len = space_at(text, begin);
    if (len == 0) break;
    begin += len;
  }
  return text.substr(begin);
}

std::string_view trim_end_slowly(std::string_view text) {
  size_t end = text.size();
  while (end > 0) {
    const size_t len = space_before(text, end);
    if (len == 0) break;
    end -= len;
  }
  return text.substr(0, end);
}

}  // namespace p21dedup
