// What a shrunk file reports, without its output: the counts and how it
// was stored, as a ShrunkBytes hands them to a caller.
#ifndef P21DEDUP_SHRUNK_SUMMARY_H
#define P21DEDUP_SHRUNK_SUMMARY_H

#include "p21dedup/shrink.h"

namespace p21dedup {

inline ShrunkBytes summary_of(const ShrunkFile& file) {
  ShrunkBytes summary;
  summary.counts = file.counts();
  summary.unchanged = file.unchanged();
  summary.input_compressed = file.input_compressed();
  summary.output_compressed = file.output_compressed();
  summary.gzip_level = file.gzip_level();
  summary.stored_input_bytes = file.stored_input_bytes();
  summary.verified = file.verified();
  return summary;
}

}  // namespace p21dedup

#endif
