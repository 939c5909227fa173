// The rows as merging sees them. A body is fixed literal text plus the
// references in it that a merge may rewrite ("slots"); an index from each
// id to the slots that name it finds the bodies a merge changes; each row's
// hash is a sum of terms over the pieces of its text, so that a rewritten
// slot changes one term and the hash is kept current at once. Both ways of
// merging (every id unique, ids that repeat) work on this, each with a
// table of bodies of its own.
#ifndef P21DEDUP_ROW_TEXTS_H
#define P21DEDUP_ROW_TEXTS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "exchange_file/exchange_file.h"
#include "exchange_file/references.h"
#include "merge/id_index.h"
#include "merge/packed_fields.h"
#include "merge/row_hashes.h"
#include "merge/row_marks.h"
#include "merge/slot_index.h"
#include "merge/trailer_references.h"
#include "platform/bytes.h"
#include "platform/memory.h"

namespace p21dedup::merging {

// Slot numbers stay below this, clear of the marks. (Rows are numbered
// below kRowLimit, packed_fields.h.)
inline constexpr size_t kSlotLimit = UINT32_MAX - 2;

// A reference that merging may rewrite. The slots of a row are its
// references in order, leaving out those to ids that no live row has;
// where each one's text stands in the body is kept apart, a byte a slot
// (RowTexts::literal_before_slot_).
struct Slot {
  int32_t value;
  // The next slot that names the same id; while the rows are read, before
  // the lists are linked, the key of the slot's own id.
  uint32_t next_or_key;
  RowAndFlag row_and_odd_form;  // its row, and whether it is still written as in the input, not as "#" and the value
  uint32_t row() const { return row_and_odd_form.row(); }
  bool noncanonical() const { return row_and_odd_form.flag(); }
};
static_assert(sizeof(Slot) == 12, "a slot is three words");

class RowTexts {
 public:
  // `part_bounds`: for each part of the rows, in order, a bound on the
  // references in it; the parts are read on a thread each.
  RowTexts(EntityTable& table, uint64_t hash_mask, const std::vector<size_t>& part_bounds);
  // Gives the table its removal flags back: 1 or 0.
  ~RowTexts();
  RowTexts(const RowTexts&) = delete;
  RowTexts& operator=(const RowTexts&) = delete;

  uint32_t rows() const { return static_cast<uint32_t>(marks_.size()); }
  int32_t id(uint32_t row) const { return table_.ids[row]; }
  bool removed(uint32_t row) const { return marks_.removed(row); }
  // A merge drops the row for `kept`, an earlier row with the same text.
  void drop(uint32_t row, uint32_t kept) {
    marks_.remove(row);
    hashes_.set_kept_for(row, kept);
  }
  // Live when merging began and free of the keywords: a row that can merge.
  bool can_merge(uint32_t row) const { return marks_.can_merge(row); }
  // Every live row has an id of its own.
  bool unique_ids() const { return unique_ids_; }

  // Kept in 32 bits (fewer where tests ask, so that texts collide). Equal
  // hashes are always checked byte for byte.
  uint32_t hash(uint32_t row) const { return hashes_.hash(row); }
  void prefetch_hash(uint32_t row) const { hashes_.prefetch(row); }
  // What comparing a row's text reads, prefetched in two steps: its
  // marks, its entry in the list of bodies and where its slots start; then,
  // once those are there, its body and its slots.
  void prefetch_row(uint32_t row) const {
    bytes::prefetch(marks_.address(row));
    original_bodies_.prefetch(row);
    bytes::prefetch(&first_slot_[row]);
  }
  void prefetch_row_text(uint32_t row) const {
    bytes::prefetch(original_bodies_[row].data());
    bytes::prefetch(slots_.data() + first_slot_[row]);  // the end, for a row without slots
    bytes::prefetch(literal_before_slot_.data() + first_slot_[row]);
  }
  // The current texts compared piece by piece, without building either.
  bool same_text(uint32_t a, uint32_t b) const;

  // Every reference whose value is dup_id, in every live body and after the
  // data section, becomes "#" and keep_id. changing(row) is called before
  // each slot of a row changes (so once or more for each row changed).
  template <class Changing>
  void rewrite_references(int32_t dup_id, int32_t keep_id, Changing&& changing);

  uint32_t slot_count(uint32_t row) const { return first_slot_[row + 1] - first_slot_[row]; }
  // A row's slots are first_slot(row), ..., first_slot(row + 1) - 1.
  uint32_t first_slot(uint32_t row) const { return first_slot_[row]; }
  uint32_t slots() const { return first_slot_[rows()]; }

  // Whether every row is live and the ids rise from row to row; then
  // row_named_by gives the row whose id a slot names.
  bool rows_in_id_order() const { return id_index_.rows_in_id_order(); }
  uint32_t row_named_by(uint32_t slot) const { return id_index_.row_of(slots_[slot].value); }

