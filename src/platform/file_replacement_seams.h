// What the tests set of a file's replacement, to see what catches a bad
// write: not for the tool's own use.
#ifndef P21DEDUP_FILE_REPLACEMENT_SEAMS_H
#define P21DEDUP_FILE_REPLACEMENT_SEAMS_H

#include <cstdint>
#include <string>

namespace p21dedup {

// Every piece written to a new file beside the old one passes through the
// filter first, with its offset in the file, so that a test can damage a
// write or cut it short on purpose. Null (nothing changed) in the tool.
using WriteFilter = void (*)(uint64_t offset, std::string& bytes);
void set_write_filter(WriteFilter filter);

}  // namespace p21dedup

#endif
