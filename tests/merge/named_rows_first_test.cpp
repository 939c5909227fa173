// The order of rows for the one-by-one merge: every row exactly once,
// whatever the references; rows after the rows they name where the ids
// allow it; the order of the file where they do not, or after falling back.
#include "merge/named_rows_first.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace p21dedup::merging {
namespace {

// Rows with ids and bodies, as parsing leaves them, and the merge's view.
class Rows {
 public:
  Rows(std::vector<int32_t> ids, std::vector<std::string> bodies) : bodies_(std::move(bodies)) {
    table_.ids = std::move(ids);
    size_t references = 0;
    for (const std::string& body : bodies_) {
      table_.bodies.push_back(body);
      table_.removed.push_back(0);
      for (const char c : body) references += c == '#';
    }
    texts_.emplace(table_, UINT64_MAX, std::vector<size_t>{references});
  }
  // The table holds views of the bodies, and the merge's view the table.
  Rows(const Rows&) = delete;
  Rows& operator=(const Rows&) = delete;
  const RowTexts& texts() const { return *texts_; }

 private:
  std::vector<std::string> bodies_;
  EntityTable table_;
  std::optional<RowTexts> texts_;
};

// Ids 1, 2, ...: row r names the rows in named[r].
Rows rows_naming(const std::vector<std::vector<uint32_t>>& named) {
  std::vector<int32_t> ids;
  std::vector<std::string> bodies;
  for (size_t r = 0; r < named.size(); ++r) {
    ids.push_back(static_cast<int32_t>(r + 1));
    std::string body = "A(";
    for (const uint32_t n : named[r]) body += "#" + std::to_string(n + 1) + ",";
    bodies.push_back(body + "0.);");
  }
  return Rows(std::move(ids), std::move(bodies));
}

// Every row left, asked for a few at a time, in batches of changing size.
std::vector<uint32_t> all_given(NamedRowsFirst& order) {
  std::vector<uint32_t> given;
  for (size_t room = 1;; room = room % 7 + 1) {
    uint32_t batch[7];
    const size_t count = order.next_rows(batch, room);
    given.insert(given.end(), batch, batch + count);
    if (count < room) return given;
  }
}

void expect_each_row_once(const std::vector<uint32_t>& given, size_t rows) {
  std::vector<int> times(rows, 0);
  for (const uint32_t row : given) {
    ASSERT_LT(row, rows);
    ++times[row];
  }
  for (size_t r = 0; r < rows; ++r) EXPECT_EQ(times[r], 1) << "row " << r;
}

std::vector<uint32_t> file_order(uint32_t rows) {
  std::vector<uint32_t> order(rows);
  for (uint32_t r = 0; r < rows; ++r) order[r] = r;
  return order;
}

TEST(NamedRowsFirst, GivesRowsAfterTheRowsTheyNameWhenParentsComeFirst) {
  struct Case {
    const char* what;
    std::vector<std::vector<uint32_t>> named;  // row r names the rows in named[r]
  };
  const Case cases[] = {
      // As many exporters write a model: 0 names 1 and 4, 1 names 2 and 3,
      // 4 names 3 and 5, and 2 and 3 name 5 too.
      {"a shared part", {{1, 4}, {2, 3}, {5}, {5}, {3, 5}, {}}},
      // 5 names only 1, which the walk from 0 gave three rows high: 5 goes
      // above it although the walk from 5 meets nothing new.
      {"a row naming a tall row given before", {{1}, {2}, {3}, {}, {3}, {1}}},
      {"a row naming rows of several levels", {{1, 5}, {2}, {3}, {4}, {}, {6}, {}, {3, 6, 0}}},
  };
  for (const Case& c : cases) {
    // In one batch, where rows are sorted the most, and a few at a time.
    for (const bool one_batch : {true, false}) {
      const Rows rows = rows_naming(c.named);
      NamedRowsFirst order(rows.texts());
      ASSERT_FALSE(order.in_file_order()) << c.what;
      std::vector<uint32_t> given(c.named.size() + 1);
      if (one_batch) {
        given.resize(order.next_rows(given.data(), given.size()));
      } else {
        given = all_given(order);
      }
      expect_each_row_once(given, c.named.size());
      std::vector<size_t> place(c.named.size());
      for (size_t i = 0; i < given.size(); ++i) place[given[i]] = i;
      for (size_t r = 0; r < c.named.size(); ++r) {
        for (const uint32_t n : c.named[r]) {
          EXPECT_LT(place[n], place[r]) << c.what << (one_batch ? ", one batch: " : ": ") << r << " names " << n;
        }
      }
    }
  }
}

TEST(NamedRowsFirst, GivesEveryRowOnceThroughCyclesAndSelfReferences) {
  const std::vector<std::vector<uint32_t>> named = {{1}, {2, 1}, {0, 3}, {4}, {5, 1}, {}};
  const Rows rows = rows_naming(named);
  NamedRowsFirst order(rows.texts());
  ASSERT_FALSE(order.in_file_order());
  expect_each_row_once(all_given(order), named.size());
}

// Paths far deeper than the order holds (4,096 steps): a row met past that
// depth is walked from first, and the path that met it again afterwards,
// until that has cost as many steps as there are rows.
TEST(NamedRowsFirst, GivesRowsOfPathsLongerThanItHoldsOnceAndAfterTheRowsTheyName) {
  // Each row names the next.
  std::vector<std::vector<uint32_t>> chain(10000);
  for (uint32_t r = 0; r + 1 < chain.size(); ++r) chain[r] = {r + 1};
  // A spine of 4,200 rows, each of the 20 rows about the path's depth
  // naming a branch of two rows too: each branch met past the depth makes
  // the spine be walked again, more often than the rows allow, so that the
  // last ones come before the rows they name.
  std::vector<std::vector<uint32_t>> spine(4200);
  for (uint32_t r = 0; r + 1 < spine.size(); ++r) spine[r] = {r + 1};
  for (uint32_t r = 4090; r < 4110; ++r) {
    const auto branch = static_cast<uint32_t>(spine.size());
    spine[r].push_back(branch);
    spine.push_back({branch + 1});
    spine.emplace_back();
  }
  struct Case {
    const char* what;
    const std::vector<std::vector<uint32_t>>& named;
    bool each_after_named;
  };
  const Case cases[] = {{"a chain", chain, true}, {"a spine with branches", spine, false}};
  for (const Case& c : cases) {
    const Rows rows = rows_naming(c.named);
    NamedRowsFirst order(rows.texts());
    ASSERT_FALSE(order.in_file_order()) << c.what;
    const std::vector<uint32_t> given = all_given(order);
    expect_each_row_once(given, c.named.size());
    if (!c.each_after_named) continue;
    std::vector<size_t> place(c.named.size());
    for (size_t i = 0; i < given.size(); ++i) place[given[i]] = i;
    size_t out_of_order = 0;
    for (size_t r = 0; r < c.named.size(); ++r) {
      for (const uint32_t n : c.named[r]) out_of_order += place[n] > place[r];
    }
    EXPECT_EQ(out_of_order, 0u) << c.what;
  }
  // Falling back while paths wait to be walked again gives each of their
  // rows still, in the order of the file.
  for (const size_t taken : {size_t{7}, size_t{5000}, size_t{9000}}) {
    const Rows rows = rows_naming(chain);
    NamedRowsFirst order(rows.texts());
    std::vector<uint32_t> given(taken);
    given.resize(order.next_rows(given.data(), taken));
    order.fall_back_to_file_order();
    const std::vector<uint32_t> rest = all_given(order);
    EXPECT_TRUE(std::is_sorted(rest.begin(), rest.end())) << "after " << taken;
    given.insert(given.end(), rest.begin(), rest.end());
    expect_each_row_once(given, chain.size());
  }
}

TEST(NamedRowsFirst, KeepsTheOrderOfTheFileWhereItSparesNothingOrCannotFindRows) {
  struct Case {
    const char* what;
    std::vector<int32_t> ids;
    std::vector<std::string> bodies;
  };
  const Case cases[] = {
      {"rows name earlier rows", {1, 2, 3, 4}, {"A;", "B(#1);", "C(#1,#2);", "D(#3,#4);"}},
      {"ids do not rise", {1, 3, 2, 4}, {"A(#3,#2);", "B(#4);", "C(#4);", "D;"}},
      {"an id repeats", {1, 2, 2, 4}, {"A(#2,#4);", "B(#4);", "C(#4);", "D;"}},
  };
  for (const Case& c : cases) {
    const Rows rows(c.ids, c.bodies);
    NamedRowsFirst order(rows.texts());
    EXPECT_TRUE(order.in_file_order()) << c.what;
    EXPECT_EQ(all_given(order), file_order(static_cast<uint32_t>(c.ids.size()))) << c.what;
  }
}

TEST(NamedRowsFirst, FallingBackGivesTheRowsLeftInTheOrderOfTheFile) {
  // A tree, parents first, so that rows are on the path when it falls back.
  std::vector<std::vector<uint32_t>> named(40);
  for (uint32_t r = 0; 2 * r + 2 < named.size(); ++r) named[r] = {2 * r + 1, 2 * r + 2};
  for (size_t taken = 0; taken <= named.size(); ++taken) {
    const Rows rows = rows_naming(named);
    NamedRowsFirst order(rows.texts());
    std::vector<uint32_t> given(taken);
    given.resize(order.next_rows(given.data(), taken));
    order.fall_back_to_file_order();
    EXPECT_TRUE(order.in_file_order());
    const std::vector<uint32_t> rest = all_given(order);
    EXPECT_TRUE(std::is_sorted(rest.begin(), rest.end())) << "after " << taken;
    given.insert(given.end(), rest.begin(), rest.end());
    expect_each_row_once(given, named.size());
  }
}

}  // namespace
}  // namespace p21dedup::merging
