#include "platform/file_system.h"

#include <fcntl.h>

#include <cstring>

namespace p21dedup {

std::string os_error_description(int code) {
  std::string message = std::strerror(code);
  while (!message.empty() && std::strchr(" \t\r\n\f", message.back())) message.pop_back();
  return message + " (os error " + std::to_string(code) + ")";
}

std::string directory_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

Result<FileStamp> stamp_of(const std::string& path) {
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0) return os_error(errno);
  FileStamp stamp;
  stamp.device = info.st_dev;
  stamp.inode = info.st_ino;
  stamp.size = static_cast<uint64_t>(info.st_size);
  stamp.modified_ns = int64_t{info.st_mtim.tv_sec} * 1000000000 + info.st_mtim.tv_nsec;
  stamp.changed_ns = int64_t{info.st_ctim.tv_sec} * 1000000000 + info.st_ctim.tv_nsec;
  return stamp;
}

void sync_folder(const std::string& folder_path) {
  Descriptor folder(::open(folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() >= 0) (void)::fsync(folder.get());
}

}  // namespace p21dedup
