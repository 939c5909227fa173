#include "check/reference_targets.h"

#include <algorithm>

#include "platform/parallel.h"

namespace p21dedup::checking {

ReferenceTargets::ReferenceTargets(const IdRows& id_rows, const std::vector<int32_t>& ids,
                                   std::span<const uint32_t> kept_rows, unsigned threads)
    : id_rows_(id_rows) {
  reserve_large(targets_, id_rows.places());
  targets_.resize(id_rows.places());
  const bool ambiguous_ids = id_rows.any_repeated();
  const size_t places = targets_.size();
  const unsigned chunks = static_cast<unsigned>(std::min<size_t>(std::max(1u, threads), places / 65536 + 1));
  for_each_chunk(places, chunks, [&](size_t begin, size_t end, unsigned) {
    for (size_t place = begin; place < end; ++place) {
      const IdRows::Found found = id_rows.found_at(place);
      Target& target = targets_[place];
      if (found.row == IdRows::kNoRow) {
        target = Target{};
        continue;
      }
      const uint32_t kept = kept_rows[found.row];
      // With ids repeated, a reference is rewritten by the first merge that
      // drops a row of its id, and again by merges that drop a row of the
      // id it then names: which row it ends at depends on their order.
      if (ambiguous_ids && (found.repeated || kept != found.row)) {
        target = Target{0, Target::kAmbiguous, false};
      } else if (kept == found.row) {
        target = Target{ids[found.row], Target::kItself, true};
      } else {
        target = Target{ids[kept], Target::kMerged, false};
      }
    }
  });
  if (!ambiguous_ids) return;
  for (uint32_t row = 0; row < kept_rows.size(); ++row) {
    if (kept_rows[row] != row) continue;
    const size_t place = id_rows.place_of(ids[row]);
    if (place != IdRows::kNoPlace) targets_[place].written = true;
  }
}

}  // namespace p21dedup::checking