  // For merging level by level.
  unsigned threads() const { return threads_; }
  uint32_t key(int32_t id) const { return id_index_.key(id); }
  // Every slot that named the key's id as the rows were read now names
  // `id` (nothing changes when that is the key's own id), and naming(row)
  // is called for the row of each. Safe on several threads for distinct
  // keys, while nothing else reads or changes the rows: a slot is reached
  // from its key alone, and a row's hash and marks change atomically.
  // Valid only until rewrite_references first runs.
  template <class Naming>
  void name_instead(uint32_t key, int32_t id, Naming&& naming);
  // Whether anything but slots names ids: references after the data
  // section, or slots written in an odd form, which are kept apart.
  bool named_elsewhere() const { return trailer_.has_references() || slot_index_.any_odd(); }
  // Once name_instead has run for the dropped row's id: the references
  // after the data section take the kept row's id too, and the odd slots
  // rewritten are forgotten.
  void name_instead_elsewhere(uint32_t dropped, uint32_t kept);

  // Writes the current text of every rewritten live row back into the
  // table, and the trailer; the object is of no use afterwards. With
  // `kept_rows`, what merging did goes there (KeptRows, merge_duplicates.h).
  void store_rewritten_bodies(FilledLater<uint32_t>* kept_rows = nullptr);

 private:
  void index_rows(const std::vector<size_t>& part_bounds);
  size_t index_row(uint32_t row, size_t next);
  uint64_t noncanonical_text_id(std::string_view text) const;
  uint64_t slot_text_id(uint32_t slot) const;
  void rewrite_slot(uint32_t slot, int32_t value);
  void rewrite_slot_shared(uint32_t slot, int32_t value);
  std::pair<uint64_t, uint64_t> set_slot(uint32_t slot, int32_t value);
  // The text of the row's next slot at or after `from` in the body as
  // parsing left it; `from` is 0 or where the slot before it ends.
  Reference next_slot_text(ReferenceScanner& original_body, size_t from) const;
  template <class Piece>
  bool each_current_piece(uint32_t row, Piece&& piece) const;
  void append_current_text(uint32_t row, std::string& out) const;
  bool current_text_is(uint32_t row, std::string_view text) const;
  bool rewrite_in_place(uint32_t row, std::string& scratch);

  EntityTable& table_;
  IdIndex id_index_;
  TrailerReferences trailer_;
  // The bodies as parsing left them; rewritten texts are built from them.
  const BodyList& original_bodies_;
  unsigned threads_;
  bool unique_ids_ = false;

  // The arrays read for each row and slot are filled whole while the rows
  // are read, each part of them on its own thread, so they are not zeroed
  // first.
  RowHashes hashes_;
  RowMarks marks_;  // the table's removal flags, while merging
  bool rewritten(uint32_t row) const { return marks_.rewritten(row); }
  FilledLater<uint32_t> first_slot_;
  FilledLater<Slot> slots_;
  // For each slot, where its text stands in the body as parsing left it:
  // the bytes of literal text before it (since the end of the slot before,
  // or the body's start), or kFarSlot for 255 bytes and more. Building and
  // comparing texts then reads a slot's text where it stands, without
  // scanning the body again; a far slot is found by scanning from the end
  // of the one before. One byte a slot, a twelfth of the slot itself:
  // there is little room left under the bound on memory.
  static constexpr uint8_t kFarSlot = UINT8_MAX;
  FilledLater<uint8_t> literal_before_slot_;
  // The one walk over a row's slots, in order.
  class SlotCursor;
  SlotIndex slot_index_;
  // What the rare odd slots' texts count as in their rows' hashes.
  std::unordered_map<uint32_t, uint64_t> noncanonical_text_id_;
};

template <class Changing>
void RowTexts::rewrite_references(int32_t dup_id, int32_t keep_id, Changing&& changing) {
  const uint32_t dup_key = id_index_.key(dup_id);
  const uint32_t keep_key = id_index_.key(keep_id);
  // Slots of removed rows are dropped from the lists on the way: their
  // bodies are never written or compared again.
  const auto move_to_keep = [&](uint32_t slot) {
    const uint32_t row = slots_[slot].row();
    if (removed(row)) return;
    changing(row);
    rewrite_slot(slot, keep_id);
    slot_index_.add(slots_, keep_key, slot);
  };
  if (dup_id != keep_id) {
    uint32_t slot = slot_index_.take_plain(dup_key);
    while (slot != kNone) {
      const uint32_t next = slots_[slot].next_or_key;
      move_to_keep(slot);
      slot = next;
    }
  }
  // Written with leading zeros or as "#-0", a reference is rewritten even
  // when the kept id is the dropped one: its text becomes the plain form.
  if (slot_index_.any_odd()) {
    for (const uint32_t slot : slot_index_.take_odd(dup_key)) {
      move_to_keep(slot);
      noncanonical_text_id_.erase(slot);
    }
  }
  trailer_.rewrite(dup_key, keep_key, keep_id);
}

template <class Naming>
void RowTexts::name_instead(uint32_t key, int32_t id, Naming&& naming) {
  const auto visit = [&](uint32_t slot) {
    const uint32_t row = slots_[slot].row();
    if (slots_[slot].value != id) rewrite_slot_shared(slot, id);
    naming(row);
  };
  slot_index_.each(slots_, key, visit);
}

}  // namespace p21dedup::merging

#endif
