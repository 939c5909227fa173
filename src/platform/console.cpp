#include "platform/console.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_system.h"

namespace p21dedup {
namespace {

int message_descriptor = STDOUT_FILENO;

}  // namespace

void print_messages_to_standard_error() { message_descriptor = STDERR_FILENO; }

bool is_standard_output(const std::string& path) {
  struct stat named, output;
  if (path.empty() || ::stat(path.c_str(), &named) != 0 || ::fstat(STDOUT_FILENO, &output) != 0) return false;
  return same_file(named, output);
}

void print_message(std::string_view message) { write_whole(message_descriptor, message); }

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
