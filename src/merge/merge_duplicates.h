// Merging of entity instances whose bodies are identical: of two live rows
// with identical bodies the later one is removed and every
// reference to its id, in every body, is rewritten to the id of the earlier
// one, cycle after cycle until no two live bodies are identical. Bodies that
// contain "PRODUCT_DEFINITION" or "SHAPE_REPRESENTATION" are never merged,
// though references inside them are rewritten.
#ifndef P21DEDUP_MERGE_DUPLICATES_H
#define P21DEDUP_MERGE_DUPLICATES_H

#include <cstddef>

#include "exchange_file/exchange_file.h"
#include "platform/memory.h"

namespace p21dedup {

// For each row of the table, the row that stands for it once merging is
// done: itself for a row written, the row kept for one dropped (an earlier
// row), kNotWritten for a row removed from the start.
using KeptRows = FilledLater<uint32_t>;

// Runs on up to `threads` threads (rows in cycles of references, and
// tables whose ids repeat, merge on one); the result is the same for every
// count. With `kept_rows`, what merging did goes there.
void merge_duplicates(EntityTable& table, unsigned threads = 1, KeptRows* kept_rows = nullptr);

}  // namespace p21dedup

#endif
