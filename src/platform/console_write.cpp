// What the POSIX and Node backends of the console share: a message written
// whole through write(2), which both C libraries have.
#include <unistd.h>

#include <cerrno>

#include "platform/console.h"

namespace p21dedup {

void write_whole(int descriptor, std::string_view message) {
  const char* data = message.data();
  size_t left = message.size();
  while (left > 0) {
    const ssize_t written = ::write(descriptor, data, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    data += written;
    left -= static_cast<size_t>(written);
  }
}

}  // namespace p21dedup
