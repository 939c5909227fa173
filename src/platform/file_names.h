// File names as the tool reads them.
#ifndef P21DEDUP_FILE_NAMES_H
#define P21DEDUP_FILE_NAMES_H

#include <string_view>

namespace p21dedup {

// True when `name` ends in `suffix` (given in lower case), ASCII letters of
// any case matching.
inline bool ends_with_any_case(std::string_view name, std::string_view suffix) {
  if (name.size() < suffix.size()) return false;
  for (size_t i = 0; i < suffix.size(); ++i) {
    char c = name[name.size() - suffix.size() + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  return true;
}

}  // namespace p21dedup

#endif
