// Held folders under Node (WebAssembly): by path. Emscripten's file system
// there resolves every *at call through the path of the folder's stream,
// so a descriptor would hold nothing more than the path does: a folder
// moved meanwhile, or replaced by a link, is reached by its path again.
// Each call still follows no link at the file's own name.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/held_folder.h"

namespace p21dedup {
namespace {

std::string in(const std::string& folder, const std::string& name) { return folder + "/" + name; }

}  // namespace

Result<std::shared_ptr<HeldFolder>> HeldFolder::adopt(int, std::string path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return os_error(errno);
  if (!S_ISDIR(info.st_mode)) return os_error(ENOTDIR);
  return std::shared_ptr<HeldFolder>(new HeldFolder(-1, std::move(path), FolderIdentity{info.st_dev, info.st_ino}));
}

Result<std::shared_ptr<HeldFolder>> HeldFolder::open(const std::string& path) { return adopt(-1, path); }

Result<std::shared_ptr<HeldFolder>> HeldFolder::open_subfolder(const std::string& name) const {
  struct stat info;
  if (::lstat(in(path_, name).c_str(), &info) != 0) return os_error(errno);
  if (S_ISLNK(info.st_mode)) return os_error(ELOOP);
  return adopt(-1, in(path_, name));
}

HeldFolder::~HeldFolder() = default;

Result<std::vector<std::string>> HeldFolder::names() const {
  DIR* dir = ::opendir(path_.c_str());
  if (dir == nullptr) return os_error(errno);
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) break;
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  const int code = errno;
  ::closedir(dir);
  if (code != 0) return os_error(code);
  return names;
}

int HeldFolder::stat_entry(const std::string& name, bool follow, struct stat& info) const {
  const std::string path = in(path_, name);
  return (follow ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info)) == 0 ? 0 : errno;
}

Result<FileStamp> HeldFolder::stamp(const std::string& name) const {
  struct stat info;
  if (const int code = stat_entry(name, false, info)) return os_error(code);
  return stamp_from(info);
}

int HeldFolder::open_file(const std::string& name, int flags, mode_t mode) const {
  return ::open(in(path_, name).c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
}

bool HeldFolder::may_write(const std::string& name) const { return ::access(in(path_, name).c_str(), W_OK) == 0; }

int HeldFolder::rename(const std::string& from, const std::string& to) const {
  return ::rename(in(path_, from).c_str(), in(path_, to).c_str()) == 0 ? 0 : errno;
}

int HeldFolder::remove(const std::string& name) const { return ::unlink(in(path_, name).c_str()) == 0 ? 0 : errno; }

int HeldFolder::flush() const {
  const Descriptor folder(::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return folder.get() >= 0 ? flush_to_disk(folder.get()) : errno;
}

void allow_every_descriptor() {}

}  // namespace p21dedup
