// For the POSIX and Node backends of reading and replacing (text_file.cpp,
// file_replacement_beside.cpp): the calls of a held folder that take the
// C library's own types. Backends: held_folder_posix.cpp, held_folder_node.cpp.
#ifndef P21DEDUP_HELD_FOLDER_POSIX_H
#define P21DEDUP_HELD_FOLDER_POSIX_H

#include <dirent.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/held_folder.h"

namespace p21dedup {

// What `name` is (with `follow`, what a link there leads to): 0, or the
// error's number.
int stat_entry(const HeldFolder& folder, const std::string& name, bool follow, struct stat& info);
// open(2) of `name` in the folder, with O_NOFOLLOW and O_CLOEXEC added: a
// descriptor, or -1 and errno.
int open_file(const HeldFolder& folder, const std::string& name, int flags, mode_t mode = 0);
// Whether the process may write the file `name` (errno says why not).
bool may_write(const HeldFolder& folder, const std::string& name);
// The mode of a new file that takes no old file's mode: `wanted` (0666
// when the file is no copy of another), less the process's umask.
mode_t new_file_mode(mode_t wanted);

// The names in an open folder, "." and ".." left out; the folder is
// closed (held_folder_stat.cpp).
Result<std::vector<std::string>> names_in(DIR* dir);

// What a stat(2) says, as a walk sees it.
inline PathInfo path_info_from(const struct stat& info) {
  PathInfo found;
  found.kind = S_ISREG(info.st_mode)   ? PathInfo::Kind::kFile
               : S_ISDIR(info.st_mode) ? PathInfo::Kind::kFolder
               : S_ISLNK(info.st_mode) ? PathInfo::Kind::kLink
                                       : PathInfo::Kind::kOther;
  found.device = static_cast<uint64_t>(info.st_dev);
  found.inode = static_cast<uint64_t>(info.st_ino);
  found.size = static_cast<uint64_t>(info.st_size);
  found.permissions = static_cast<uint32_t>(info.st_mode & 0777);
  return found;
}

}  // namespace p21dedup

#endif
