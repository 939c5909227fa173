// What merging knows of each row beyond its text, a byte a row: removed,
// can merge (live when merging began and free of the keywords that forbid
// it), rewritten (a merge changed its text). The bytes are the table's own
// removal flags, taken over while merging and given back as plain flags:
// under the bound on memory there is no room for a second byte a row.
#ifndef P21DEDUP_ROW_MARKS_H
#define P21DEDUP_ROW_MARKS_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/shared_values.h"

namespace p21dedup::merging {

class RowMarks {
 public:
  // Takes the table's removal flags (1 for a removed row, else 0).
  explicit RowMarks(std::vector<uint8_t>&& removed) : marks_(std::move(removed)) {}
  // The removal flags again, 1 or 0, for the table; the marks are empty.
  std::vector<uint8_t> give_back(unsigned threads);

  size_t size() const { return marks_.size(); }
  bool removed(uint32_t row) const { return (marks_[row] & kRemoved) != 0; }
  void remove(uint32_t row) { marks_[row] |= kRemoved; }
  bool can_merge(uint32_t row) const { return (marks_[row] & kCanMerge) != 0; }
  void allow_merging(uint32_t row) { marks_[row] |= kCanMerge; }
  bool rewritten(uint32_t row) const { return (marks_[row] & kRewritten) != 0; }
  void mark_rewritten(uint32_t row) { marks_[row] |= kRewritten; }
  // The same, where other threads mark other rows of the same word.
  void mark_rewritten_shared(uint32_t row) { shared::fetch_or_relaxed(marks_[row], kRewritten); }
  const uint8_t* address(uint32_t row) const { return &marks_[row]; }

 private:
  static constexpr uint8_t kRemoved = 1, kCanMerge = 2, kRewritten = 4;
  std::vector<uint8_t> marks_;
};

}  // namespace p21dedup::merging

#endif
