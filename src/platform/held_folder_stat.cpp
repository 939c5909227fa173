// What the POSIX and Node backends of a held folder share: looking at an
// entry through stat_entry, and listing an open folder. (A file's stamp is
// each backend's own: Node's stat(2) there tells whole seconds.)
#include <dirent.h>

#include <cerrno>

#include "platform/file_system.h"
#include "platform/held_folder_posix.h"

namespace p21dedup {

Result<PathInfo> HeldFolder::look_at(const std::string& name, bool follow) const {
  struct stat info;
  if (const int code = stat_entry(*this, name, follow, info)) {
    if (code != ENOENT) return os_error(code);
    return PathInfo{.kind = PathInfo::Kind::kNothing};
  }
  return path_info_from(info);
}

Result<std::vector<std::string>> names_in(DIR* dir) {
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) break;
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  const int code = errno;  // an entry that could not be read ends the list
  ::closedir(dir);
  if (code != 0) return os_error(code);
  return names;
}

}  // namespace p21dedup
