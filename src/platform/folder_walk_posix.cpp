/*
 * Asks the system afresh on each call and keeps no state between calls; failures come back as
 * errors, except in link resolution, which falls back to its input.
 */
#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/file_system.h"
#include "platform/folder_walk.h"
#include "platform/held_folder_posix.h"

namespace p21dedup {

Result<PathInfo> look_at(const std::string& path, bool follow) {
  struct stat info;
  // A dangling link fails with ENOENT when followed, but is described as itself otherwise.
  if ((follow ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info)) != 0) return os_error(errno);
  return path_info_from(info);
}

Result<std::vector<std::string>> folder_names(const std::string& path) {
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return os_error(errno);
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    // Copied, as the next readdir may overwrite the entry.
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  return names;
}

std::string resolved_path(const std::string& path) {
  // Given a null buffer, realpath allocates the result with malloc, hence the free below.
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return path;
  std::string location = real;
  std::free(real);
  return location;
}

}  // namespace p21dedup
