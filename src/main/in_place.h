// Many files shrunk in place: p21dedup --in-place [options] PATH...
#ifndef P21DEDUP_IN_PLACE_H
#define P21DEDUP_IN_PLACE_H

#include <string>
#include <vector>

namespace p21dedup {

// The whole run when the first argument is --in-place; returns the exit
// status: 0, 1 when any file failed (or, with --check, would shrink), 2 for
// arguments that are not understood (then nothing is touched).
int run_in_place(const std::vector<std::string>& arguments);

// The STEP files a path names: the file itself, or the files of a folder
// and its subfolders whose names end in .stp, .step, .p21, .stpz, .stp.gz or
// .step.gz (any case), in a stable order. Each file, and each folder behind
// links, is taken once. Fails with a description when the path names
// nothing or a folder holds no STEP file.
struct FoundFiles {
  std::vector<std::string> paths;
  std::string error;  // empty when the path gave files
};
FoundFiles find_step_files(const std::string& path);

}  // namespace p21dedup

#endif
