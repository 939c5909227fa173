#include "exchange_file/references.h"

#include <charconv>

#include "exchange_file/lexical_scan.h"

namespace p21dedup {

std::optional<Reference> next_reference(std::string_view body, size_t from) {
  const size_t size = body.size();
  size_t i = from;
  while (i < size) {
    i = find_first_of_three(body, i, '#', '\'', '/');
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
    int64_t value = 0;
    bool fits = true;
    while (j < size && body[j] >= '0' && body[j] <= '9') {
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
