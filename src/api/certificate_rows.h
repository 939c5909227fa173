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

}  // namespace p21dedup

#endif
