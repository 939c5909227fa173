// The options of a run over many files, in place or into an output folder:
// p21dedup --in-place [options] PATH..., p21dedup --output-dir DIR
// [options] PATH... (read with the rest of the command line,
// main/command_line.h).
#ifndef P21DEDUP_IN_PLACE_OPTIONS_H
#define P21DEDUP_IN_PLACE_OPTIONS_H

#include <string>
#include <vector>

namespace p21dedup {

// What becomes of a file that would change, in place and in a single run.
enum class InPlaceMode {
  kReplace,  // each file that would change is replaced
  kDryRun,   // nothing is written; the report says what would be
  kCheck,    // as a dry run, and the status says whether any file would shrink
};

struct InPlaceOptions {
  unsigned jobs = 0;  // 0: every processor
  unsigned threads = 1;
  InPlaceMode mode = InPlaceMode::kReplace;
  bool quiet = false;
  bool follow_links = false;
  bool verify = false;  // each new text checked against its file before anything is replaced
  int gzip_level = 0;   // 0: each compressed file keeps the level it was made at
  std::vector<std::string> paths;
  // With --output-dir: the folder the shrunk copies go to, each at its path
  // below the folder named; empty: each file is replaced where it is.
  std::string output_folder;
};

}  // namespace p21dedup

#endif
