// What a reference to each id must read once rewritten, one look-up a
// reference: nothing changes for an id that no row carries or whose row is
// written; "#" and the kept row's id for a merged row. Where ids repeat, a
// reference to a repeated id, or to a merged row, is ambiguous (see
// body_matching.h).
#ifndef P21DEDUP_CHECK_REFERENCE_TARGETS_H
#define P21DEDUP_CHECK_REFERENCE_TARGETS_H

#include <cstdint>
#include <span>
#include <vector>

#include "check/id_rows.h"
#include "platform/memory.h"

namespace p21dedup::checking {

struct Target {
  enum Kind : uint8_t { kNothing, kItself, kMerged, kAmbiguous };
  int32_t id = 0;  // kItself: the row's own id; kMerged: the kept row's
  Kind kind = kNothing;
  bool written = false;  // an instance of the output carries the id
};

class ReferenceTargets {
 public:
  // `kept_rows` has been checked: the row kept for each row is written.
  ReferenceTargets(const IdRows& id_rows, const std::vector<int32_t>& ids, std::span<const uint32_t> kept_rows,
                   unsigned threads);

  Target find(int32_t id) const {
    const size_t place = id_rows_.place_of(id);
    return place == IdRows::kNoPlace ? Target{} : targets_[place];
  }

 private:
  const IdRows& id_rows_;
  FilledLater<Target> targets_;  // by the id's place in id_rows_; every place set once
};

}  // namespace p21dedup::checking

#endif
