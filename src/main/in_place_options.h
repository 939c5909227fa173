// The options of an in-place run: p21dedup --in-place [options] PATH...
#ifndef P21DEDUP_IN_PLACE_OPTIONS_H
#define P21DEDUP_IN_PLACE_OPTIONS_H

#include <string>
#include <vector>

#include "p21dedup/result.h"

namespace p21dedup {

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
  // --help, -h or --version: done as the command does them without
  // --in-place, and nothing else.
  std::vector<std::string> asked_alone;
  std::vector<std::string> paths;
};

// The arguments after "--in-place". Fails with the line to print (without
// "p21dedup: ") for an option it does not know, a bad count or no path.
Result<InPlaceOptions> read_in_place_options(const std::vector<std::string>& arguments);

}  // namespace p21dedup

#endif
