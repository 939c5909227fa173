// p21dedup: makes an ISO 10303-21 exchange file smaller by merging entity
// instances whose parameter text is identical.
#include <csignal>
#include <new>
#include <string>
#include <vector>

#include "main/run.h"
#include "platform/console.h"
#include "platform/stop_signals.h"

int main(int argc, char** argv) {
  // A closed standard output must not kill the run halfway, and a file size
  // limit must show up as a failed write that leaves the old file in place.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  // Stopped with Ctrl-C, kill or a closed terminal, the run leaves no
  // temporary file behind, and the output path as it was.
  p21dedup::remove_temporary_files_when_stopped();
  try {
    std::vector<std::string> arguments(argv, argv + argc);
    return p21dedup::run(arguments);
  } catch (const std::bad_alloc&) {
    // The output is replaced only at the very end, through a file of its
    // own that is removed on the way out: running out of memory before that
    // leaves the output path as it was.
    p21dedup::print_message("Out of memory; nothing was written.\n");
    return p21dedup::kExitFailure;
  }
}
