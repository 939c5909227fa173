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

namespace p21dedup {

// Runs on up to `threads` threads (rows in cycles of references, and
// tables whose ids repeat, merge on one); the result is the same for every
// count.
void merge_duplicates(EntityTable& table, unsigned threads = 1);

// The same, with body hashes cut to `hash_bits` bits so that tests can make
// distinct bodies collide, and with the least work a thread is given:
// results must not change.
void merge_duplicates_with_hash_bits(EntityTable& table, int hash_bits, unsigned threads = 1,
                                     size_t rows_per_thread = 16384);

}  // namespace p21dedup

#endif
