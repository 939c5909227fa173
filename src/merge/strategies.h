// The two ways of merging, each with its own table of bodies and its own
// state, over the same rows. Both give exactly what the literal definition
// gives: cycle after cycle, the first row from the top that has a later
// identical live row is kept, that later row removed, and every reference
// to its id rewritten.
#ifndef P21DEDUP_STRATEGIES_H
#define P21DEDUP_STRATEGIES_H

#include "merge/row_texts.h"

namespace p21dedup::merging {

// When every live row has an id of its own (exporter output).
void merge_in_any_order(RowTexts& texts);

// When ids repeat: the literal order of the cycles, kept without scanning.
void merge_cycle_by_cycle(RowTexts& texts);

}  // namespace p21dedup::merging

#endif
