// The check of an output held whole, as the tests and the fuzzer run it.
#ifndef P21DEDUP_TESTS_CHECKED_OUTPUT_H
#define P21DEDUP_TESTS_CHECKED_OUTPUT_H

#include <cstdint>
#include <span>
#include <string>

namespace p21dedup::testing {

// Empty when `output` holds to `input` and what the merge says it did
// (`kept_rows`); otherwise the check's description.
std::string output_check_failure(const std::string& input, std::span<const uint32_t> kept_rows,
                                 const std::string& output);

}  // namespace p21dedup::testing

#endif
