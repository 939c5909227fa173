// The rows as merging sees them. A body is fixed literal text plus the
// references in it that a merge may rewrite ("occurrences"); an index from each
// id to the occurrences that name it finds the bodies a merge changes; each
// row's hash is a sum of terms over the pieces of its text, so that a rewritten
// occurrence changes one term and the hash is kept current at once. Both ways
// of merging (every id unique, ids that repeat) work on this, each with a table
// of bodies of its own.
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
#include "merge/occurrence_index.h"
#include "merge/occurrence_rows.h"
#include "merge/packed_fields.h"
#include "merge/row_hashes.h"
#include "merge/row_marks.h"
#include "merge/trailer_references.h"
#include "platform/bytes.h"
#include "platform/memory.h"

namespace p21dedup::merging {

// Occurrence numbers stay below this, clear of the marks. (Rows are numbered
// below kRowLimit, packed_fields.h.)
inline constexpr size_t kOccurrenceLimit = UINT32_MAX - 2;

// A reference that merging may rewrite. The occurrences of a row are its
// references in order, leaving out those to ids that no live row has;
// where each one's text stands in the body is kept apart, a byte per occurrence
// (RowTexts::literal_before_occurrence_), and so are its row (OccurrenceRows)
// and whether it is still written as in the input (NoncanonicalOccurrences).
struct Occurrence {
  int32_t value;
  // The next occurrence that names the same id; while the rows are read, before
  // the lists are linked, the dense id of the occurrence's own id.
  uint32_t next_or_dense_id;
};
static_assert(sizeof(Occurrence) == 8, "an occurrence is two words");

class RowTexts {
 public:
  // `chunk_bounds`: for each chunk of the rows, in order, a bound on the
  // references in it; the chunks are read on a thread each.
  RowTexts(EntityTable& table, uint64_t hash_mask, const std::vector<size_t>& chunk_bounds);
  // Gives the table its removal flags back (1 or 0), and its ids.
  ~RowTexts();
  RowTexts(const RowTexts&) = delete;
  RowTexts& operator=(const RowTexts&) = delete;

  uint32_t rows() const { return static_cast<uint32_t>(marks_.size()); }
  // While merging, the table's array of ids is given back where the ids
  // stand in few runs, and written again when merging is over.
  int32_t id(uint32_t row) const { return id_runs_.found() ? id_runs_.id(row) : table_.ids[row]; }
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
  // What comparing a row's text reads, prefetched in two steps: its marks, its
  // entry in the list of bodies and where its occurrences start; then, once
  // those are there, its body and its occurrences.
  void prefetch_row(uint32_t row) const {
    bytes::prefetch(marks_.address(row));
    original_bodies_.prefetch(row);
    bytes::prefetch(&first_occurrence_[row]);
  }
  void prefetch_row_text(uint32_t row) const {
    bytes::prefetch(original_bodies_[row].data());
    bytes::prefetch(occurrences_.data() + first_occurrence_[row]);  // the end, for a row without occurrences
    bytes::prefetch(literal_before_occurrence_.data() + first_occurrence_[row]);
  }
  // The current texts compared piece by piece, without building either.
  bool same_text(uint32_t a, uint32_t b) const;

  // Every reference whose value is dup_id, in every live body and after the
  // data section, becomes "#" and keep_id. changing(row) is called before
  // each occurrence of a row changes (so once or more for each row changed).
  template <class Changing>
  void rewrite_references(int32_t dup_id, int32_t keep_id, Changing&& changing);

  uint32_t occurrence_count(uint32_t row) const { return first_occurrence_[row + 1] - first_occurrence_[row]; }
  // A row's occurrences are first_occurrence(row), ...,
  // first_occurrence(row + 1) - 1.
  uint32_t first_occurrence(uint32_t row) const { return first_occurrence_[row]; }
  uint32_t occurrences() const { return first_occurrence_[rows()]; }

  // Whether every row is live and the ids rise from row to row; then
  // row_named_by gives the row whose id an occurrence names.
  bool rows_in_id_order() const { return id_index_.rows_in_id_order(); }
  uint32_t row_named_by(uint32_t occurrence) const { return id_index_.row_of(occurrences_[occurrence].value); }

  // For merging level by level.
  unsigned threads() const { return threads_; }
  uint32_t dense_id(int32_t id) const { return id_index_.dense_id(id); }
  // Every occurrence that named the id of `dense_id` as the rows were read now
  // names `id` (nothing changes when that is the same id), and naming(row) is
  // called for the row of each. Safe on several threads for distinct dense ids,
  // while nothing else reads or changes the rows: an occurrence is reached from
  // its dense id alone, and a row's hash and marks change atomically. Valid
  // only until rewrite_references first runs.
  template <class Naming>
  void name_instead(uint32_t dense_id, int32_t id, Naming&& naming);
  // Whether anything but occurrences names ids: references after the data
  // section, or occurrences written in a noncanonical form, which are kept
  // apart.
  bool named_elsewhere() const { return trailer_.has_references() || occurrence_index_.any_noncanonical(); }
  // Once name_instead has run for the dropped row's id: the references after
  // the data section take the kept row's id too, and the noncanonical
  // occurrences rewritten are forgotten.
  void name_instead_elsewhere(uint32_t dropped, uint32_t kept);

