// What the tests set of merging, to make its rare paths common: not for
// the tool's own use.
#ifndef P21DEDUP_MERGE_SEAMS_H
#define P21DEDUP_MERGE_SEAMS_H

#include <cstddef>

#include "exchange_file/exchange_file.h"
#include "merge/merge_duplicates.h"
#include "merge/read_ahead.h"
#include "platform/thread_thresholds.h"

namespace p21dedup {

// merge_duplicates with body hashes cut to `hash_bits` bits, so that
// distinct bodies collide, with the least work a thread is given, and with
// either way of reading ahead: results must not change.
void merge_duplicates_with_hash_bits(EntityTable& table, int hash_bits, unsigned threads = 1,
                                     size_t rows_per_thread = thread_thresholds::kMergeRowsPerThread,
                                     KeptRows* kept_rows = nullptr,
                                     merging::ReadAhead read_ahead = merging::kReadAhead);

}  // namespace p21dedup

#endif
