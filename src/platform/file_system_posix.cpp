// The file system on POSIX systems: the C library's error texts, and
// fsync(2); the rest is file_system_stat.cpp's, shared with Node.
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/file_system.h"

namespace p21dedup {

std::string os_error_description(int code) {
  std::string message = std::strerror(code);
  while (!message.empty() && std::strchr(" \t\r\n\f", message.back())) message.pop_back();
  return message + " (os error " + std::to_string(code) + ")";
}

int flush_to_disk(int fd) { return ::fsync(fd) == 0 ? 0 : errno; }

}  // namespace p21dedup
