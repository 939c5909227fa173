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
#include "merge/merge_duplicates.h"

#include <algorithm>
#include <cstring>
#include <queue>
#include <random>
#include <unordered_map>

#include "merge/hashing.h"
#include "merge/id_index.h"
#include "merge/references.h"
#include "platform/memory.h"

namespace p21dedup {
namespace {

constexpr uint32_t kNone = UINT32_MAX;
constexpr uint32_t kExcluded = UINT32_MAX - 1;  // removed, or holds a keyword: never compared
constexpr uint32_t kPending = UINT32_MAX - 2;   // waits to be put into the table
constexpr uint32_t kClassTag = 0x80000000u;
constexpr uint64_t kEmptyEntry = UINT64_MAX;

// Both keywords hold an underscore, and bodies hold few: look around each.
bool holds_keyword(std::string_view body) {
  const char* const begin = body.data();
  const char* const end = begin + body.size();
  for (const char* p = begin; (p = static_cast<const char*>(std::memchr(p, '_', static_cast<size_t>(end - p))));
       ++p) {
    const std::string_view before(begin, static_cast<size_t>(p - begin));
    const std::string_view after(p + 1, static_cast<size_t>(end - p - 1));
    if (before.size() >= 7 && before.substr(before.size() - 7) == "PRODUCT" && after.substr(0, 10) == "DEFINITION")
      return true;
    if (before.size() >= 5 && before.substr(before.size() - 5) == "SHAPE" && after.substr(0, 14) == "REPRESENTATION")
      return true;
  }
  return false;
}

uint64_t random_seed() {
  try {
    std::random_device device;
    return (uint64_t{device()} << 32) ^ device();
  } catch (...) {
    return reinterpret_cast<uintptr_t>(&random_seed) ^ 0x5bd1e9955bd1e995ULL;
  }
}

struct Member {
  uint32_t row;
  uint32_t stamp;
  bool operator>(const Member& other) const { return row > other.row; }
};

// Rows whose current bodies are identical.
struct BodyClass {
  uint64_t hash;
  uint32_t live = 0;
  uint32_t queued_min = kNone;  // the smallest row under which the class waits in the queue
  std::vector<Member> heap;     // a min-heap by row; entries of rows that left are skipped lazily
};

// A reference that merging may rewrite, and where its text stands in the
// body as parsing left it.
struct Slot {
  int32_t value;
  uint32_t row;
  uint32_t next;   // the next slot that names the same id
  uint32_t begin;  // offset of the "#" in the body
  uint32_t length : 31;
  uint32_t noncanonical : 1;  // still written as in the input, and not as "#" and the value
};

struct Candidate {
  uint32_t min_row;
  uint32_t body_class;
  bool operator>(const Candidate& other) const { return min_row > other.min_row; }
};

class DuplicateMerger {
 public:
  DuplicateMerger(EntityTable& table, uint64_t hash_mask, size_t reference_bound);
  void merge_all();
  void store_rewritten_bodies();

 private:
  struct Pair {
    uint32_t kept, dropped;
  };

  // Building.
  void index_row(uint32_t row);
  uint64_t slot_term(uint32_t position, uint64_t text_id) const;
  uint64_t slot_text_id(uint32_t slot) const;

  // Merging when every live row has an id of its own.
  void merge_in_any_order();
  void insert_or_merge(uint32_t row);

  // The cycle, when ids repeat.
  std::optional<Pair> find_duplicate_pair();
  void rewrite_references(int32_t dup_id, int32_t keep_id);
  void rewrite_slot(uint32_t slot, int32_t value);

  // Classes.
  struct Probe {
    size_t position;         // of the entry found, or of the empty place where one belongs
    uint32_t identical_row;  // a row whose body is identical, or kNone
  };
  Probe probe_for(uint32_t row);
  void add_entry(size_t position, uint32_t row);
  void insert_row(uint32_t row);
  void remove_row(uint32_t row);
  uint32_t class_min(uint32_t body_class);
  void queue_class(uint32_t body_class);
  bool member_valid(uint32_t body_class, const Member& member) const;

  // The hash table from body hash to a single row or a class.
  uint64_t entry_hash(uint64_t entry) const;
  uint32_t entry_representative(uint64_t entry);
  size_t find_entry(uint64_t reference_value, uint64_t hash) const;
  void erase_entry(size_t position);
  void make_room_for_entry();

  // Texts.
  std::string_view current_text(uint32_t row, std::string& scratch) const;
  void append_current_text(uint32_t row, std::string& out) const;
  bool same_text(uint32_t a, uint32_t b);

