#include "exchange_file/lexical_scan.h"

#include "platform/bytes.h"

namespace p21dedup {
namespace {

// Inlined where strings and comments are followed, once a line: a call
// for each search would cost as much as the search itself.
[[gnu::always_inline]] inline size_t first_of_three(std::string_view text, size_t from, char a, char b, char c) {
  const char* const data = text.data();
  const size_t size = text.size();
  size_t i = from;
  for (; i + 16 <= size; i += 16) {
    const unsigned mask = bytes::any_of_three_mask16(data + i, a, b, c);
    if (mask != 0) return i + bytes::lowest_bit(mask);
  }
  if (i < size && size >= 16) {
    // Fewer than sixteen bytes left: the text's last sixteen, whose first
    // lanes were looked at already and are dropped.
    const size_t last = size - 16;
    const unsigned mask = bytes::any_of_three_mask16(data + last, a, b, c) >> (i - last);
    return mask != 0 ? i + bytes::lowest_bit(mask) : size;
  }
  for (; i < size; ++i) {
    if (data[i] == a || data[i] == b || data[i] == c) return i;
  }
  return size;
}

}  // namespace

size_t find_first_of_three(std::string_view text, size_t from, char a, char b, char c) {
  return first_of_three(text, from, a, b, c);
}

size_t skip_string_or_comment(std::string_view text, size_t i) {
  if (text[i] == '\'') {
    for (size_t k = i + 1; k < text.size(); ++k) {
      if (text[k] != '\'') continue;
      if (k + 1 < text.size() && text[k + 1] == '\'') {
        ++k;  // a doubled apostrophe stays inside the string
        continue;
      }
      return k + 1;
    }
    return text.size();
  }
  const size_t close = text.find("*/", i + 2);
  return close == std::string_view::npos ? text.size() : close + 2;
}

size_t find_outside(std::string_view text, char c, size_t from) {
  size_t i = from;
  while (i < text.size()) {
    // Jump straight to the next byte that matters: `c`, an apostrophe or a
    // slash. Most statements hold no string or comment before their target.
    i = first_of_three(text, i, c, '\'', '/');
    if (i == text.size()) return std::string_view::npos;
    if (text[i] == c && !opens_string_or_comment(text, i)) return i;
    i = opens_string_or_comment(text, i) ? skip_string_or_comment(text, i) : i + 1;
  }
  return std::string_view::npos;
}

void LexicalCursor::feed(std::string_view piece) {
  const size_t n = piece.size();
  size_t i = 0;
  if (pending_ && n > 0) {
    pending_ = false;
    const char first = piece[0];
    if (mode_ == Mode::Outside && first == '*') {
      mode_ = Mode::InComment;
      i = 1;
    } else if (mode_ == Mode::InString) {
      if (first == '\'') {
        i = 1;  // a doubled apostrophe: still inside
      } else {
        mode_ = Mode::Outside;  // the apostrophe closed the string
      }
    } else if (mode_ == Mode::InComment && first == '/') {
      mode_ = Mode::Outside;
      i = 1;
    }
  }
  while (i < n) {
    if (mode_ == Mode::Outside) {
      const size_t j = first_of_three(piece, i, '\'', '/', '\'');
      if (j == n) return;
      if (piece[j] == '\'') {
        mode_ = Mode::InString;
        i = j + 1;
      } else if (j + 1 == n) {
        pending_ = true;
        return;
      } else {
        if (piece[j + 1] == '*') mode_ = Mode::InComment;
        i = piece[j + 1] == '*' ? j + 2 : j + 1;
      }
    } else {
      const char closer = mode_ == Mode::InString ? '\'' : '*';
      const size_t j = first_of_three(piece, i, closer, closer, closer);
      if (j == n) return;
      if (j + 1 == n) {
        pending_ = true;
        return;
      }
      const char next = piece[j + 1];
      if (mode_ == Mode::InString) {
        if (next == '\'') {
          i = j + 2;
        } else {
          mode_ = Mode::Outside;
          i = j + 1;
        }
      } else if (next == '/') {
        mode_ = Mode::Outside;
        i = j + 2;
      } else {
        i = j + 1;
      }
    }
  }
}

}  // namespace p21dedup
