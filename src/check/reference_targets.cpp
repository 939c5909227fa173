#include "check/reference_targets.h"

#include <algorithm>
#include <utility>

#include "platform/parallel.h"

namespace p21dedup::checking {

ReferenceTargets::ReferenceTargets(IdRows id_rows, const std::vector<int32_t>& ids, std::span<const uint32_t> kept_rows,
                                   unsigned threads)
    : id_rows_(std::move(id_rows)), ambiguous_ids_(id_rows_.any_repeated()) {
  const size_t places = id_rows_.places();
  const unsigned chunks = static_cast<unsigned>(std::min<size_t>(std::max(1u, threads), places / 65536 + 1));
  for_each_chunk(places, chunks, [&](size_t begin, size_t end, unsigned) {
    for (size_t place = begin; place < end; ++place) {
      uint32_t& held = id_rows_.held_at(place);
      const IdRows::Found found = IdRows::found_in(held);
      if (found.row == IdRows::kNoRow) continue;
      const uint32_t kept = kept_rows[found.row];
      if (!ambiguous_ids_) {
        held = static_cast<uint32_t>(ids[kept]);
      } else {
        // With ids repeated, a reference is rewritten by the first merge
        // that drops a row of its id, and again by merges that drop a row
        // of the id it then names: which row it ends at depends on their
        // order.
        held = found.repeated || kept != found.row ? kAmbiguous : kItself;
      }
    }
  });
  if (!ambiguous_ids_) return;
  for (uint32_t row = 0; row < kept_rows.size(); ++row) {
    if (kept_rows[row] != row) continue;
    const size_t place = id_rows_.place_of(ids[row]);
    if (place != IdRows::kNoPlace && id_rows_.held_at(place) == kAmbiguous) id_rows_.held_at(place) = kAmbiguousWritten;
  }
}

}  // namespace p21dedup::checking
