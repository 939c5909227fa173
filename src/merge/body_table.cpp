// The table of bodies by hash, with open addressing and linear probing,
// whose entries are a single row or a class of rows with identical bodies.
// Equality is always decided by comparing the texts.
#include <algorithm>
#include <functional>

#include "merge/duplicate_merger.h"
#include "platform/memory.h"

namespace p21dedup::merging {

uint64_t DuplicateMerger::entry_hash(uint64_t entry) const {
  const uint32_t ref = static_cast<uint32_t>(entry);
  return (ref & kClassTag) ? classes_[ref & ~kClassTag].hash : row_hash_[ref];
}

uint32_t DuplicateMerger::entry_representative(uint64_t entry) {
  const uint32_t ref = static_cast<uint32_t>(entry);
  return (ref & kClassTag) ? class_min(ref & ~kClassTag) : ref;
}

size_t DuplicateMerger::find_entry(uint64_t reference_value, uint64_t hash) const {
  for (size_t i = hash & entry_mask_;; i = (i + 1) & entry_mask_) {
    if (entries_[i] == kEmptyEntry) return kNone;
    if (static_cast<uint32_t>(entries_[i]) == reference_value) return i;
  }
}

// Keeps the table at most 70 per cent full, so that probe runs stay short.
void DuplicateMerger::make_room_for_entry() {
  if ((entry_count_ + 1) * 10 <= entries_.size() * 7) return;
  std::vector<uint64_t> old = std::move(entries_);
  entries_ = {};
  reserve_large(entries_, old.size() * 2);
  entries_.assign(old.size() * 2, kEmptyEntry);
  entry_mask_ = entries_.size() - 1;
  for (const uint64_t entry : old) {
    if (entry == kEmptyEntry) continue;
    size_t i = entry_hash(entry) & entry_mask_;
    while (entries_[i] != kEmptyEntry) i = (i + 1) & entry_mask_;
    entries_[i] = entry;
  }
}

// Removal from a linear-probing table without tombstones: later entries of
// the same run move back into the hole when their home allows it.
void DuplicateMerger::erase_entry(size_t hole) {
  size_t i = hole;
  for (;;) {
    i = (i + 1) & entry_mask_;
    if (entries_[i] == kEmptyEntry) break;
    const size_t home = entry_hash(entries_[i]) & entry_mask_;
    const bool movable = hole <= i ? (home <= hole || home > i) : (home <= hole && home > i);
    if (movable) {
      entries_[hole] = entries_[i];
      hole = i;
    }
  }
  entries_[hole] = kEmptyEntry;
  --entry_count_;
}

// --- classes --------------------------------------------------------------

bool DuplicateMerger::member_valid(uint32_t body_class, const Member& member) const {
  return !table_.removed[member.row] && row_class_[member.row] == body_class &&
         row_stamp_[member.row] == member.stamp;
}

uint32_t DuplicateMerger::class_min(uint32_t body_class) {
  auto& heap = classes_[body_class].heap;
  while (!member_valid(body_class, heap.front())) {
    std::pop_heap(heap.begin(), heap.end(), std::greater<Member>());
    heap.pop_back();
  }
  return heap.front().row;
}

void DuplicateMerger::queue_class(uint32_t body_class) {
  BodyClass& k = classes_[body_class];
  if (k.live < 2) return;
  const uint32_t min_row = class_min(body_class);
  if (k.queued_min == min_row) return;
  k.queued_min = min_row;
  queue_.push(Candidate{min_row, body_class});
}

DuplicateMerger::Probe DuplicateMerger::probe_for(uint32_t row) {
  const uint64_t hash = row_hash_[row];
  const uint32_t fragment = static_cast<uint32_t>(hash >> 32);
  for (size_t i = hash & entry_mask_;; i = (i + 1) & entry_mask_) {
    const uint64_t entry = entries_[i];
    if (entry == kEmptyEntry) return Probe{i, kNone};
    // The upper half of the hash is kept in the entry, and identical texts
    // share a place in the probe run; the exact comparison decides.
    if (static_cast<uint32_t>(entry >> 32) != fragment) continue;
    const uint32_t other = entry_representative(entry);
    if (same_text(row, other)) return Probe{i, other};
    // Otherwise a true collision: look further.
  }
}

std::optional<DuplicateMerger::Probe> DuplicateMerger::add_unless_identical(uint32_t row) {
  make_room_for_entry();
  const Probe probe = probe_for(row);
  if (probe.identical_row != kNone) return probe;
  entries_[probe.position] = ((row_hash_[row] >> 32) << 32) | row;
  ++entry_count_;
  row_class_[row] = kNone;
  return std::nullopt;
}

void DuplicateMerger::insert_row(uint32_t row) {
  const std::optional<Probe> found = add_unless_identical(row);
  if (!found) return;
  const Probe& probe = *found;
  const uint64_t entry = entries_[probe.position];
  uint32_t body_class;
  if (static_cast<uint32_t>(entry) & kClassTag) {
    body_class = static_cast<uint32_t>(entry) & ~kClassTag;
  } else {
    const uint32_t other = probe.identical_row;
    body_class = static_cast<uint32_t>(classes_.size());
    classes_.emplace_back();
    classes_.back().hash = row_hash_[row];
    classes_.back().heap.push_back(Member{other, row_stamp_[other]});
    classes_.back().live = 1;
    row_class_[other] = body_class;
    entries_[probe.position] = (entry & 0xFFFFFFFF00000000ULL) | (body_class | kClassTag);
  }
  BodyClass& k = classes_[body_class];
  k.heap.push_back(Member{row, row_stamp_[row]});
  std::push_heap(k.heap.begin(), k.heap.end(), std::greater<Member>());
  ++k.live;
  row_class_[row] = body_class;
  queue_class(body_class);
}

void DuplicateMerger::remove_row(uint32_t row) {
  const uint32_t body_class = row_class_[row];
  if (body_class == kNone) {
    erase_entry(find_entry(row, row_hash_[row]));
    return;
  }
  BodyClass& k = classes_[body_class];
  --k.live;
  ++row_stamp_[row];
  row_class_[row] = kNone;
  if (k.live == 0) {
    erase_entry(find_entry(body_class | kClassTag, k.hash));
  } else {
    queue_class(body_class);
  }
}

}  // namespace p21dedup::merging
