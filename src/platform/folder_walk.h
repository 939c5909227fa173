// What a walk over folders asks of the system: what a path names, and the
// names in a folder. POSIX: folder_walk_posix.cpp; Windows, where links
// are reparse points (junctions, symbolic links): folder_walk_windows.cpp.
#ifndef P21DEDUP_FOLDER_WALK_H
#define P21DEDUP_FOLDER_WALK_H

#include <cstdint>
#include <string>
#include <vector>

#include "p21dedup/result.h"

namespace p21dedup {

struct PathInfo {
  // kNothing: no entry of that name (only from HeldFolder::look_at; a path
  // that names nothing is an error of look_at below).
  enum class Kind { kFile, kFolder, kLink, kOther, kNothing };
  Kind kind = Kind::kOther;
  uint64_t device = 0, inode = 0;  // which file or folder it is
  uint64_t size = 0;
  uint32_t permissions = 0;  // its read, write and execute bits (POSIX; 0 on Windows)
};

// What `path` names; with `follow`, what a link there leads to (so never
// kLink).
Result<PathInfo> look_at(const std::string& path, bool follow);

// The names in the folder, "." and ".." left out, in no order.
Result<std::vector<std::string>> folder_names(const std::string& path);

// The path with every link on the way resolved; the path itself when that
// fails (it is then reported when it is read).
std::string resolved_path(const std::string& path);

}  // namespace p21dedup

#endif
