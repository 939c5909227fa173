// The id index: keys for the ids of live rows, and the row of an id when
// the rows stand in the order of their ids.
#include "merge/id_index.h"

#include <gtest/gtest.h>

#include <vector>

namespace p21dedup {
namespace {

TEST(IdIndex, FindsTheRowOfAnIdOnlyWhenTheIdsRiseFromRowToRow) {
  struct Case {
    const char* what;
    std::vector<int32_t> ids;
    std::vector<uint8_t> removed;
    bool in_order;
  };
  const Case cases[] = {
      {"dense and rising", {1, 2, 3, 4}, {0, 0, 0, 0}, true},
      {"rising with gaps across words of the index", {-5, 0, 63, 64, 65, 130, 200}, {0, 0, 0, 0, 0, 0, 0}, true},
      {"one row", {7}, {0}, true},
      {"falling", {1, 3, 2}, {0, 0, 0}, false},
      {"repeated", {1, 2, 2}, {0, 0, 0}, false},
      {"a row removed", {1, 2, 3}, {0, 1, 0}, false},
      {"far apart (a map, not offsets)", {1, 100000000, 200000000}, {0, 0, 0}, false},
  };
  for (const Case& c : cases) {
    const IdIndex index(c.ids, c.removed);
    EXPECT_EQ(index.rows_in_id_order(), c.in_order) << c.what;
    if (!index.rows_in_id_order()) continue;
    for (uint32_t row = 0; row < c.ids.size(); ++row) {
      EXPECT_NE(index.key(c.ids[row]), IdIndex::kUntracked) << c.what;
      EXPECT_EQ(index.row_of(c.ids[row]), row) << c.what << ", id " << c.ids[row];
    }
  }
}

}  // namespace
}  // namespace p21dedup
