// The rules of merging that are about what a body says, apart from how the
// merge is done: which rows may merge at all.
#ifndef P21DEDUP_MERGE_RULES_H
#define P21DEDUP_MERGE_RULES_H

#include <string_view>

namespace p21dedup {

// A body that holds "PRODUCT_DEFINITION" or "SHAPE_REPRESENTATION" is never
// merged with another, so that every product keeps its own definition and
// shape; references inside it are rewritten like all others.
bool holds_unmergeable_keyword(std::string_view body);

}  // namespace p21dedup

#endif
