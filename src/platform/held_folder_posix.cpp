// Held folders on a POSIX system: a descriptor of the folder, and every
// call relative to it.
#include "platform/held_folder_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace p21dedup {
namespace {

// A folder held only to reach what is in it needs no permission to read
// it (a folder the user may write but not list still takes new files).
#if defined(O_PATH)
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif
// Listing and flushing need a readable descriptor, which an O_PATH one is not, so names() and
// flush() open "." again with these flags.
constexpr int kListFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

}  // namespace

// Takes ownership of `fd`: it ends up in the new HeldFolder, or is closed here when fstat fails. A
// negative `fd` is a failed open, whose errno becomes the error.
Result<std::shared_ptr<HeldFolder>> HeldFolder::adopt(FolderHandle fd, std::string path) {
  if (fd < 0) return os_error(errno);
  struct stat info;
  if (::fstat(fd, &info) != 0) {
    // Saved first, since close may overwrite errno.
    const int code = errno;
    ::close(fd);
    return os_error(code);
  }
  return std::shared_ptr<HeldFolder>(new HeldFolder(fd, std::move(path), FolderIdentity{info.st_dev, info.st_ino}));
}

Result<std::shared_ptr<HeldFolder>> HeldFolder::open(const std::string& path) {
  return adopt(::open(path.c_str(), kFolderFlags), path);
}

// A link under `name` is refused, not followed: O_NOFOLLOW stops at it and O_DIRECTORY rejects
// what is no folder.
Result<std::shared_ptr<HeldFolder>> HeldFolder::open_subfolder(const std::string& name) const {
  return adopt(::openat(handle_, name.c_str(), kFolderFlags | O_NOFOLLOW), path_ + "/" + name);
}

Status HeldFolder::make_subfolder(const std::string& name) const {
  if (::mkdirat(handle_, name.c_str(), 0777) != 0) return os_error(errno);
  return {};
}

HeldFolder::~HeldFolder() {
  if (handle_ >= 0) ::close(handle_);
}

Result<std::vector<std::string>> HeldFolder::names() const {
  // fdopendir takes the descriptor over: it reads a copy of its own, from
  // the start.
  const int copy = ::openat(handle_, ".", kListFlags);
  if (copy < 0) return os_error(errno);
  DIR* dir = ::fdopendir(copy);
  // On failure the descriptor is still ours to close; on success names_in closes it along with
  // `dir`.
  if (dir == nullptr) {
    const int code = errno;
    ::close(copy);
    return os_error(code);
  }
  return names_in(dir);
}

// Hands errno back as the result, so that look_at can tell ENOENT from other failures.
int stat_entry(const HeldFolder& folder, const std::string& name, bool follow, struct stat& info) {
  return ::fstatat(folder.handle(), name.c_str(), &info, follow ? 0 : AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
}

// Stamps a link itself, not its target; a missing name is an error here, whereas look_at answers
// kNothing.
Result<FileStamp> HeldFolder::stamp(const std::string& name) const {
  struct stat info;
  if (const int code = stat_entry(*this, name, false, info)) return os_error(code);
  return stamp_from(info);
}

int open_file(const HeldFolder& folder, const std::string& name, int flags, mode_t mode) {
  return ::openat(folder.handle(), name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
}

// AT_EACCESS asks for the effective user, as an open would; the default is the real one.
bool may_write(const HeldFolder& folder, const std::string& name) {
  return ::faccessat(folder.handle(), name.c_str(), W_OK, AT_EACCESS) == 0;
}

mode_t new_file_mode(mode_t wanted) {
  // umask can be read only by setting it, so it is put back at once. With a mask of 022, a wanted
  // 0666 gives 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return wanted & 0777 & ~mask;
}

// Both names resolve against the same descriptor, so the rename stays in this folder even if its
// path has since changed; an existing file at `to` is replaced atomically.
Status HeldFolder::rename(const std::string& from, const std::string& to) const {
  if (::renameat(handle_, from.c_str(), handle_, to.c_str()) != 0) return os_error(errno);
  return {};
}

Status HeldFolder::remove(const std::string& name) const {
  if (::unlinkat(handle_, name.c_str(), 0) != 0) return os_error(errno);
  return {};
}

Status HeldFolder::flush() const {
  const Descriptor folder(::openat(handle_, ".", kListFlags));
  if (folder.get() < 0) return os_error(errno);
  if (const int failed = flush_to_disk(folder.get())) return os_error(failed);
  return {};
}

void allow_every_descriptor() {
  struct rlimit limit;
  // Raises the soft limit to the hard one, which needs no privilege: 1024 of 4096 becomes 4096.
  // Failure leaves the limit as it was.
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  (void)::setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace p21dedup
