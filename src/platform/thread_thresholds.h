// How much work a thread takes at least, for each stage that splits: below
// these a thread costs more than it saves. One table, so that they are
// weighed against each other and tuned together; the output never depends
// on them.
#ifndef P21DEDUP_THREAD_THRESHOLDS_H
#define P21DEDUP_THREAD_THRESHOLDS_H

#include <cstddef>

namespace p21dedup::thread_thresholds {

// A whole conversion of a text smaller than this runs on one thread.
inline constexpr size_t kConversionBytes = size_t{4} << 20;
// Reading a file: chunks of at least this many bytes, side by side (pread).
inline constexpr size_t kReadChunkBytes = size_t{16} << 20;
// Checking that a text is UTF-8.
inline constexpr size_t kUtf8ChunkBytes = size_t{1} << 20;
// Sectioning: chunks of the data section of about this many bytes.
inline constexpr size_t kSectioningChunkBytes = size_t{1} << 20;
// Reading names and normalising bodies.
inline constexpr size_t kStatementsPerThread = 16384;
// Numbering the ids of the rows.
inline constexpr size_t kIdIndexRowsPerThread = 65536;
// Reading references and hashing rows, merging level by level.
inline constexpr size_t kMergeRowsPerThread = 16384;

}  // namespace p21dedup::thread_thresholds

#endif
