// What the POSIX and Node backends of the file system share: a path's
// parts, and which file it names, through lstat(2).
#include <sys/stat.h>

#include <cerrno>

#include "platform/file_system.h"

namespace p21dedup {

std::string directory_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string name_in_folder(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

Result<FileStamp> stamp_of(const std::string& path) {
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0) return os_error(errno);
  return stamp_from(info);
}

FileStamp stamp_from(const struct stat& info) {
  FileStamp stamp;
  stamp.device = info.st_dev;
  stamp.inode = info.st_ino;
  stamp.size = static_cast<uint64_t>(info.st_size);
  stamp.modified_ns = int64_t{info.st_mtim.tv_sec} * 1000000000 + info.st_mtim.tv_nsec;
  stamp.changed_ns = int64_t{info.st_ctim.tv_sec} * 1000000000 + info.st_ctim.tv_nsec;
  return stamp;
}

}  // namespace p21dedup