  EntityTable& table_;
  uint64_t hash_mask_;
  uint64_t seed_;
  IdIndex id_index_;
  // The bodies as parsing left them; rewritten texts are built from them.
  const std::vector<std::string_view>& original_bodies_;

  std::vector<uint64_t> row_hash_;
  bool unique_ids_ = false;
  std::vector<uint32_t> row_class_;  // kNone: alone in the table; kExcluded; kPending; or its class
  std::vector<uint32_t> row_stamp_;
  std::vector<uint32_t> first_slot_;
  std::vector<uint8_t> row_rewritten_;
  std::vector<uint32_t> touched_rows_;
  std::vector<uint32_t> reinsert_;

  std::vector<Slot> slots_;
  std::vector<uint32_t> list_head_;  // per id key: its canonical slots
  // The rare references written with leading zeros or as "#-0": kept apart,
  // since even a merge that keeps the same id rewrites them.
  std::unordered_map<uint32_t, std::vector<uint32_t>> noncanonical_slots_;
  std::unordered_map<uint32_t, uint64_t> noncanonical_text_id_;

  std::vector<BodyClass> classes_;
  std::vector<uint64_t> entries_;  // (hash >> 32) << 32 | row, or | class with kClassTag
  size_t entry_mask_ = 0;
  size_t entry_count_ = 0;
  std::priority_queue<Candidate, std::vector<Candidate>, std::greater<Candidate>> queue_;

  std::string scratch_a_, scratch_b_;
};

DuplicateMerger::DuplicateMerger(EntityTable& table, uint64_t hash_mask, size_t reference_bound)
    : table_(table), hash_mask_(hash_mask), seed_(random_seed()), id_index_(table.ids), original_bodies_(table.bodies) {
  const size_t rows = table.ids.size();
  reserve_large(row_hash_, rows);
  row_hash_.assign(rows, 0);
  row_class_.assign(rows, kExcluded);
  row_rewritten_.assign(rows, 0);
  reserve_large(first_slot_, rows + 1);
  list_head_.assign(id_index_.size(), kNone);

  // Room for 70 per cent of the rows at first: in files as exporters write
  // them a third to a half of the rows are duplicates, and the table holds
  // only the others.
  size_t capacity = 16;
  while (capacity < rows) capacity *= 2;
  reserve_large(entries_, capacity);
  entries_.assign(capacity, kEmptyEntry);
  entry_mask_ = capacity - 1;

  // Every slot begins with a "#": their count bounds the slots, so the
  // slot array is allocated once and never copied as it fills.
  reserve_large(slots_, reference_bound);
  for (uint32_t row = 0; row < rows; ++row) index_row(row);
  first_slot_.push_back(static_cast<uint32_t>(slots_.size()));
  const size_t live = rows - static_cast<size_t>(std::count(table.ids.begin(), table.ids.end(), kRemovedId));
  unique_ids_ = id_index_.size() == live;
  if (unique_ids_) return;
  row_stamp_.assign(rows, 0);
  for (uint32_t row = 0; row < rows; ++row) {
    if (row_class_[row] == kPending) insert_row(row);
  }
}

uint64_t DuplicateMerger::slot_term(uint32_t position, uint64_t text_id) const {
  return mix_word(text_id ^ seed_ ^ (uint64_t{position + 1} * 0x9E3779B97F4A7C15ULL));
}

uint64_t DuplicateMerger::slot_text_id(uint32_t slot) const {
  if (!slots_[slot].noncanonical) return static_cast<uint32_t>(slots_[slot].value);
  return noncanonical_text_id_.at(slot);
}

void DuplicateMerger::index_row(uint32_t row) {
  first_slot_.push_back(static_cast<uint32_t>(slots_.size()));
  if (table_.ids[row] == kRemovedId) return;
  const std::string_view body = original_bodies_[row];

  // The hash is a sum of terms, one for each stretch of literal text and one
  // for each slot, each mixed with its place, so that a rewritten slot
  // changes one term only.
  uint64_t terms = 0;
  size_t literal_from = 0;
  uint32_t position = 0;
  for (auto ref = next_reference(body, 0); ref; ref = next_reference(body, ref->end)) {
    const uint32_t key = id_index_.key(ref->value);
    if (key == IdIndex::kUntracked) continue;
    const uint32_t slot = static_cast<uint32_t>(slots_.size());
    slots_.push_back(Slot{ref->value, row, kNone, static_cast<uint32_t>(ref->begin),
                          static_cast<uint32_t>(ref->end - ref->begin), ref->canonical ? 0u : 1u});
    if (ref->canonical) {
      slots_[slot].next = list_head_[key];
      list_head_[key] = slot;
    } else {
      noncanonical_slots_[key].push_back(slot);
      const std::string_view text = body.substr(ref->begin, ref->end - ref->begin);
      noncanonical_text_id_[slot] = hash_bytes(text.data(), text.size(), seed_) | (uint64_t{1} << 63);
    }
    terms += hash_bytes(body.data() + literal_from, ref->begin - literal_from, seed_ + position);
    literal_from = ref->end;
    terms += slot_term(position++, slot_text_id(slot));
  }
  if (holds_keyword(body)) return;  // rewritten, never compared
  terms += hash_bytes(body.data() + literal_from, body.size() - literal_from, seed_ + position);
  row_hash_[row] = terms & hash_mask_;
  row_class_[row] = kPending;
}

// --- the hash table -------------------------------------------------------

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
  return table_.ids[member.row] != kRemovedId && row_class_[member.row] == body_class &&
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

void DuplicateMerger::add_entry(size_t position, uint32_t row) {
  entries_[position] = ((row_hash_[row] >> 32) << 32) | row;
  ++entry_count_;
  row_class_[row] = kNone;
}

void DuplicateMerger::insert_row(uint32_t row) {
  make_room_for_entry();
  const Probe probe = probe_for(row);
  if (probe.identical_row == kNone) {
    add_entry(probe.position, row);
    return;
  }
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

// --- the cycle ------------------------------------------------------------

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
    if (row + kAhead < rows) __builtin_prefetch(&entries_[row_hash_[row + kAhead] & entry_mask_]);
    if (row_class_[row] != kPending) continue;
    insert_or_merge(row);
    while (!reinsert_.empty()) {
      const uint32_t next = reinsert_.back();
      reinsert_.pop_back();
      if (row_class_[next] == kPending && table_.ids[next] != kRemovedId) insert_or_merge(next);
    }
  }
}

void DuplicateMerger::insert_or_merge(uint32_t row) {
  make_room_for_entry();
  const Probe probe = probe_for(row);
  if (probe.identical_row == kNone) {
    add_entry(probe.position, row);
    return;
  }
  const uint32_t other = probe.identical_row;
  uint32_t kept = other, dropped = row;
  if (row < other) {
    entries_[probe.position] = (entries_[probe.position] & 0xFFFFFFFF00000000ULL) | row;
    row_class_[row] = kNone;
    kept = row;
    dropped = other;
  }
  const int32_t keep_id = table_.ids[kept];
  const int32_t dup_id = table_.ids[dropped];
  table_.ids[dropped] = kRemovedId;
  row_class_[dropped] = kExcluded;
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
    table_.ids[pair->dropped] = kRemovedId;
    const uint32_t body_class = row_class_[pair->dropped];
    --classes_[body_class].live;
    queue_class(body_class);
    rewrite_references(dup_id, keep_id);
  }
}

