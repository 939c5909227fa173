#include "merge/body_table.h"

#include "platform/memory.h"

namespace p21dedup::merging {

namespace {

size_t capacity_for(size_t entries) {
  size_t capacity = 16;
  while (capacity < entries) capacity *= 2;
  return capacity;
}

}  // namespace


void BodyTable::reset(size_t expected) {
  const size_t capacity = capacity_for(expected);
  if (capacity > entries_.capacity()) {
    entries_ = {};
    reserve_large(entries_, capacity);
  }
  entries_.assign(capacity, Entry{});
  mask_ = capacity - 1;
  count_ = 0;
}

BodyTable::BodyTable(size_t expected, size_t most) {
  // Only address space: the pages come as the places are first written.
  if (reserved_room_is_free() && most > expected) entries_.reserve(capacity_for(most * 10 / 7 + 1));
  reset(expected);
}

// Doubled where it stands, holding no second table beside the first: the
// new half is empty, and every entry of the old half is taken out and
// placed again under the new mask, in order round the old half from an
// empty bucket E. An entry's run must never pass a bucket still to be
// taken out (that bucket then empties, and the entry is lost to find()),
// and it does not: an entry whose home stays in the old half had every
// bucket from its home to where it stood taken out already, so it lands
// there at the latest; one whose home moves up runs over the new half,
// which holds only entries from old buckets between E and it, too few to
// fill the new half up to its end, so it never wraps round to the buckets
// before E, which come last. (Started at bucket 0 instead, it loses
// entries, and the table's test fails.)
void BodyTable::grow() {
  const size_t old_capacity = entries_.size();
  entries_.resize(old_capacity * 2, Entry{});
  mask_ = entries_.size() - 1;
  size_t empty = 0;
  while (entries_[empty].reference != kNoReference) ++empty;  // one exists: the table is at most 70 per cent full
  for (size_t step = 1; step <= old_capacity; ++step) {
    const size_t at = (empty + step) % old_capacity;
    const Entry entry = entries_[at];
    if (entry.reference == kNoReference) continue;
    entries_[at] = Entry{};
    size_t i = entry.hash & mask_;
    while (entries_[i].reference != kNoReference) i = (i + 1) & mask_;
    entries_[i] = entry;
  }
}

size_t BodyTable::bucket_of(uint32_t reference, uint32_t hash) const {
  for (size_t i = hash & mask_;; i = (i + 1) & mask_) {
    if (entries_[i].reference == kNoReference) return static_cast<size_t>(-1);
    if (entries_[i].reference == reference && entries_[i].hash == hash) return i;
  }
}

}  // namespace p21dedup::merging
