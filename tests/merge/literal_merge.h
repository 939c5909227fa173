// The merge written as literally as it is defined, for comparison with the
// indexed one: every cycle scans from row 0 for the first row that has a
// later identical live row, removes that later row and rewrites every body.
#ifndef P21DEDUP_TESTS_LITERAL_MERGE_H
#define P21DEDUP_TESTS_LITERAL_MERGE_H

#include <cstdint>
#include <string>
#include <vector>

namespace p21dedup::testing {

struct LiteralTable {
  std::vector<int32_t> ids;
  std::vector<std::string> bodies;
  std::string trailer;  // never compared, rewritten by every merge
};

// Replaces, outside strings and comments, every reference whose value is
// `dup_id` by "#" and `keep_id` in decimal.
std::string literal_rewrite(const std::string& body, int32_t dup_id, int32_t keep_id);

void literal_merge(LiteralTable& table);

}  // namespace p21dedup::testing

#endif
