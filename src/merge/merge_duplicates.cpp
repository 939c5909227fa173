// Merging, cycle by cycle: the pair merged in each cycle is the two smallest
// live rows of the class of identical live bodies (keyword bodies left out)
// whose smallest row is the smallest of all such classes. That is the pair
// a scan from row 0 for the first row with a later identical row finds.
//
// Instead of scanning, the classes are kept up to date: bodies are indexed
// by a hash of their text, each class keeps its rows in a heap, and a queue
// holds the classes with two rows or more by their smallest row. A body is
// seen as fixed literal text plus the references that merging may rewrite
// ("slots"); an index from each id to the slots that name it finds the
// bodies a merge changes, and the hash is a sum over positions, so a
// rewritten slot updates it at once. A merge therefore costs a few heap
// operations plus the slots it rewrites, however many rows there are.
// When every id is unique the order of the merges does not matter, and the
// rows simply go through the table once (merge_in_any_order).
//
// This file holds the merging itself; merge_state.cpp builds the state and
// the texts, body_table.cpp the table of bodies by hash.
#include "merge/merge_duplicates.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "merge/duplicate_merger.h"
#include "platform/parallel.h"

namespace p21dedup {
namespace merging {

std::optional<DuplicateMerger::Pair> DuplicateMerger::find_duplicate_pair() {
  while (!queue_.empty()) {
    const Candidate candidate = queue_.top();
    queue_.pop();
    BodyClass& k = classes_[candidate.body_class];
    if (k.queued_min != candidate.min_row) continue;  // superseded by a later entry
    k.queued_min = kNone;
    if (k.live < 2) continue;
    const uint32_t kept = class_min(candidate.body_class);
    if (kept != candidate.min_row) {
      queue_class(candidate.body_class);
      continue;
    }
    auto& heap = k.heap;
    const Member first = heap.front();
    std::pop_heap(heap.begin(), heap.end(), std::greater<Member>());
    heap.pop_back();
    const uint32_t dropped = class_min(candidate.body_class);
    heap.push_back(first);
    std::push_heap(heap.begin(), heap.end(), std::greater<Member>());
    return Pair{kept, dropped};
  }
  return std::nullopt;
}

// With every id unique, the outcome does not depend on the order of the
// merges: two rows that are identical stay identical whatever else is
// rewritten, so every order of merging ends with the same groups of rows,
// each kept as its smallest row, and the texts of the kept rows follow from
// the groups alone (a reference is rewritten exactly when the row it names
// was dropped). So rows go into the table one by one, each merging at once
// with an identical row already there, and a merge puts the rows it
// rewrites back into the queue. No class ever holds two rows.
void DuplicateMerger::merge_in_any_order() {
  const uint32_t rows = static_cast<uint32_t>(row_class_.size());
  constexpr uint32_t kAhead = 16;  // rows whose table places are fetched early
  for (uint32_t row = 0; row < rows; ++row) {
    if (row + kAhead < rows) bodies_.prefetch(row_hash_[row + kAhead]);
    if (row_class_[row] != kWaitingForTable) continue;
    insert_or_merge(row);
    while (!reinsert_.empty()) {
      const uint32_t next = reinsert_.back();
      reinsert_.pop_back();
      if (row_class_[next] == kWaitingForTable && !table_.removed[next]) insert_or_merge(next);
    }
  }
}

void DuplicateMerger::insert_or_merge(uint32_t row) {
  const std::optional<BodyTable::Place> probe = add_unless_identical(row);
  if (!probe) return;
  const uint32_t other = probe->reference;  // every entry is a row on this path
  uint32_t kept = other, dropped = row;
  if (row < other) {
    bodies_.replace_at(probe->position, row);
    row_class_[row] = kAloneInTable;
    kept = row;
    dropped = other;
  }
  const int32_t keep_id = table_.ids[kept];
  const int32_t dup_id = table_.ids[dropped];
  table_.removed[dropped] = 1;
  row_class_[dropped] = kNeverCompared;
  rewrite_references(dup_id, keep_id);
}

void DuplicateMerger::merge_all() {
  if (unique_ids_) {
    merge_in_any_order();
    return;
  }
  while (const std::optional<Pair> pair = find_duplicate_pair()) {
    const int32_t keep_id = table_.ids[pair->kept];
    const int32_t dup_id = table_.ids[pair->dropped];
    table_.removed[pair->dropped] = 1;
    const uint32_t body_class = row_class_[pair->dropped];
    --classes_[body_class].live;
    queue_class(body_class);
    rewrite_references(dup_id, keep_id);
  }
}

void DuplicateMerger::rewrite_slot(uint32_t slot, int32_t value) {
  const uint32_t row = slots_[slot].row;
  if (unique_ids_) {
    row_rewritten_[row] = kRewritten;
    if (row_class_[row] == kAloneInTable) {
      erase_from_table(row, row_hash_[row]);
      row_class_[row] = kWaitingForTable;
      reinsert_.push_back(row);
    }
  } else if (!(row_rewritten_[row] & kTouchedThisCycle)) {
    row_rewritten_[row] = kRewritten | kTouchedThisCycle;
    touched_rows_.push_back(row);
    if (row_class_[row] != kNeverCompared) remove_row(row);
  }
  const uint32_t position = slot - first_slot_[row];
  const uint64_t old_term = slot_term(position, slot_text_id(slot));
  slots_[slot].value = value;
  slots_[slot].noncanonical = 0;
  const uint64_t new_term = slot_term(position, static_cast<uint32_t>(value));
  row_hash_[row] = (row_hash_[row] - old_term + new_term) & hash_mask_;
}

void DuplicateMerger::rewrite_references(int32_t dup_id, int32_t keep_id) {
  const uint32_t dup_key = id_index_.key(dup_id);
  const uint32_t keep_key = id_index_.key(keep_id);
  // Slots of removed rows are dropped from the lists on the way: their
  // bodies are never written or compared again.
  const auto move_to_keep = [&](uint32_t slot) {
    if (table_.removed[slots_[slot].row]) return;
    rewrite_slot(slot, keep_id);
    slots_[slot].next = list_head_[keep_key];
    list_head_[keep_key] = slot;
  };
  if (dup_id != keep_id) {
    uint32_t slot = list_head_[dup_key];
    list_head_[dup_key] = kNone;
    while (slot != kNone) {
      const uint32_t next = slots_[slot].next;
      move_to_keep(slot);
      slot = next;
    }
  }
  // Written with leading zeros or as "#-0", a reference is rewritten even
  // when the kept id is the dropped one: its text becomes the plain form.
  const auto odd = noncanonical_slots_.find(dup_key);
  if (odd != noncanonical_slots_.end()) {
    const std::vector<uint32_t> slots = std::move(odd->second);
    noncanonical_slots_.erase(odd);
    for (const uint32_t slot : slots) {
      move_to_keep(slot);
      noncanonical_text_id_.erase(slot);
    }
  }
  trailer_.rewrite(dup_key, keep_key, keep_id);
  for (const uint32_t row : touched_rows_) {
    row_rewritten_[row] = kRewritten;
    if (row_class_[row] != kNeverCompared && !table_.removed[row]) insert_row(row);
  }
  touched_rows_.clear();
}

}  // namespace merging

namespace {

size_t count_hashes(std::string_view body) {
  size_t count = 0;
  for (const char *p = body.data(), *end = p + body.size();
       (p = static_cast<const char*>(std::memchr(p, '#', static_cast<size_t>(end - p)))); ++p) {
    ++count;
  }
  return count;
}

}  // namespace

void merge_duplicates(EntityTable& table, unsigned threads) { merge_duplicates_with_hash_bits(table, 64, threads); }

void merge_duplicates_with_hash_bits(EntityTable& table, int hash_bits, unsigned threads) {
  // Row numbers, slot numbers and offsets inside bodies are held in 31 or
  // 32 bits. A table beyond that (two thousand million rows, a body of
  // 2 GiB, four thousand million references) is written unmerged: larger,
  // but whole.
  const size_t rows = table.ids.size();
  if (rows >= merging::kRowLimit) return;
  constexpr size_t kRowsPerThread = 16384;
  const unsigned parts = static_cast<unsigned>(std::min<size_t>(std::max(1u, threads), rows / kRowsPerThread + 1));
  std::vector<size_t> part_bounds(parts, 0);
  std::vector<uint8_t> too_long(parts, 0);
  for_each_part(rows, parts, [&](size_t begin, size_t end, unsigned part) {
    for (size_t row = begin; row < end; ++row) {
      const std::string_view body = table.bodies[row];
      if (body.size() >= (size_t{1} << 31)) too_long[part] = 1;
      if (!table.removed[row]) part_bounds[part] += count_hashes(body);
    }
  });
  size_t reference_bound = 0;
  for (unsigned part = 0; part < parts; ++part) {
    if (too_long[part]) return;
    reference_bound += part_bounds[part];
  }
  if (reference_bound >= merging::kSlotLimit) return;
  const uint64_t mask = hash_bits >= 64 ? UINT64_MAX : (uint64_t{1} << hash_bits) - 1;
  merging::DuplicateMerger merger(table, mask, part_bounds);
  merger.merge_all();
  merger.store_rewritten_bodies();
}

}  // namespace p21dedup
