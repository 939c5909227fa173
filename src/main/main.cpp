// p21dedup: makes an ISO 10303-21 exchange file smaller by merging entity
// instances whose parameter text is identical.
#include <csignal>
#include <string>
#include <vector>

#include "main/run.h"

int main(int argc, char** argv) {
  // A closed standard output must not kill the run halfway, and a file size
  // limit must show up as a failed write that leaves the old file in place.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  std::vector<std::string> arguments(argv, argv + argc);
  return p21dedup::run(arguments);
}
