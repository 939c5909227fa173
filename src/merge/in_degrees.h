// The in-degree of each row while merging goes level by level (Kahn's
// algorithm), in four bytes a row: how many of its occurrences name rows of
// no level yet; done, for a row of a level that was kept; never ready, for
// a row that never merges; and, for a row a level dropped, the row kept for
// it. A dropped row's in-degree is never read again, so its room holds the
// kept row: a second array of rows would pass the bound on memory.
#ifndef P21DEDUP_IN_DEGREES_H
#define P21DEDUP_IN_DEGREES_H

#include <cstddef>
#include <cstdint>

#include "merge/row_texts.h"
#include "platform/memory.h"
#include "platform/shared_values.h"

namespace p21dedup::merging {

class InDegrees {
 public:
  // Room for `rows` rows, each to be set before it is read.
  explicit InDegrees(size_t rows) {
    reserve_large(values_, rows);
    values_.resize(rows);
  }

  void set_in_degree(uint32_t row, uint32_t occurrences) { values_[row] = occurrences; }
  void set_never_ready(uint32_t row) { values_[row] = kNeverReady; }
  void set_done(uint32_t row) { values_[row] = kDone; }
  void set_kept_for(uint32_t row, uint32_t kept) { values_[row] = kept; }

  bool never_ready(uint32_t row) const { return values_[row] == kNeverReady; }
  bool done(uint32_t row) const { return values_[row] == kDone; }
  bool ready(uint32_t row) const { return values_[row] == 0; }
  // For a row a level dropped.
  uint32_t kept_for(uint32_t row) const { return values_[row]; }

  // Takes one from the row's in-degree; true when it reaches zero. Safe on
  // several threads: with release and acquire, the thread that brings it to
  // zero sees everything done before each of the others' decrements.
  bool decrement(uint32_t row) { return shared::fetch_sub_acq_rel(values_[row], uint32_t{1}) == 1; }

 private:
  // Beyond any count of occurrences and any row.
  static constexpr uint32_t kNeverReady = UINT32_MAX;
  static constexpr uint32_t kDone = UINT32_MAX - 1;
  static_assert(kOccurrenceLimit <= kDone && kRowLimit <= kDone, "a count of occurrences or a row is never a mark");
  FilledLater<uint32_t> values_;  // filled whole, on several threads, once sized
};

}  // namespace p21dedup::merging

#endif
