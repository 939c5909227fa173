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

void merge_duplicates(EntityTable& table);

// The same, with body hashes cut to `hash_bits` bits so that tests can make
// distinct bodies collide: results must not change.
void merge_duplicates_with_hash_bits(EntityTable& table, int hash_bits);

}  // namespace p21dedup

#endif
