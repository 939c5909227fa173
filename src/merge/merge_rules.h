// The rules of merging that are about what a body says, apart from how the
// merge is done: which rows may merge at all.
#ifndef P21DEDUP_MERGE_RULES_H
#define P21DEDUP_MERGE_RULES_H

#include <string_view>

#include "platform/bytes.h"

namespace p21dedup {

// A body that holds "PRODUCT_DEFINITION" or "SHAPE_REPRESENTATION" is never
// merged with another, so that every product keeps its own definition and
// shape; references inside it are rewritten like all others.
// Inline: every row asks it once, where the call would cost a good part of
// the look. Both keywords hold an underscore, and bodies hold few: look
// around each.
inline bool holds_unmergeable_keyword(std::string_view body) {
  const char* const begin = body.data();
  const char* const end = begin + body.size();
  for (const char* p = begin; (p = bytes::find_byte(p, static_cast<size_t>(end - p), '_')); ++p) {
    const std::string_view before(begin, static_cast<size_t>(p - begin));
    const std::string_view after(p + 1, static_cast<size_t>(end - p - 1));
    if (before.size() >= 7 && before.substr(before.size() - 7) == "PRODUCT" && after.substr(0, 10) == "DEFINITION")
      return true;
    if (before.size() >= 5 && before.substr(before.size() - 5) == "SHAPE" && after.substr(0, 14) == "REPRESENTATION")
      return true;
  }
  return false;
}

}  // namespace p21dedup

#endif
