// The rows' hashes as merging keeps them: each a sum of terms, one for each
// stretch of literal text and one for each occurrence, each mixed with its
// place in the row, so that a rewritten occurrence changes one term and the
// hash is kept current with one addition (atomic where rows are shared). Kept
// in 32 bits, cut to a mask when read (fewer bits where tests ask, so that
// texts collide); equal hashes are always checked byte for byte.
#ifndef P21DEDUP_ROW_HASHES_H
#define P21DEDUP_ROW_HASHES_H

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "exchange_file/exchange_file.h"
#include "merge/hashing.h"
#include "merge/row_marks.h"
#include "platform/bytes.h"
#include "platform/memory.h"
#include "platform/shared_values.h"

namespace p21dedup::merging {

class RowHashes {
 public:
  RowHashes(size_t rows, uint64_t mask, uint64_t seed) : mask_(mask), seed_(seed) {
    reserve_large(hashes_, rows);
    hashes_.resize(rows);  // each row's set by the chunk that reads it
  }

  uint32_t hash(uint32_t row) const { return static_cast<uint32_t>(hashes_[row] & mask_); }
  void prefetch(uint32_t row) const { bytes::prefetch(&hashes_[row]); }

  // The terms: a stretch of literal text, and an occurrence's text (its text
  // id, OccurrenceTextId) at the row's `position`-th place.
  uint64_t literal_term(std::string_view text, uint32_t position) const {
    return hash_bytes(text.data(), text.size(), seed_ + position);
  }
  uint64_t occurrence_term(uint32_t position, uint64_t text_id) const {
    return mix_word(text_id ^ seed_ ^ (uint64_t{position + 1} * 0x9E3779B97F4A7C15ULL));
  }
  // What a noncanonical occurrence text (leading zeros, "#-0") counts as.
  uint64_t noncanonical_text_hash(std::string_view text) const { return hash_bytes(text.data(), text.size(), seed_); }

  void set(uint32_t row, uint64_t terms) { hashes_[row] = static_cast<uint32_t>(terms); }
  // An occurrence's term changed from `before` to `after`.
  void change(uint32_t row, uint64_t before, uint64_t after) { hashes_[row] += static_cast<uint32_t>(after - before); }
  void change_shared(uint32_t row, uint64_t before, uint64_t after) {
    shared::fetch_add_relaxed(hashes_[row], static_cast<uint32_t>(after - before));
  }
  // A dropped row's hash is never read again (merging compares and
  // rewrites live rows only), so its room holds the row kept for it: a
  // second array of rows would pass the bound on memory.
  void set_kept_for(uint32_t dropped, uint32_t kept) { hashes_[dropped] = kept; }
  // Gives the memory back: merging is over.
  void release() { hashes_ = {}; }
  // Merging is over: for each row, the row that stands for it in the
  // output (KeptRows, merge_duplicates.h), in the hashes' room, which is
  // handed over.
  FilledLater<uint32_t> take_kept_rows(const RowMarks& marks);

 private:
  uint64_t mask_;
  uint64_t seed_;
  FilledLater<uint32_t> hashes_;  // modulo 2^32, so that a change is one addition
};

inline FilledLater<uint32_t> RowHashes::take_kept_rows(const RowMarks& marks) {
  // A row is kept for a later one only, and may itself be dropped for an
  // earlier one afterwards: in row order, the row kept for each earlier
  // row is final already, and a chain is followed in one step.
  const uint32_t rows = static_cast<uint32_t>(marks.size());
  for (uint32_t row = 0; row < rows; ++row) {
    if (!marks.removed(row)) {
      hashes_[row] = row;
    } else if (marks.can_merge(row)) {
      hashes_[row] = hashes_[hashes_[row]];
    } else {
      hashes_[row] = kNotWritten;
    }
  }
  return std::move(hashes_);
}

}  // namespace p21dedup::merging

#endif
