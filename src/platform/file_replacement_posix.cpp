// Replacing a file on POSIX systems: a path that names no regular file
// written as given, and a batch of new files brought to the disk by one
// syncfs(2) of each file system they lie on. The new file beside the old
// one is file_replacement_beside.cpp's, shared with Node.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_replacement.h"
#include "platform/file_system.h"

namespace p21dedup {

Result<FileReplacement> FileReplacement::written_directly(const std::string& path) {
  FileReplacement replacement;
  replacement.fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (replacement.fd_ < 0) return os_error(errno);
  return replacement;
}

Status ReplacementBatch::add(FileReplacement replacement) {
  // Only the first new file on each file system stays open: a flush of the
  // file system through it reports every write-back error there since it
  // was opened, so also those of the files that came after it. The others
  // are closed, so that a batch holds few descriptors.
  struct stat info;
  if (::fstat(replacement.fd_, &info) != 0) return os_error(errno);
  if (!flushed_through_.emplace(static_cast<uint64_t>(info.st_dev), replacements_.size()).second) {
    if (Status closed = replacement.close_file(); !closed.ok()) return closed;
  }
  replacements_.push_back(std::move(replacement));
  return {};
}

// Every new file of the batch reaches the disk in one flush of each file
// system they lie on.
std::optional<Error> ReplacementBatch::flush_all() {
  std::optional<Error> not_flushed;
  for (const auto& [device, index] : flushed_through_) {
    if (::syncfs(replacements_[index].fd_) != 0) not_flushed = os_error(errno);
  }
  return not_flushed;
}

}  // namespace p21dedup
