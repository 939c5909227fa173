// Checks that a converted file lost no instance that is still referred to.
#ifndef P21DEDUP_TESTS_REFERENCE_INTEGRITY_H
#define P21DEDUP_TESTS_REFERENCE_INTEGRITY_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace p21dedup::testing {

// The values of the references in a body, read without the scanner the
// merge uses so that a fault in one is not hidden by the same fault in the
// other: "#", an optional "-", digits, a value that fits in 32 bits, no "="
// after it (blanks and tabs between); outside strings ('' inside one being
// an apostrophe) and comments.
std::vector<int64_t> reference_values(std::string_view body);

// The references, outside strings and comments, in the instances of
// `output` that name an instance `output` does not define although `input`
// defined it. Empty when nothing was lost.
std::vector<std::string> dangling_references(const std::string& input, const std::string& output);

// The number of instances the file defines.
size_t instance_count(const std::string& text);

// True when two live instances of the file have the same text after
// normalisation, leaving out those that are never merged.
bool has_duplicate_instances(const std::string& text);

}  // namespace p21dedup::testing

#endif
