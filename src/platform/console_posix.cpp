// The console on POSIX systems: which file standard output is, and whether
// a descriptor is a terminal, asked of the C library.
#include <sys/stat.h>
#include <unistd.h>

#include "platform/console.h"
#include "platform/file_system.h"

namespace p21dedup {
namespace {

int message_descriptor = STDOUT_FILENO;

}  // namespace

void print_messages_to_standard_error() { message_descriptor = STDERR_FILENO; }

void print_message(std::string_view message) { write_whole(message_descriptor, message); }

bool is_standard_output(const std::string& path) {
  struct stat named, output;
  if (path.empty() || ::stat(path.c_str(), &named) != 0 || ::fstat(STDOUT_FILENO, &output) != 0) return false;
  return same_file(named, output);
}

bool is_terminal(int descriptor) { return ::isatty(descriptor) != 0; }

}  // namespace p21dedup
