// How the merge that takes rows one by one has the next rows' hashes and
// table buckets on their way from memory before it needs them. Both ways are
// compiled in every build, so that the tests run each; the build's switch
// P21DEDUP_PREFETCH chooses the one the tool takes.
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
