// --verify's step between writing a new file and putting it in place.
#ifndef P21DEDUP_WRITTEN_CHECK_H
#define P21DEDUP_WRITTEN_CHECK_H

#include <functional>
#include <string>

#include "p21dedup/p21dedup.h"
#include "platform/file_replacement.h"

namespace p21dedup {

// Checks the new file, as the file system holds it (through gzip when
// `compressed`), against its input. What the conversion holds goes first
// (its certificate kept), and only then is the input had from `input`
// (read again, or handed over), so that the check's memory is the
// conversion's, not added to it. `converted` is of no use afterwards.
Status check_written_file(ConvertedFile& converted, const FileReplacement& written, bool compressed,
                          const std::function<Result<std::string>()>& input, unsigned threads);

}  // namespace p21dedup

#endif
