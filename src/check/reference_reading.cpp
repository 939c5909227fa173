/*
 * Reads references out of text and tests how they are spelled. The reader keeps one position,
 * which moves past strings, comments and instance names until a reference is found. The two free
 * functions serve text where a reference is expected at a known place: one finds where the token
 * ends, the other takes such a token and compares it with its value's plain form.
 */
#include "check/reference_reading.h"

#include <charconv>

#include "platform/bytes.h"

namespace p21dedup::checking {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<FoundReference> ReferenceReader::next() {
  const std::string_view text = text_;
  const size_t size = text.size();
  while (at_ < size) {
    // Sixteen bytes at a time to the next byte that matters.
    while (at_ + 16 <= size) {
      // With fewer than sixteen bytes left this is not reached, and the tests below go on byte by
      // byte.
      const unsigned marks = bytes::any_of_three_mask16(text.data() + at_, '#', '\'', '/');
      if (marks != 0) {
        at_ += bytes::lowest_bit(marks);
        break;
      }
      at_ += 16;
    }
    if (at_ >= size) break;
    const char c = text[at_];
    if (c == '\'') {
      // A string; two apostrophes inside it stand for one.
      size_t k = at_ + 1;
      while (k < size) {
        if (text[k] != '\'') {
          ++k;
        } else if (k + 1 < size && text[k + 1] == '\'') {
          k += 2;
        } else {
          ++k;
          break;
        }
      }
      at_ = k;
      continue;
    }
    if (c == '/' && at_ + 1 < size && text[at_ + 1] == '*') {
      const size_t close = text.find("*/", at_ + 2);
      at_ = close == std::string_view::npos ? size : close + 2;
      continue;
    }
    if (c != '#') {
      ++at_;
      continue;
    }
    const size_t begin = at_;
    size_t k = begin + 1;
    const bool negative = k < size && text[k] == '-';
    if (negative) ++k;
    const size_t digits = k;
    int64_t magnitude = 0;
    while (k < size && is_digit(text[k])) {
      // Growth stops once past 2^32, so a long run of digits cannot overflow, yet all of it is
      // consumed: 99999999999 stays at 9999999999 and is refused below as too large.
      if (magnitude <= (int64_t{1} << 32)) magnitude = magnitude * 10 + (text[k] - '0');
      ++k;
    }
    at_ = k;
    if (k == digits) {
      // Resumes just after this "#", so that in "##12" the second one is still read.
      at_ = begin + 1;
      continue;
    }
    const int64_t value = negative ? -magnitude : magnitude;
    if (value > INT32_MAX || value < INT32_MIN) continue;
    size_t after = k;
    while (after < size && (text[after] == ' ' || text[after] == '\t')) ++after;
    if (after < size && text[after] == '=') continue;
    return FoundReference{begin, k, static_cast<int32_t>(value)};
  }
  return std::nullopt;
}

// Sets no bound on the value: a token too large for 32 bits still has an end here, and
// plain_reference() refuses it.
size_t reference_token_end(std::string_view text, size_t at) {
  if (at >= text.size() || text[at] != '#') return std::string_view::npos;
  size_t k = at + 1;
  if (k < text.size() && text[k] == '-') ++k;
  const size_t digits = k;
  while (k < text.size() && is_digit(text[k])) ++k;
  return k == digits ? std::string_view::npos : k;
}

// Parses the digits and writes them back, so "#007" fails (7 is written "7"), as does "#-0".
// `value` is set even then, but not when the number does not fit.
bool plain_reference(std::string_view token, int32_t& value) {
  const char* const first = token.data() + 1;
  const char* const last = token.data() + token.size();
  const auto [end, failure] = std::from_chars(first, last, value);
  if (failure != std::errc() || end != last) return false;
  char written[16];
  const auto [written_end, unused] = std::to_chars(written, written + sizeof written, value);
  return std::string_view(written, static_cast<size_t>(written_end - written)) == token.substr(1);
}

}  // namespace p21dedup::checking
