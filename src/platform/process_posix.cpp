#include <csignal>

#include "platform/process.h"
#include "platform/stop_signals.h"

namespace p21dedup {

std::vector<std::string> start_process(int argc, char** argv) {
  // A closed standard output must not kill the run halfway, and a file size
  // limit must show up as a failed write that leaves the old file in place.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  // Stopped with Ctrl-C, kill or a closed terminal, the run leaves no
  // temporary file behind, and the output path as it was.
  remove_temporary_files_when_stopped();
  return std::vector<std::string>(argv, argv + argc);
}

}  // namespace p21dedup
