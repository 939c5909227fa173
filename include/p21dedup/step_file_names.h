// Which file names are STEP files': those that in place and --output-dir
// take from a folder, and that the page takes (.stp, .step, .p21, .stpz,
// .stp.gz, .step.gz, in any case). A file named by itself is taken
// whatever its name; these are for choosing among a folder's files.
#ifndef P21DEDUP_STEP_FILE_NAMES_H
#define P21DEDUP_STEP_FILE_NAMES_H

#include <span>
#include <string_view>

namespace p21dedup {

// The endings, in lower case.
std::span<const std::string_view> step_file_endings();

// True when `name` ends in one of them, ASCII letters of any case matching.
bool is_step_file_name(std::string_view name);

}  // namespace p21dedup

#endif