void DuplicateMerger::rewrite_slot(uint32_t slot, int32_t value) {
  const uint32_t row = slots_[slot].row;
  if (unique_ids_) {
    row_rewritten_[row] = 1;
    if (row_class_[row] == kNone) {
      erase_entry(find_entry(row, row_hash_[row]));
      row_class_[row] = kPending;
      reinsert_.push_back(row);
    }
  } else if (!(row_rewritten_[row] & 2)) {
    row_rewritten_[row] = 3;  // rewritten, and touched in this cycle
    touched_rows_.push_back(row);
    if (row_class_[row] != kExcluded) remove_row(row);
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
    if (table_.ids[slots_[slot].row] == kRemovedId) return;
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
  for (const uint32_t row : touched_rows_) {
    row_rewritten_[row] = 1;
    if (row_class_[row] != kExcluded && table_.ids[row] != kRemovedId) insert_row(row);
  }
  touched_rows_.clear();
}

// --- texts ----------------------------------------------------------------

void DuplicateMerger::append_current_text(uint32_t row, std::string& out) const {
  const std::string_view body = original_bodies_[row];
  size_t literal_from = 0;
  for (uint32_t slot = first_slot_[row]; slot < first_slot_[row + 1]; ++slot) {
    const Slot& s = slots_[slot];
    out.append(body.substr(literal_from, s.begin - literal_from));
    if (s.noncanonical) {
      out.append(body.substr(s.begin, s.length));
    } else {
      append_reference(out, s.value);
    }
    literal_from = s.begin + s.length;
  }
  out.append(body.substr(literal_from));
}

std::string_view DuplicateMerger::current_text(uint32_t row, std::string& scratch) const {
  if (!row_rewritten_[row]) return original_bodies_[row];
  scratch.clear();
  append_current_text(row, scratch);
  return scratch;
}

// Compares the current texts piece by piece: the literal text between
// slots, then the texts of the slots, without building either text.
bool DuplicateMerger::same_text(uint32_t a, uint32_t b) {
  if (!row_rewritten_[a] && !row_rewritten_[b]) return original_bodies_[a] == original_bodies_[b];
  const uint32_t a_slots = first_slot_[a + 1] - first_slot_[a];
  if (a_slots != first_slot_[b + 1] - first_slot_[b]) {
    return current_text(a, scratch_a_) == current_text(b, scratch_b_);
  }
  const std::string_view a_body = original_bodies_[a], b_body = original_bodies_[b];
  size_t a_from = 0, b_from = 0;
  for (uint32_t k = 0; k < a_slots; ++k) {
    const Slot& x = slots_[first_slot_[a] + k];
    const Slot& y = slots_[first_slot_[b] + k];
    if (a_body.substr(a_from, x.begin - a_from) != b_body.substr(b_from, y.begin - b_from)) return false;
    if (x.noncanonical || y.noncanonical) {
      // Texts of different kinds can never be equal: a plain form is the
      // only way to write its value plainly.
      if (!x.noncanonical || !y.noncanonical) return false;
      if (a_body.substr(x.begin, x.length) != b_body.substr(y.begin, y.length)) return false;
    } else if (x.value != y.value) {
      return false;
    }
    a_from = x.begin + x.length;
    b_from = y.begin + y.length;
  }
  return a_body.substr(a_from) == b_body.substr(b_from);
}

void DuplicateMerger::store_rewritten_bodies() {
  // Only the slots are needed from here on: what merging alone used goes
  // first, so that the texts are not built on top of it.
  entries_ = {};
  row_hash_ = {};
  row_class_ = {};
  row_stamp_ = {};
  list_head_ = {};
  classes_ = {};
  std::string& store = table_.rewritten_bodies;
  size_t estimate = 64;
  for (uint32_t row = 0; row < row_rewritten_.size(); ++row) {
    if (row_rewritten_[row] && table_.ids[row] != kRemovedId) {
      estimate += original_bodies_[row].size() + 12 * (first_slot_[row + 1] - first_slot_[row]);
    }
  }
  reserve_large(store, estimate);
  std::vector<std::pair<uint32_t, size_t>> starts;
  for (uint32_t row = 0; row < row_rewritten_.size(); ++row) {
    if (!row_rewritten_[row] || table_.ids[row] == kRemovedId) continue;
    starts.emplace_back(row, store.size());
    append_current_text(row, store);
  }
  // Views are taken only now that the store has stopped growing, and the
  // bodies replaced only now that no text is built from them any more.
  for (size_t i = 0; i < starts.size(); ++i) {
    const size_t end = i + 1 < starts.size() ? starts[i + 1].second : store.size();
    table_.bodies[starts[i].first] = std::string_view(store).substr(starts[i].second, end - starts[i].second);
  }
}

size_t count_hashes(std::string_view body) {
  size_t count = 0;
  for (const char* p = body.data(), *end = p + body.size();
       (p = static_cast<const char*>(std::memchr(p, '#', static_cast<size_t>(end - p)))); ++p) {
    ++count;
  }
  return count;
}

}  // namespace

void merge_duplicates(EntityTable& table) { merge_duplicates_with_hash_bits(table, 64); }

void merge_duplicates_with_hash_bits(EntityTable& table, int hash_bits) {
  // Row numbers, slot numbers and offsets inside bodies are held in 31 or
  // 32 bits. A table beyond that (two thousand million rows, a body of
  // 2 GiB, four thousand million references) is written unmerged: larger,
  // but whole.
  if (table.ids.size() >= kClassTag) return;
  size_t reference_bound = 0;
  for (size_t row = 0; row < table.ids.size(); ++row) {
    const std::string_view body = table.bodies[row];
    if (body.size() >= (size_t{1} << 31)) return;
    if (table.ids[row] != kRemovedId) reference_bound += count_hashes(body);
  }
  if (reference_bound >= kExcluded) return;
  const uint64_t mask = hash_bits >= 64 ? UINT64_MAX : (uint64_t{1} << hash_bits) - 1;
  DuplicateMerger merger(table, mask, reference_bound);
  merger.merge_all();
  merger.store_rewritten_bodies();
}

}  // namespace p21dedup
