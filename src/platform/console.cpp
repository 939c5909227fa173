#include "platform/console.h"

#include <unistd.h>

#include <cerrno>

namespace p21dedup {

void print_message(std::string_view message) {
  const char* data = message.data();
  size_t left = message.size();
  while (left > 0) {
    const ssize_t written = ::write(STDOUT_FILENO, data, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    data += written;
    left -= static_cast<size_t>(written);
  }
}

}  // namespace p21dedup
