// The console under Node (WebAssembly): the C library's standard streams
// are streams of its own there, so what they are on the machine is asked
// of Node; the messages are written as on POSIX systems (console_write.cpp).
#include <emscripten/emscripten.h>
#include <unistd.h>

#include "platform/console.h"

namespace p21dedup {
namespace {

int message_descriptor = STDOUT_FILENO;

// A memory failure that the module cannot catch is told from JavaScript,
// where the messages go.
// clang-format off: JavaScript
EM_JS(void, node_messages_to, (int descriptor), { Module.p21dedupMessages = descriptor; });
// clang-format on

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

}  // namespace

void print_messages_to_standard_error() {
  message_descriptor = STDERR_FILENO;
  node_messages_to(message_descriptor);
}

void print_message(std::string_view message) { write_whole(message_descriptor, message); }

bool is_standard_output(const std::string& path) {
  return !path.empty() && node_names_standard_output(path.c_str()) != 0;
}

bool is_terminal(int descriptor) { return node_is_terminal(descriptor) != 0; }

}  // namespace p21dedup
