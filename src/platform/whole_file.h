// Reading a whole file, the same on every system: room for the size the
// system reports, a large file read in chunks side by side straight into
// place, the rest read on to the end; in place, compressed text inflated.
// The system's own reads come through FileReads
// (text_file.cpp on POSIX systems, text_file_windows.cpp on Windows).
#ifndef P21DEDUP_WHOLE_FILE_H
#define P21DEDUP_WHOLE_FILE_H

#include <cstdint>
#include <functional>
#include <string>

#include "p21dedup/result.h"
#include "platform/inflate_budget.h"
#include "platform/text_file.h"

namespace p21dedup {

struct FileReads {
  uint64_t reported_size = 0;  // of a regular file; 0 where the system reports none
  // Up to `size` bytes at `offset` into `out`: how many, 0 at the end.
  std::function<Result<size_t>(char* out, size_t size, uint64_t offset)> read_at;
  // Up to `size` bytes from the file's position on: how many, 0 at the end.
  std::function<Result<size_t>(char* out, size_t size)> read_on;
  // Moves the file's position to `offset`.
  std::function<bool(uint64_t offset)> seek;
};

// The whole file, as stored.
Result<std::string> read_whole(const FileReads& file, unsigned threads);

// What in place reads: the text inflated (unless `as_stored`), and the
// level a compressed file says it was made at.
Result<FileText> in_place_text(std::string read, bool as_stored);

}  // namespace p21dedup

#endif
