// Merging of entity instances whose bodies are identical: of two live rows
// with identical bodies the later one is removed and every
// reference to its id, in every body, is rewritten to the id of the earlier
// one, cycle after cycle until no two live bodies are identical. Bodies that
// contain "PRODUCT_DEFINITION" or "SHAPE_REPRESENTATION" are never merged,
// though references inside them are rewritten.
#ifndef P21DEDUP_MERGE_DUPLICATES_H
#define P21DEDUP_MERGE_DUPLICATES_H

#include "exchange_file/exchange_file.h"

namespace p21dedup {

// The rows' references are read and their bodies hashed on up to `threads`
// threads; the merging itself runs on one, and the result is the same for
// every count.
void merge_duplicates(EntityTable& table, unsigned threads = 1);

// The same, with body hashes cut to `hash_bits` bits so that tests can make
// distinct bodies collide: results must not change.
void merge_duplicates_with_hash_bits(EntityTable& table, int hash_bits, unsigned threads = 1);

}  // namespace p21dedup

#endif
