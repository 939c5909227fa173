// Replacing a file under Node (WebAssembly): as on POSIX systems
// (file_replacement_beside.cpp), but for a path written as given, and a
// batch flushed file by file (replacement_batch_by_file.cpp), since Node
// has no flush of a whole file system.
#include <fcntl.h>

#include <cerrno>

#include "platform/console.h"
#include "platform/file_replacement.h"
#include "platform/file_system.h"

namespace p21dedup {

Result<FileReplacement> FileReplacement::written_directly(const std::string& path) {
  // A pipe reached through its path is written at positions there, which a
  // pipe refuses: the process's own standard output is written instead.
  if (is_standard_output(path)) return standard_output();
  FileReplacement replacement;
  replacement.fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (replacement.fd_ < 0) return os_error(errno);
  return replacement;
}

}  // namespace p21dedup
