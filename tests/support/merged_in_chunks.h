// The whole conversion in memory with the merge cut into chunks of a few
// rows on several threads, as large tables are merged: checks compare it
// with the conversion on one thread.
#ifndef P21DEDUP_TESTS_MERGED_IN_PARTS_H
#define P21DEDUP_TESTS_MERGED_IN_PARTS_H

#include <cstddef>
#include <optional>
#include <string>

namespace p21dedup::testing {

// The output text; nothing when an instance name cannot be read.
std::optional<std::string> converted_in_chunks(const std::string& input, unsigned threads, size_t rows_per_chunk);

}  // namespace p21dedup::testing

#endif
