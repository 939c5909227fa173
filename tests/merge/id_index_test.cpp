// The id index: dense ids for the ids of live rows, and the row of an id when
// the rows stand in the order of their ids.
#include "merge/id_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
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
      EXPECT_NE(index.dense_id(c.ids[row]), IdIndex::kUntracked) << c.what;
      EXPECT_EQ(index.row_of(c.ids[row]), row) << c.what << ", id " << c.ids[row];
    }
  }
}

TEST(IdIndex, ReadsTheSameOnEveryNumberOfThreads) {
  // Enough rows for three chunks, cut at rows 100000 and 200000; each case
  // but the first breaks the rising ids where the chunks meet or inside one.
  constexpr size_t kRows = 300000;
  const auto rising = [] {
    std::vector<int32_t> ids(kRows);
    for (size_t row = 0; row < kRows; ++row) ids[row] = static_cast<int32_t>(3 * row / 2 + 10);
    return ids;
  };
  enum Change { kNothing, kRepeatTheIdBefore, kFallBelowTheFirst, kRemove, kTakeTheLowestId };
  struct Case {
    const char* what;
    size_t row;
    Change change;
  };
  const Case cases[] = {
      {"rising", 0, kNothing},
      {"an id repeated where two chunks meet", 100000, kRepeatTheIdBefore},
      {"a fall where two chunks meet", 200000, kFallBelowTheFirst},
      {"a fall inside a chunk", 250000, kFallBelowTheFirst},
      {"a row removed in the last chunk", 299999, kRemove},
      {"the lowest id in the last chunk", 299999, kTakeTheLowestId},
  };
  for (const Case& c : cases) {
    std::vector<int32_t> ids = rising();
    std::vector<uint8_t> removed(kRows, 0);
    switch (c.change) {
      case kNothing:
        break;
      case kRepeatTheIdBefore:
        ids[c.row] = ids[c.row - 1];
        break;
      case kFallBelowTheFirst:
        ids[c.row] = 5;
        break;
      case kRemove:
        removed[c.row] = 1;
        break;
      case kTakeTheLowestId:
        ids[c.row] = -7;
        break;
    }
    const IdIndex one(ids, removed, 1), three(ids, removed, 3);
    EXPECT_EQ(three.rows_in_id_order(), one.rows_in_id_order()) << c.what;
    EXPECT_EQ(three.rows_in_id_order(), c.change == kNothing) << c.what;
    EXPECT_EQ(three.distinct(), one.distinct()) << c.what;
    EXPECT_EQ(three.dense_id_count(), one.dense_id_count()) << c.what;
    for (const int32_t id : {-7, 5, 9, 10, 11, 149999 + 10, 150000 + 10, ids[kRows - 1], ids[kRows - 1] + 1}) {
      EXPECT_EQ(three.dense_id(id), one.dense_id(id)) << c.what << ", id " << id;
    }
  }
}

// Every row's id read back from the runs, and the array written again.
void expect_runs_give_back(const std::vector<int32_t>& ids, const IdRuns& runs, const char* what) {
  for (uint32_t row = 0; row < ids.size(); ++row) {
    if (runs.id(row) != ids[row]) {
      ADD_FAILURE() << what << ": row " << row << " reads " << runs.id(row) << ", not " << ids[row];
      return;
    }
  }
  std::vector<int32_t> written;
  runs.write(written, 3);
  EXPECT_EQ(written, ids) << what;
}

TEST(IdRuns, TellEachRowsIdWhereTheIdsStandInFewRuns) {
  // Enough rows for three chunks (cut at rows 100000 and 200000) and many
  // blocks of the runs' index.
  constexpr size_t kRows = 300000;
  const auto consecutive = [](int64_t first) {
    std::vector<int32_t> ids(kRows);
    for (size_t row = 0; row < kRows; ++row) ids[row] = static_cast<int32_t>(first + static_cast<int64_t>(row));
    return ids;
  };
  struct Case {
    const char* what;
    std::vector<int32_t> ids;
    size_t runs;  // 0: none found
  };
  std::vector<Case> cases;
  cases.push_back({"1, 2, 3, ...", consecutive(1), 1});
  cases.push_back({"from a negative id", consecutive(-1000), 1});
  cases.push_back({"up to the highest id", consecutive(INT32_MAX - int64_t{kRows} + 1), 1});
  {
    // Runs are read modulo 2^32: past the highest id comes the lowest.
    std::vector<int32_t> ids(kRows);
    for (size_t row = 0; row < kRows; ++row) ids[row] = static_cast<int32_t>(uint32_t{INT32_MAX} - 150000 + row);
    cases.push_back({"past the highest id to the lowest", ids, 1});
  }
  {
    std::vector<int32_t> ids = consecutive(1);
    ids[150000] = 7;  // consecutive but for one: the run breaks and goes on
    cases.push_back({"consecutive but for one", ids, 3});
  }
  {
    std::vector<int32_t> ids = consecutive(1);
    ids[0] = ids[99999] = ids[100000] = ids[200000] = ids[kRows - 1] = -1;  // removed from the start
    cases.push_back({"rows removed, at the ends and where chunks meet", ids, 8});
  }
  {
    // Files joined into one, each numbered on from the one before with a
    // gap, every part of them crossing blocks and chunks.
    std::vector<int32_t> ids(kRows);
    int32_t id = 1;
    for (size_t row = 0; row < kRows; ++row) ids[row] = row % 3000 == 0 ? id += 2 : ++id;
    cases.push_back({"files joined", ids, kRows / 3000});
  }
  {
    // Many short runs in one block, few elsewhere: the block's rows are
    // found by searching its runs.
    std::vector<int32_t> ids = consecutive(1);
    for (size_t row = 201000; row < 201900; row += 2) ids[row] = 5;
    cases.push_back({"runs of one row crowded into a block", ids, 1 + 2 * 450});
  }
  {
    std::vector<int32_t> ids = consecutive(1);
    std::reverse(ids.begin(), ids.end());
    cases.push_back({"falling", ids, 0});
  }
  {
    std::vector<int32_t> ids = consecutive(1);
    for (size_t row = 0; row < kRows; row += 60) ids[row] = 0;  // a run for every 30 rows
    cases.push_back({"too many runs", ids, 0});
  }
  cases.push_back({"no rows", {}, 0});
  cases.push_back({"a few rows in any order", {5, -1, 9, 9, 2, 3}, 5});
  for (const Case& c : cases) {
    for (const unsigned threads : {1u, 3u}) {
      const IdRuns runs(c.ids, threads);
      EXPECT_EQ(runs.found(), c.runs > 0 || c.ids.empty()) << c.what << " on " << threads << " threads";
      if (!runs.found()) continue;
      EXPECT_EQ(runs.runs(), c.runs) << c.what << " on " << threads << " threads";
      expect_runs_give_back(c.ids, runs, c.what);
    }
  }
}

}  // namespace
}  // namespace p21dedup