  // Writes the current text of every rewritten live row back into the
  // table, and the trailer; the object is of no use afterwards. With
  // `kept_rows`, what merging did goes there (KeptRows, merge_duplicates.h).
  void store_rewritten_bodies(FilledLater<uint32_t>* kept_rows = nullptr);

 private:
  void index_rows(const std::vector<size_t>& chunk_bounds);
  // An occurrence written noncanonically, and its row.
  using NoncanonicalAt = std::pair<uint32_t, uint32_t>;
  size_t index_row(uint32_t row, size_t next, std::vector<NoncanonicalAt>& noncanonical);
  uint64_t noncanonical_text_id(std::string_view text) const;
  uint64_t occurrence_text_id(uint32_t occurrence) const;
  uint32_t row_of(uint32_t occurrence) const { return occurrence_rows_.row_of(occurrence, first_occurrence_.data()); }
  void rewrite_occurrence(uint32_t row, uint32_t occurrence, int32_t value);
  void rewrite_occurrence_shared(uint32_t row, uint32_t occurrence, int32_t value);
  std::pair<uint64_t, uint64_t> set_occurrence(uint32_t row, uint32_t occurrence, int32_t value);
  // The text of the row's next occurrence at or after `from` in the body as
  // parsing left it; `from` is 0 or where the occurrence before it ends.
  Reference next_occurrence_text(ReferenceScanner& original_body, size_t from) const;
  template <class Piece>
  bool each_current_piece(uint32_t row, Piece&& piece) const;
  void append_current_text(uint32_t row, std::string& out) const;
  bool current_text_is(uint32_t row, std::string_view text) const;
  bool rewrite_in_place(uint32_t row, std::string& scratch);

  EntityTable& table_;
  IdIndex id_index_;
  IdRuns id_runs_;
  TrailerReferences trailer_;
  // The bodies as parsing left them; rewritten texts are built from them.
  const BodyList& original_bodies_;
  unsigned threads_;
  bool unique_ids_ = false;

  // The arrays read for each row and occurrence are filled whole while the rows
  // are read, each chunk of them on its own thread, so they are not zeroed
  // first.
  RowHashes hashes_;
  RowMarks marks_;  // the table's removal flags, while merging
  bool rewritten(uint32_t row) const { return marks_.rewritten(row); }
  FilledLater<uint32_t> first_occurrence_;
  FilledLater<Occurrence> occurrences_;
  OccurrenceRows occurrence_rows_;
  NoncanonicalOccurrences noncanonical_;
  // For each occurrence, where its text stands in the body as parsing left it:
  // the bytes of literal text before it (since the end of the occurrence
  // before, or the body's start), or kFarOccurrence for 255 bytes and more.
  // Building and comparing texts then reads an occurrence's text where it
  // stands, without scanning the body again; a far occurrence is found by
  // scanning from the end of the one before. One byte per occurrence, an eighth
  // of the occurrence itself: there is little room left under the bound on
  // memory.
  static constexpr uint8_t kFarOccurrence = UINT8_MAX;
  FilledLater<uint8_t> literal_before_occurrence_;
  // The one walk over a row's occurrences, in order.
  class OccurrenceCursor;
  OccurrenceIndex occurrence_index_;
  // What the rare noncanonical occurrences' texts count as in their rows'
  // hashes.
  std::unordered_map<uint32_t, uint64_t> noncanonical_text_id_;
};

template <class Changing>
void RowTexts::rewrite_references(int32_t dup_id, int32_t keep_id, Changing&& changing) {
  const uint32_t dup_dense_id = id_index_.dense_id(dup_id);
  const uint32_t keep_dense_id = id_index_.dense_id(keep_id);
  // Occurrences of removed rows are dropped from the lists on the way: their
  // bodies are never written or compared again.
  const auto move_to_keep = [&](uint32_t occurrence) {
    const uint32_t row = row_of(occurrence);
    if (removed(row)) return;
    changing(row);
    rewrite_occurrence(row, occurrence, keep_id);
    occurrence_index_.add(occurrences_, keep_dense_id, occurrence);
  };
  if (dup_id != keep_id) {
    uint32_t occurrence = occurrence_index_.take_canonical(dup_dense_id);
    while (occurrence != kNone) {
      const uint32_t next = occurrences_[occurrence].next_or_dense_id;
      move_to_keep(occurrence);
      occurrence = next;
    }
  }
  // Written with leading zeros or as "#-0", a reference is rewritten even
  // when the kept id is the dropped one: its text becomes the canonical form.
  if (occurrence_index_.any_noncanonical()) {
    for (const uint32_t occurrence : occurrence_index_.take_noncanonical(dup_dense_id)) {
      move_to_keep(occurrence);
      noncanonical_text_id_.erase(occurrence);
    }
  }
  trailer_.rewrite(dup_dense_id, keep_dense_id, keep_id);
}

template <class Naming>
void RowTexts::name_instead(uint32_t dense_id, int32_t id, Naming&& naming) {
  const auto visit = [&](uint32_t occurrence) {
    const uint32_t row = row_of(occurrence);
    if (occurrences_[occurrence].value != id) rewrite_occurrence_shared(row, occurrence, id);
    naming(row);
  };
  occurrence_index_.each(occurrences_, dense_id, visit);
}

}  // namespace p21dedup::merging

#endif
