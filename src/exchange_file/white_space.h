// Trimming by the Unicode White_Space property, on valid UTF-8.
#ifndef P21DEDUP_WHITE_SPACE_H
#define P21DEDUP_WHITE_SPACE_H

#include <string_view>

namespace p21dedup {

std::string_view trim_start_slowly(std::string_view text);
std::string_view trim_end_slowly(std::string_view text);

// Most lines and bodies start and end with a printable ASCII character,
// which no White_Space character is or begins, often after blanks or
// tabs: those are answered here.
inline bool is_printable_ascii(char c) {
  return static_cast<unsigned char>(c) > 0x20 && static_cast<unsigned char>(c) < 0x7F;
}
inline bool is_blank_or_tab(char c) { return c == ' ' || c == '\t'; }

inline std::string_view trim_start(std::string_view text) {
  if (text.empty() || is_printable_ascii(text.front())) return text;
  size_t begin = 0;
  while (begin < text.size() && is_blank_or_tab(text[begin])) ++begin;
  text.remove_prefix(begin);
  return text.empty() || is_printable_ascii(text.front()) ? text : trim_start_slowly(text);
}
inline std::string_view trim_end(std::string_view text) {
  if (text.empty() || is_printable_ascii(text.back())) return text;
  size_t end = text.size();
  while (end > 0 && is_blank_or_tab(text[end - 1])) --end;
  text = text.substr(0, end);
  return text.empty() || is_printable_ascii(text.back()) ? text : trim_end_slowly(text);
}
inline std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

}  // namespace p21dedup

#endif
