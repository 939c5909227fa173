// Merging when ids repeat, cycle by cycle: the pair merged in each cycle is
// the two smallest live rows of the class of identical live bodies (keyword
// bodies left out) whose smallest row is the smallest of all such classes.
// That is the pair a scan from row 0 for the first row with a later
// identical row finds.
//
// Instead of scanning, the classes are kept up to date: bodies are found
// by their hash in a table whose entries are a single row or a class of
// rows, each class keeps its rows in a heap, and a queue holds the classes
// with two rows or more by their smallest row. A merge therefore costs a
// few heap operations plus the occurrences it rewrites, however many rows there
// are.
#include <algorithm>
#include <functional>
#include <optional>
#include <queue>
#include <vector>

#include "merge/body_table.h"
#include "merge/packed_fields.h"
#include "merge/strategies.h"

namespace p21dedup::merging {
namespace {

// A reference in the table of bodies is a row, or a class with this bit set.

// What row_class_ holds for a row in no class.
constexpr uint32_t kAloneInTable = UINT32_MAX;         // in the table of bodies on its own
constexpr uint32_t kNeverCompared = UINT32_MAX - 1;    // removed, or holds a keyword
constexpr uint32_t kWaitingForTable = UINT32_MAX - 2;  // to be put into the table

struct Member {
  uint32_t row;
  uint32_t stamp;  // the row's stamp when it joined; a later stamp means it left
  bool operator>(const Member& other) const { return row > other.row; }
};

// Rows whose current bodies are identical.
struct BodyClass {
  uint32_t hash;
  uint32_t live = 0;
  uint32_t queued_min = kNone;  // the smallest row under which the class waits in the queue
  std::vector<Member> heap;     // a min-heap by row; entries of rows that left are skipped lazily
};

struct Candidate {
  uint32_t min_row;
  uint32_t body_class;
  bool operator>(const Candidate& other) const { return min_row > other.min_row; }
};

class CycleMerger {
 public:
  explicit CycleMerger(RowTexts& texts)
      : texts_(texts),
        bodies_(texts.rows()),
        row_class_(texts.rows()),
        row_stamp_(texts.rows(), 0),
        touched_(texts.rows(), 0) {
    for (uint32_t row = 0; row < texts.rows(); ++row) {
      row_class_[row] = texts.can_merge(row) ? kWaitingForTable : kNeverCompared;
    }
    for (uint32_t row = 0; row < texts.rows(); ++row) {
      if (row_class_[row] == kWaitingForTable) insert_row(row);
    }
  }

  void run() {
    while (const std::optional<Pair> pair = find_duplicate_pair()) {
      const int32_t keep_id = texts_.id(pair->kept);
      const int32_t dup_id = texts_.id(pair->dropped);
      texts_.drop(pair->dropped, pair->kept);
      const uint32_t body_class = row_class_[pair->dropped];
      --classes_[body_class].live;
      queue_class(body_class);
      // Rows whose text changes leave their classes while it changes and
      // come back, in the order they were first changed, once it is done.
      texts_.rewrite_references(dup_id, keep_id, [&](uint32_t changed) {
        if (touched_[changed]) return;
        touched_[changed] = 1;
        touched_rows_.push_back(changed);
        if (row_class_[changed] != kNeverCompared) remove_row(changed);
      });
      for (const uint32_t row : touched_rows_) {
        touched_[row] = 0;
        if (row_class_[row] != kNeverCompared && !texts_.removed(row)) insert_row(row);
      }
      touched_rows_.clear();
    }
  }

 private:
  struct Pair {
    uint32_t kept, dropped;
  };

  std::optional<Pair> find_duplicate_pair();
  void insert_row(uint32_t row);
  void remove_row(uint32_t row);
  uint32_t class_min(uint32_t body_class);
  void queue_class(uint32_t body_class);
  bool member_valid(uint32_t body_class, const Member& member) const {
    return !texts_.removed(member.row) && row_class_[member.row] == body_class &&
           row_stamp_[member.row] == member.stamp;
  }
  // The row, or the class's smallest row.
  uint32_t reference_row(uint32_t reference) {
    const RowOrClass held = RowOrClass::from_bits(reference);
    return held.is_class() ? class_min(held.index()) : held.index();
  }
  void erase_from_table(uint32_t reference, uint32_t hash) { bodies_.erase_at(bodies_.bucket_of(reference, hash)); }

  RowTexts& texts_;
  BodyTable bodies_;
  std::vector<uint32_t> row_class_;  // its class, or kAloneInTable, kNeverCompared, kWaitingForTable
  std::vector<uint32_t> row_stamp_;
  std::vector<uint8_t> touched_;  // changed in the cycle under way
  std::vector<uint32_t> touched_rows_;
  std::vector<BodyClass> classes_;
  std::priority_queue<Candidate, std::vector<Candidate>, std::greater<Candidate>> queue_;
};

std::optional<CycleMerger::Pair> CycleMerger::find_duplicate_pair() {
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

uint32_t CycleMerger::class_min(uint32_t body_class) {
  auto& heap = classes_[body_class].heap;
  while (!member_valid(body_class, heap.front())) {
    std::pop_heap(heap.begin(), heap.end(), std::greater<Member>());
    heap.pop_back();
  }
  return heap.front().row;
}

void CycleMerger::queue_class(uint32_t body_class) {
  BodyClass& k = classes_[body_class];
  if (k.live < 2) return;
  const uint32_t min_row = class_min(body_class);
  if (k.queued_min == min_row) return;
  k.queued_min = min_row;
  queue_.push(Candidate{min_row, body_class});
}

// Puts the row into the table on its own, or into the class of the
// identical body it finds there (making a class of two of a row alone).
void CycleMerger::insert_row(uint32_t row) {
  bodies_.make_room();
  const uint32_t hash = texts_.hash(row);
  const BodyTable::Bucket bucket =
      bodies_.find(hash, [&](uint32_t reference) { return texts_.same_text(row, reference_row(reference)); });
  if (bucket.reference == BodyTable::kNoReference) {
    bodies_.insert_at(bucket.index, hash, row);
    row_class_[row] = kAloneInTable;
    return;
  }
  uint32_t body_class;
  if (const RowOrClass held = RowOrClass::from_bits(bucket.reference); held.is_class()) {
    body_class = held.index();
  } else {
    const uint32_t other = bucket.reference;
    body_class = static_cast<uint32_t>(classes_.size());
    classes_.emplace_back();
    classes_.back().hash = hash;
    classes_.back().heap.push_back(Member{other, row_stamp_[other]});
    classes_.back().live = 1;
    row_class_[other] = body_class;
    bodies_.replace_at(bucket.index, RowOrClass::of_class(body_class).bits());
  }
  BodyClass& k = classes_[body_class];
  k.heap.push_back(Member{row, row_stamp_[row]});
  std::push_heap(k.heap.begin(), k.heap.end(), std::greater<Member>());
  ++k.live;
  row_class_[row] = body_class;
  queue_class(body_class);
}

void CycleMerger::remove_row(uint32_t row) {
  const uint32_t body_class = row_class_[row];
  if (body_class == kAloneInTable) {
    erase_from_table(row, texts_.hash(row));
    return;
  }
  BodyClass& k = classes_[body_class];
  --k.live;
  ++row_stamp_[row];
  row_class_[row] = kAloneInTable;
  if (k.live == 0) {
    erase_from_table(RowOrClass::of_class(body_class).bits(), k.hash);
  } else {
    queue_class(body_class);
  }
}

}  // namespace

void merge_cycle_by_cycle(RowTexts& texts) { CycleMerger(texts).run(); }

}  // namespace p21dedup::merging
