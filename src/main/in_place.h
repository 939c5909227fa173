// Many files shrunk in place: p21dedup --in-place [options] PATH...
#ifndef P21DEDUP_IN_PLACE_H
#define P21DEDUP_IN_PLACE_H

#include "main/in_place_options.h"

namespace p21dedup {

// The whole run when the first argument is --in-place; returns the exit
// status: 0, or 1 when any file failed (or, with --check, would shrink).
int run_in_place(const InPlaceOptions& options);

}  // namespace p21dedup

#endif
