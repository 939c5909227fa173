#include "platform/file_system.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

#if defined(__EMSCRIPTEN__)
#include <emscripten/emscripten.h>
#endif

namespace p21dedup {

namespace {

// The number Linux gives an error: the one users see in messages, and
// tests and scripts match. WebAssembly's C library numbers its errors its
// own way (WASI's), so there they are told by name.
int linux_error_number(int code) {
#if defined(__EMSCRIPTEN__)
  switch (code) {
    case EPERM:
      return 1;
    case ENOENT:
      return 2;
    case EIO:
      return 5;
    case ENXIO:
      return 6;
    case EBADF:
      return 9;
    case EAGAIN:
      return 11;
    case ENOMEM:
      return 12;
    case EACCES:
      return 13;
    case EBUSY:
      return 16;
    case EEXIST:
      return 17;
    case EXDEV:
      return 18;
    case ENOTDIR:
      return 20;
    case EISDIR:
      return 21;
    case EINVAL:
      return 22;
    case EMFILE:
      return 24;
    case ETXTBSY:
      return 26;
    case EFBIG:
      return 27;
    case ENOSPC:
      return 28;
    case ESPIPE:
      return 29;
    case EROFS:
      return 30;
    case EMLINK:
      return 31;
    case EPIPE:
      return 32;
    case ENAMETOOLONG:
      return 36;
    case ENOTEMPTY:
      return 39;
    case ELOOP:
      return 40;
    case EDQUOT:
      return 122;
    default:
      return code;
  }
#else
  return code;
#endif
}

}  // namespace

std::string os_error_description(int code) {
  std::string message = std::strerror(code);
  while (!message.empty() && std::strchr(" \t\r\n\f", message.back())) message.pop_back();
  return message + " (os error " + std::to_string(linux_error_number(code)) + ")";
}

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

#if defined(__EMSCRIPTEN__)
// The C library's fsync there flushes nothing: under Node the file's own
// descriptor on the machine is flushed through Node. Elsewhere (a browser)
// there is no disk to reach.
// clang-format off: JavaScript
EM_JS(int, node_flush_to_disk, (int fd), {
  if (typeof FS != 'object' || typeof require != 'function') return 0;
  const stream = FS.getStream(fd);
  if (!stream) return ERRNO_CODES.EBADF;
  if (stream.nfd == undefined) return 0;
  try {
    require('fs').fsyncSync(stream.nfd);
    return 0;
  } catch (e) {
    return ERRNO_CODES[e.code] || ERRNO_CODES.EIO;
  }
});
// clang-format on
#endif

int flush_to_disk(int fd) {
#if defined(__EMSCRIPTEN__)
  return node_flush_to_disk(fd);
#else
  return ::fsync(fd) == 0 ? 0 : errno;
#endif
}

}  // namespace p21dedup
