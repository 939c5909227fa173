// Runs a command with transparent huge pages turned off for its process
// (as transparent_hugepage=never does for the whole machine), so that the
// native tool can be timed without what huge pages cost on a machine
// whose free memory is handed back to its host.
//   without_huge_pages COMMAND [ARG...]
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: without_huge_pages COMMAND [ARG...]\n");
    return 2;
  }
  if (prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0) != 0) std::perror("prctl");
  execvp(argv[1], argv + 1);
  std::perror(argv[1]);
  return 127;
}
