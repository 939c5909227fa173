// What each row waits for while merging goes level by level (Kahn's order:
// the in-degree of each row), in four bytes a row: how many of its slots
// name rows of no level yet; done, for a row of a level that was kept; for
// ever, for a row that never merges; and, for a row a level dropped, the
// row kept for it. A dropped row waits for nothing more, so its count's
// room holds the kept row: a second array of rows would pass the bound on
// memory.
#ifndef P21DEDUP_ROW_WAITS_H
#define P21DEDUP_ROW_WAITS_H

#include <cstddef>
#include <cstdint>

#include "merge/row_texts.h"
#include "platform/memory.h"
#include "platform/shared_values.h"

namespace p21dedup::merging {

class RowWaits {
 public:
  // Room for `rows` rows, each to be set before it is read.
  explicit RowWaits(size_t rows) {
    reserve_large(values_, rows);
    values_.resize(rows);
  }

  void wait_for(uint32_t row, uint32_t slots) { values_[row] = slots; }
  void wait_for_ever(uint32_t row) { values_[row] = kForEver; }
  void set_done(uint32_t row) { values_[row] = kDone; }
  void set_kept_for(uint32_t row, uint32_t kept) { values_[row] = kept; }

  bool waits_for_ever(uint32_t row) const { return values_[row] == kForEver; }
  bool done(uint32_t row) const { return values_[row] == kDone; }
  bool waits_for_nothing(uint32_t row) const { return values_[row] == 0; }
  // For a row a level dropped.
  uint32_t kept_for(uint32_t row) const { return values_[row]; }

  // One wait of the row ends; true when it was the last. Safe on several
  // threads: with release and acquire, the thread that ends the last wait
  // sees everything done before each of the others.
  bool end_one_wait(uint32_t row) { return shared::fetch_sub_acq_rel(values_[row], uint32_t{1}) == 1; }

 private:
  // Beyond any count of slots and any row.
  static constexpr uint32_t kForEver = UINT32_MAX;
  static constexpr uint32_t kDone = UINT32_MAX - 1;
  static_assert(kSlotLimit <= kDone && kRowLimit <= kDone, "a count of slots or a row is never a mark");
  FilledLater<uint32_t> values_;  // filled whole, on several threads, once sized
};

}  // namespace p21dedup::merging

#endif
