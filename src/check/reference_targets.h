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
  // The table of ids is taken over: each place's row gives way to its
  // target, so that the two need no more room than the table alone.
  ReferenceTargets(IdRows id_rows, const std::vector<int32_t>& ids, std::span<const uint32_t> kept_rows,
                   unsigned threads);

  Target find(int32_t id) const {
    const size_t place = id_rows_.place_of(id);
    if (place == IdRows::kNoPlace) return Target{};
    const uint32_t held = id_rows_.held_at(place);
    if (held == IdRows::kNoRow) return Target{};
    if (!ambiguous_ids_) {
      // No id repeats: the kept row's id is the id itself only for a row written.
      const int32_t kept_id = static_cast<int32_t>(held);
      return kept_id == id ? Target{id, Target::kItself, true} : Target{kept_id, Target::kMerged, false};
    }
    if (held == kItself) return Target{id, Target::kItself, true};
    return Target{0, Target::kAmbiguous, held == kAmbiguousWritten};
  }

 private:
  // What a place holds, in the table taken over. No id repeated: the kept
  // row's id (never -1, the name of a removed row, whose bits are kNoRow).
  // Ids repeated: a row written whose id no other row has, or an ambiguous
  // id, which an instance written may carry:
  static constexpr uint32_t kItself = 0;
  static constexpr uint32_t kAmbiguous = 1;
  static constexpr uint32_t kAmbiguousWritten = 2;

  IdRows id_rows_;
  bool ambiguous_ids_ = false;
};

}  // namespace p21dedup::checking

#endif
