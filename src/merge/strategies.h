// The two ways of merging, each with its own table of bodies and its own
// state, over the same rows. Both give exactly what the literal definition
// gives: cycle after cycle, the first row from the top that has a later
// identical live row is kept, that later row removed, and every reference
// to its id rewritten.
#ifndef P21DEDUP_STRATEGIES_H
#define P21DEDUP_STRATEGIES_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "merge/read_ahead.h"
#include "merge/row_texts.h"

namespace p21dedup::merging {

// When every live row has an id of its own (exporter output). Chunks of
// the work hold at least `rows_per_chunk` rows.
void merge_in_any_order(RowTexts& texts, size_t rows_per_chunk, ReadAhead read_ahead);

// The first step of the above: merges the rows whose references reach no
// cycle, level by level, and makes every other live row name only the ids
// kept. Gives the compared live rows it left, in order.
std::vector<uint32_t> merge_acyclic_rows(RowTexts& texts, size_t rows_per_chunk);

// When ids repeat: the literal order of the cycles, kept without scanning.
void merge_cycle_by_cycle(RowTexts& texts);

}  // namespace p21dedup::merging

#endif
