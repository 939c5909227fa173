// An order in which to put rows into the table one by one: each row after
// the rows it names, where that is cheap to have. Many exporters write an
// instance before the instances it names; taken in the order of the file,
// such a row goes into the table, and comes out and back in again for
// each row it names that merges. Taken after them, it goes in once, with
// its final text.
//
// The order changes nothing in the outcome (every live row has an id of
// its own, so the merges end in the same groups whatever the order); it
// only spares work, and the merger may fall back to the order of the file
// at any point, for the rows not yet given, when it finds the order costs
// more than it spares.
#ifndef P21DEDUP_NAMED_ROWS_FIRST_H
#define P21DEDUP_NAMED_ROWS_FIRST_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "merge/body_table.h"
#include "merge/row_texts.h"

namespace p21dedup::merging {

class NamedRowsFirst {
 public:
  // In the order of the file from the start when the rows cannot be
  // found from the ids they name without a table of their own, or when
  // most references already name earlier rows.
  explicit NamedRowsFirst(const RowTexts& texts);

  // Writes up to `room` rows at `out`, in order, and gives their count:
  // fewer only once every row was given. Each row is given once. Within
  // the batch, the rows come by level: first those that name no row of
  // the batch, then those that name only rows before them, and so on, so
  // that rows whose texts no longer change come one after another.
  size_t next_rows(uint32_t* out, size_t room);
  // The rows not yet given come in the order of the file from now on.
  void fall_back_to_file_order();
  bool in_file_order() const { return in_file_order_; }

 private:
  // A row on the path, the next of its occurrences to follow, and its end.
  struct Step {
    uint32_t row;
    uint32_t occurrence;
    uint32_t end;
    uint32_t level;  // above each row it names that was given in this batch or on its walk
  };
  // Levels are counted up to here: rows of higher levels are sorted with these.
  static constexpr uint32_t kTopLevel = 63;
  // A path holds this many steps: a chain of references may be as long as
  // the file. A row met deeper starts a walk of its own, and the path that
  // met it is walked again afterwards from its first row (resume_), so that
  // a long chain still comes after the rows it names, from its far end;
  // once that may have cost twice as many steps as the table has rows, a
  // row met deeper is given before the rows it names.
  static constexpr size_t kDeepest = 4096;

  void sort_by_level(uint32_t* rows, size_t count);
  // Where the row stands among the rows `given` so far in this batch;
  // BodyTable::kNoReference for a row not given in it.
  uint32_t given_earlier(const uint32_t* given, uint32_t row) const;
  bool seen(uint32_t row) const { return (seen_[row / 64] >> (row % 64)) & 1; }
  void see(uint32_t row) { seen_[row / 64] |= uint64_t{1} << (row % 64); }
  void unsee(uint32_t row) { seen_[row / 64] &= ~(uint64_t{1} << (row % 64)); }

  const RowTexts& texts_;
  bool in_file_order_;
  // Rows given, or on the path: rows below next_root_ are all given.
  std::vector<uint64_t> seen_;
  std::vector<Step> path_;  // kDeepest steps, the first `depth_` in use
  // The levels of the batch's rows, as they were given; where each stands
  // among them, found by row (a row that names one goes above it); and the
  // batch sorted by level.
  std::vector<uint32_t> levels_;
  BodyTable given_in_batch_;
  std::vector<uint32_t> sorted_;
  size_t depth_ = 0;
  uint32_t next_root_ = 0;
  // The first rows of paths left for a deeper walk, to be walked from
  // again, the latest last; and how many more paths may be left so.
  std::vector<uint32_t> resume_;
  size_t walks_again_left_ = 0;
};

}  // namespace p21dedup::merging

#endif
