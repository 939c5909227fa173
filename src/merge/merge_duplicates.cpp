// Merging of entity instances whose bodies are identical, as defined: cycle
// after cycle, the first row from the top that has a later identical live
// row is kept, that later row is removed and every reference to its id, in
// every body and after the data section, is rewritten to the kept id.
//
// The rows' texts, occurrences and hashes are in row_texts.*; the two ways of
// reaching that result without rescanning (every id unique; ids that
// repeat) in merge_in_any_order.cpp and merge_cycle_by_cycle.cpp, each with
// a table of bodies (body_table.*) of its own.
#include "merge/merge_duplicates.h"

#include <algorithm>

#include "merge/merge_seams.h"
#include "merge/strategies.h"
#include "platform/bytes.h"
#include "platform/parallel.h"

namespace p21dedup {

void merge_duplicates(EntityTable& table, unsigned threads, KeptRows* kept_rows) {
  merge_duplicates_with_hash_bits(table, 64, threads, thread_thresholds::kMergeRowsPerThread, kept_rows);
}

namespace {

// What a table left unmerged gives: every row stands for itself.
void keep_every_row(const EntityTable& table, KeptRows* kept_rows) {
  if (kept_rows == nullptr) return;
  kept_rows->resize(table.ids.size());
  for (size_t row = 0; row < table.ids.size(); ++row) {
    (*kept_rows)[row] = table.removed[row] ? kNotWritten : static_cast<uint32_t>(row);
  }
}

}  // namespace

void merge_duplicates_with_hash_bits(EntityTable& table, int hash_bits, unsigned threads, size_t rows_per_thread,
                                     KeptRows* kept_rows, merging::ReadAhead read_ahead) {
  // Row numbers and occurrence numbers are held in 31 or 32 bits. A table
  // beyond that (two thousand million rows, four thousand million references)
  // is written unmerged: larger, but whole.
  const size_t rows = table.ids.size();
  if (rows >= merging::kRowLimit) return keep_every_row(table, kept_rows);
  // No more chunks than rows: the occurrences of the chunks are closed up by
  // the same cut of the rows that read them.
  rows_per_thread = std::max<size_t>(1, rows_per_thread);
  const unsigned chunks = static_cast<unsigned>(
      std::min<size_t>({std::max(1u, threads), rows / rows_per_thread + 1, std::max<size_t>(1, rows)}));
  std::vector<size_t> chunk_bounds(chunks, 0);
  for_each_chunk(rows, chunks, [&](size_t begin, size_t end, unsigned chunk) {
    // Counted apart and stored once: the chunks' counts share a cache line.
    size_t bound = 0;
    for (size_t row = begin; row < end; ++row) {
      if (!table.removed[row]) bound += bytes::count_byte(table.bodies[row], '#');
    }
    chunk_bounds[chunk] = bound;
  });
  size_t reference_bound = 0;
  for (const size_t bound : chunk_bounds) reference_bound += bound;
  if (reference_bound >= merging::kOccurrenceLimit) return keep_every_row(table, kept_rows);
  const uint64_t mask = hash_bits >= 64 ? UINT64_MAX : (uint64_t{1} << hash_bits) - 1;
  merging::RowTexts texts(table, mask, chunk_bounds);
  if (texts.unique_ids()) {
    merging::merge_in_any_order(texts, rows_per_thread, read_ahead);
  } else {
    merging::merge_cycle_by_cycle(texts);
  }
  texts.store_rewritten_bodies(kept_rows);
}

}  // namespace p21dedup
