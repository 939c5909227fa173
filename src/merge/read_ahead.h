// How the merge that takes rows one by one has the next rows' hashes and
// table buckets on their way from memory before it needs them. Both ways are
// compiled in every build, so that the tests run each; the build's switch
// P21DEDUP_PREFETCH chooses the one the tool takes. The loads are for
// WebAssembly, which has no prefetch: there, on one thread, they take 0.94 of
// the portable loop's time on real models (KiCad's library, 100 and 407 MB),
// and gain nothing on generated files, whose rows are taken in file order
// (doc/performance.md, "No prefetch in WebAssembly").
#ifndef P21DEDUP_READ_AHEAD_H
#define P21DEDUP_READ_AHEAD_H

#include "platform/bytes.h"

namespace p21dedup::merging {

enum class ReadAhead {
  prefetches,  // a prefetch for each row's hash and bucket, some rows ahead
  loads,       // every sixteen rows, the next sixteen's, in two runs of loads
};

inline constexpr ReadAhead kReadAhead = bytes::kPrefetches ? ReadAhead::prefetches : ReadAhead::loads;

}  // namespace p21dedup::merging

#endif
