// The state of one merge: the rows, the references a merge may rewrite
// ("slots"), an index from each id to the slots that name it, and a table
// of bodies by hash. Shared by the files of the merge; nothing outside
// src/merge uses it.
#ifndef P21DEDUP_DUPLICATE_MERGER_H
#define P21DEDUP_DUPLICATE_MERGER_H

#include <cstdint>
#include <optional>
#include <queue>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "exchange_file/exchange_file.h"
#include "merge/body_table.h"
#include "merge/id_index.h"
#include "merge/trailer_references.h"

namespace p21dedup::merging {

// No row, no slot, no class: the end of a list, an empty mark.
inline constexpr uint32_t kNone = UINT32_MAX;

// What row_class_ holds for a row in no class.
inline constexpr uint32_t kAloneInTable = UINT32_MAX;        // in the table of bodies on its own
inline constexpr uint32_t kNeverCompared = UINT32_MAX - 1;   // removed, or holds a keyword
inline constexpr uint32_t kWaitingForTable = UINT32_MAX - 2;  // to be put into the table

// A reference in the table of bodies is a row, or a class with this bit set.
inline constexpr uint32_t kClassBit = 0x80000000u;
inline bool is_class(uint32_t reference) { return (reference & kClassBit) != 0; }
inline uint32_t class_index(uint32_t reference) { return reference & ~kClassBit; }
inline uint32_t class_reference(uint32_t index) { return index | kClassBit; }

// The limits these encodings set: rows are numbered below the class bit,
// slot numbers stay clear of the marks above.
inline constexpr size_t kRowLimit = kClassBit;
inline constexpr size_t kSlotLimit = kWaitingForTable;

// Bits of row_rewritten_.
inline constexpr uint8_t kRewritten = 1;         // a merge changed the row's text
inline constexpr uint8_t kTouchedThisCycle = 2;  // and it did so in the cycle under way (ids that repeat)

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
  uint32_t next;   // the next slot that names the same id (while the rows are read: the id's key)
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
  // `part_bounds`: for each part of the rows, in order, a bound on the
  // references in it; the parts are read on a thread each.
  DuplicateMerger(EntityTable& table, uint64_t hash_mask, const std::vector<size_t>& part_bounds);
  void merge_all();
  void store_rewritten_bodies();

 private:
  struct Pair {
    uint32_t kept, dropped;
  };

  // Building.
  void index_rows(const std::vector<size_t>& part_bounds);
  size_t index_row(uint32_t row, size_t next);
  uint64_t noncanonical_text_id(std::string_view text) const;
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
  // The entry of an identical body, or the empty place where the row's
  // entry belongs.
  BodyTable::Place probe_for(uint32_t row);
  // Puts the row into the table on its own, unless a row with an identical
  // body is there: then says where that row's entry is, and adds nothing.
  std::optional<BodyTable::Place> add_unless_identical(uint32_t row);
  void insert_row(uint32_t row);
  void remove_row(uint32_t row);
  uint32_t class_min(uint32_t body_class);
  void queue_class(uint32_t body_class);
  bool member_valid(uint32_t body_class, const Member& member) const;

  // The table of bodies: a single row or a class for each body.
  uint64_t reference_hash(uint32_t reference) const;
  uint32_t reference_row(uint32_t reference);  // the row, or the class's smallest row
  void erase_from_table(uint32_t reference, uint64_t hash);

  // Texts.
  void append_current_text(uint32_t row, std::string& out) const;
  bool rewrite_in_place(uint32_t row);
  bool same_text(uint32_t a, uint32_t b);

  EntityTable& table_;
  uint64_t hash_mask_;
  uint64_t seed_;
  IdIndex id_index_;
  TrailerReferences trailer_;
  // The bodies as parsing left them; rewritten texts are built from them.
  const std::vector<std::string_view>& original_bodies_;

  std::vector<uint64_t> row_hash_;
  bool unique_ids_ = false;
  std::vector<uint32_t> row_class_;  // its class, or kAloneInTable, kNeverCompared, kWaitingForTable

  std::vector<uint32_t> row_stamp_;
  std::vector<uint32_t> first_slot_;
  std::vector<uint8_t> row_rewritten_;  // kRewritten, kTouchedThisCycle
  std::vector<uint32_t> touched_rows_;
  std::vector<uint32_t> reinsert_;

  std::vector<Slot> slots_;
  std::vector<uint32_t> list_head_;  // per id key: its canonical slots
  // The rare references written with leading zeros or as "#-0": kept apart,
  // since even a merge that keeps the same id rewrites them.
  std::unordered_map<uint32_t, std::vector<uint32_t>> noncanonical_slots_;
  std::unordered_map<uint32_t, uint64_t> noncanonical_text_id_;

  std::vector<BodyClass> classes_;
  BodyTable bodies_;
  std::priority_queue<Candidate, std::vector<Candidate>, std::greater<Candidate>> queue_;
};

}  // namespace p21dedup::merging

#endif
