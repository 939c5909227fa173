#include "platform/console.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#if defined(__EMSCRIPTEN__)
#include <emscripten/emscripten.h>
#endif

#include "platform/file_system.h"

namespace p21dedup {
namespace {

int message_descriptor = STDOUT_FILENO;

}  // namespace

#if defined(__EMSCRIPTEN__)
// Under Node a memory failure that the module cannot catch is told from
// JavaScript, where the messages go.
// clang-format off: JavaScript
EM_JS(void, node_messages_to, (int descriptor), { Module.p21dedupMessages = descriptor; });
// clang-format on
#endif

void print_messages_to_standard_error() {
  message_descriptor = STDERR_FILENO;
#if defined(__EMSCRIPTEN__)
  node_messages_to(message_descriptor);
#endif
}

#if defined(__EMSCRIPTEN__)
// Under Node the C library's standard streams are streams of its own: what
// they are on the machine is asked of Node.
// clang-format off: JavaScript
EM_JS(int, node_names_standard_output, (const char* path), {
  try {
    const fs = require('fs');
    const named = fs.statSync(UTF8ToString(path));
    const output = fs.fstatSync(1);
    return named.dev == output.dev && named.ino == output.ino ? 1 : 0;
  } catch (e) {
    return 0;
  }
});
// clang-format on
// clang-format off: JavaScript
EM_JS(int, node_is_terminal, (int descriptor), {
  try {
    return require('tty').isatty(descriptor) ? 1 : 0;
  } catch (e) {
    return 0;
  }
});
// clang-format on
#endif

bool is_standard_output(const std::string& path) {
#if defined(__EMSCRIPTEN__)
  return !path.empty() && node_names_standard_output(path.c_str()) != 0;
#else
  struct stat named, output;
  // A path that does not exist yet cannot be standard output.
  if (path.empty() || ::stat(path.c_str(), &named) != 0 || ::fstat(STDOUT_FILENO, &output) != 0) return false;
  return same_file(named, output);
#endif
}

bool is_terminal(int descriptor) {
#if defined(__EMSCRIPTEN__)
  return node_is_terminal(descriptor) != 0;
#else
  return ::isatty(descriptor) != 0;
#endif
}

void print_message(std::string_view message) { write_whole(message_descriptor, message); }

void write_whole(int descriptor, std::string_view message) {
  const char* data = message.data();
  size_t left = message.size();
  while (left > 0) {
    const ssize_t written = ::write(descriptor, data, left);
    if (written < 0 && errno == EINTR) continue;
    // Zero ends the loop too, since retrying without progress could spin forever.
    if (written <= 0) return;
    // A write may take only part: of 100 bytes with 60 taken, the next round sends the last 40.
    data += written;
    left -= static_cast<size_t>(written);
  }
}

}  // namespace p21dedup
