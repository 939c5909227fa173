#include "exchange_file/lexical_scan.h"

#include <cstring>

namespace p21dedup {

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
    const char* base = text.data();
    const char* end = base + text.size();
    const char* p = base + i;
    while (p < end && *p != c && *p != '\'' && *p != '/') ++p;
    if (p == end) return std::string_view::npos;
    i = static_cast<size_t>(p - base);
    if (text[i] == c && !opens_string_or_comment(text, i)) return i;
    i = opens_string_or_comment(text, i) ? skip_string_or_comment(text, i) : i + 1;
  }
  return std::string_view::npos;
}

}  // namespace p21dedup
