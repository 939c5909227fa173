// The file system under Node (WebAssembly): the C library's error numbers
// told as Linux tells them, and a file flushed through Node; the rest is as
// on POSIX systems (file_system_stat.cpp).
#include <emscripten/emscripten.h>

#include <cerrno>
#include <cstring>

#include "platform/file_system.h"

namespace p21dedup {
namespace {

// The number Linux gives an error: the one users see in messages, and
// tests and scripts match. WebAssembly's C library numbers its errors its
// own way (WASI's), so they are told by name.
int linux_error_number(int code) {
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
}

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

}  // namespace

std::string os_error_description(int code) {
  std::string message = std::strerror(code);
  while (!message.empty() && std::strchr(" \t\r\n\f", message.back())) message.pop_back();
  return message + " (os error " + std::to_string(linux_error_number(code)) + ")";
}

int flush_to_disk(int fd) { return node_flush_to_disk(fd); }

}  // namespace p21dedup
