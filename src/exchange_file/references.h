// References inside a body, as merging rewrites them: outside strings and
// comments, "#" followed by an optional "-" and the longest run of ASCII
// digits after it, whose value fits in 32 signed bits, and which is not
// followed (after any blanks or tabs) by "=" (that would be an instance
// name, as in a statement that sectioning joined behind another).
#ifndef P21DEDUP_REFERENCES_H
#define P21DEDUP_REFERENCES_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "exchange_file/lexical_scan.h"
#include "platform/bytes.h"

namespace p21dedup {

struct Reference {
  size_t begin;  // the "#"
  size_t end;    // just after the last digit
  int32_t value;
  bool canonical;  // written as "#" and the value in decimal, nothing else
};

// The references of one body, found in order. The body is looked at
// sixty-four bytes at a time for the bytes that matter (a "#", an
// apostrophe, a "/"), and the marks are kept from one call to the next:
// asked in order, as the loops that read every reference of a body
// (hashing, comparing, rewriting) ask, each byte is looked at once,
// where a new search from each reference would look again.
class ReferenceScanner {
 public:
  explicit ReferenceScanner(std::string_view body) : body_(body) {}

  // The first reference that begins at or after `from`. Any `from` is
  // answered; one before the last one asked costs a new look.
  std::optional<Reference> next(size_t from);
  std::string_view body() const { return body_; }

 private:
  // The first byte that matters at or after `from`, or the body's size.
  size_t next_marked(size_t from);
  void mark_window(size_t at);

  std::string_view body_;
  size_t window_ = 0;    // the first byte that marks_ describes
  uint64_t marks_ = 0;   // bit k: body_[window_ + k] matters
  bool marked_ = false;  // marks_ describes [window_, window_ + 64), clipped to the body
};

// Inline: the loops that read every reference of a body call these for
// each one, and a call would cost a good part of what finding one costs.
inline size_t ReferenceScanner::next_marked(size_t from) {
  const size_t size = body_.size();
  while (from < size) {
    if (!marked_ || from < window_ || from - window_ >= 64) mark_window(from);
    const uint64_t ahead = marks_ >> (from - window_);
    if (ahead != 0) return from + size_t{bytes::lowest_bit(ahead)};
    from = window_ + 64;
  }
  return size;
}

inline std::optional<Reference> ReferenceScanner::next(size_t from) {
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
    const bytes::Digits run = bytes::leading_digits(body.data() + j, size - j);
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

// Where the reference whose "#" stands at body[begin] ends: past an
// optional "-" and the run of digits, as ReferenceScanner reads it. For a
// reference known to be there, found without scanning the text before it.
inline size_t reference_end(std::string_view body, size_t begin) {
  size_t end = begin + 1;
  if (end < body.size() && body[end] == '-') ++end;
  while (end < body.size() && body[end] >= '0' && body[end] <= '9') ++end;
  return end;
}

// "#" and the id in decimal: the text a rewritten reference gets.
void append_reference(std::string& out, int32_t id);
// The same text written at `out`, which has room for kReferenceTextLimit
// bytes; returns its length.
inline constexpr size_t kReferenceTextLimit = 16;
size_t write_reference(char* out, int32_t id);

}  // namespace p21dedup

#endif
