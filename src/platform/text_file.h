// Whole-file reading, with error descriptions as they are shown to the
// user: the system's message and code as "{} (os error {})", or one of
// "stream did not contain valid UTF-8" and "out of memory".
#ifndef P21DEDUP_TEXT_FILE_H
#define P21DEDUP_TEXT_FILE_H

#include <optional>
#include <string>

#include "p21dedup/result.h"
#include "platform/held_folder.h"
#include "platform/inflate_budget.h"

namespace p21dedup {

// The file's bytes as they are (a byte-order mark stays, line ends are not
// translated, compressed data is not inflated): the library's shrink_file
// inflates and checks them as its policy says. A large file is read in
// chunks on `threads` threads.
Result<std::string> read_file_bytes(const std::string& path, unsigned threads = 1);

// What a path that is neither a regular file nor a folder fails with.
inline constexpr const char* kNotARegularFile = "not a regular file or a folder; left as it is";

// How a file is read in place, where a library may hold any file.
struct InPlaceReading {
  unsigned threads = 1;
  // The path is opened without following a link (a link there fails the
  // read), and only a regular file is read: a FIFO or a device is refused
  // without waiting on it. Bytes that are not UTF-8 are taken as they are.
  // With `as_stored`, a compressed file is given as it is, not inflated.
  bool as_stored = false;
};
struct FileText {
  std::string text;               // inflated, for a compressed file (unless read as stored)
  std::optional<int> gzip_level;  // for a compressed file: the level it says it was made at
  InflateShare inflated_share;    // what its inflated text holds of the budget, while the file is worked on
};
// The file `name` of a held folder.
Result<FileText> read_file_in_place(const HeldFolder& folder, const std::string& name, const InPlaceReading& how);
// The file at `path`, its folder held first.
Result<FileText> read_file_in_place(const std::string& path, const InPlaceReading& how);

// All of standard input as it is.
Result<std::string> read_standard_input_bytes();

}  // namespace p21dedup

#endif
