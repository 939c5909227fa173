// Many files shrunk in place: p21dedup --in-place [options] PATH...
#ifndef P21DEDUP_IN_PLACE_H
#define P21DEDUP_IN_PLACE_H

#include <string>
#include <vector>

namespace p21dedup {

// The whole run when the first argument is --in-place; returns the exit
// status: 0, 1 when any file failed (or, with --check, would shrink), 2 for
// arguments that are not understood (then nothing is touched).
int run_in_place(const std::vector<std::string>& arguments);

}  // namespace p21dedup

#endif
