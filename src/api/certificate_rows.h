// What a Certificate holds: the merge's rows kept, in the merge's own
// array (no copy of it is made).
#ifndef P21DEDUP_API_CERTIFICATE_ROWS_H
#define P21DEDUP_API_CERTIFICATE_ROWS_H

#include "merge/merge_duplicates.h"
#include "p21dedup/p21dedup.h"

namespace p21dedup {

struct Certificate::Rows {
  KeptRows kept;
};

// The interface's name for the merge's mark of a row not written: the
// public header cannot include the library's own, so the value is
// written there again and held to be the same here.
static_assert(Certificate::kNotWritten == kNotWritten);

}  // namespace p21dedup

#endif
