// What the POSIX and Node backends of a file's replacement share, through
// the calls both C libraries have: the new file made beside the old one in
// its held folder, given its mode and owner, and read back. How a path is
// written as given, and how a batch reaches the disk, is each backend's
// (file_replacement_posix.cpp, file_replacement_node.cpp).
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "platform/file_replacement.h"
#include "platform/file_system.h"
#include "platform/held_folder_posix.h"
#include "platform/stop_signals.h"

namespace p21dedup {
namespace {

// The path that a chain of symbolic links ends at (the path itself when it
// is no link, or names nothing yet).
std::string follow_links(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    std::string target(PATH_MAX, '\0');
    const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
    if (length < 0) return path;
    target.resize(static_cast<size_t>(length));
    path = target[0] == '/' ? target : directory_of(path) + "/" + target;
  }
  return path;  // a loop of links: the direct write reports it
}

// A name for a new file that is not there yet, as mkstemp makes one; it is
// created with O_EXCL, and another name is tried when it is taken.
std::string temporary_name() {
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 random{std::random_device{}() ^ (uint64_t(::getpid()) << 32)};
  std::string name(kTemporaryPrefix);
  for (int i = 0; i < 6; ++i) name += kLetters[random() % (sizeof(kLetters) - 1)];
  return name;
}

}  // namespace

bool replaced_through_new_file(const std::string& path) {
  struct stat existing;
  return ::stat(path.c_str(), &existing) != 0 || S_ISREG(existing.st_mode);
}

Result<FileReplacement> FileReplacement::open(const std::string& path, DirectWrite direct) {
  struct stat existing, target_info;
  const bool exists = ::stat(path.c_str(), &existing) == 0;
  // A device, a FIFO, a pipe reached through /dev/stdout, a folder: the
  // path as given is written (or fails as such).
  if (exists && !S_ISREG(existing.st_mode)) return written_directly(path);
  const std::string target = follow_links(path);
  // Links that lead to no path of the file (/proc/self/fd/1 of a file that
  // was deleted, say): again the path as given.
  if (exists && (::stat(target.c_str(), &target_info) != 0 || !same_file(existing, target_info))) {
    return written_directly(path);
  }
  Result<std::shared_ptr<HeldFolder>> folder = HeldFolder::open(directory_of(target));
  if (!folder.ok()) return folder.error();
  return beside(std::move(folder.value()), name_in_folder(target), direct);
}

Result<FileReplacement> FileReplacement::beside(std::shared_ptr<HeldFolder> folder, const std::string& name,
                                                DirectWrite direct, std::optional<uint32_t> permissions_if_new) {
  struct stat existing;
  const int missing = stat_entry(*folder, name, false, existing);
  const bool exists = missing == 0;
  if (missing != 0 && missing != ENOENT) return os_error(missing);
  if (exists && !S_ISREG(existing.st_mode)) return Error{kChangedMeanwhile};
  // Renaming over a file needs only its folder to be writable; writing it
  // needs the file itself to be. A file with no write bit, or one the user
  // may not write, stays as it is (root included: a read-only file is a
  // choice someone made), as a direct write would leave it.
  if (exists && (existing.st_mode & 0222) == 0) return os_error(EACCES);
  if (exists && !may_write(*folder, name)) return os_error(errno);
  FileReplacement replacement;
  replacement.folder_ = std::move(folder);
  replacement.name_ = name;
  {
    // Made and remembered as one step, so that a stop removes it.
    const StopHeld held;
    std::string temporary;
    int made = EEXIST;
    for (int tries = 0; tries < 100 && made == EEXIST; ++tries) {
      temporary = temporary_name();
      replacement.fd_ = open_file(*replacement.folder_, temporary, O_RDWR | O_CREAT | O_EXCL, 0600);
      made = replacement.fd_ < 0 ? errno : 0;
    }
    if (made == 0) {
      replacement.temporary_key_ = remember_temporary(replacement.folder_, temporary);
      replacement.temporary_ = std::move(temporary);
    } else if (direct == DirectWrite::kRefused) {
      return Error{std::string(kNoNewFileBeside) + os_error_description(made) + "; left as it is"};
    }
  }
  if (replacement.temporary_.empty()) {
    // A folder where no new file can be made: the file itself is written.
    replacement.fd_ = open_file(*replacement.folder_, name, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (replacement.fd_ < 0) return os_error(errno);
    return replacement;
  }
  const mode_t mode =
      exists ? (existing.st_mode & 07777) : new_file_mode(static_cast<mode_t>(permissions_if_new.value_or(0666)));
  if (::fchmod(replacement.fd_, mode) != 0) return os_error(errno);
  // Keeping the owner needs privileges that a user seldom has; a file that
  // changes owner is no reason to fail the write.
  if (exists) (void)::fchown(replacement.fd_, existing.st_uid, existing.st_gid);
  return replacement;
}

Result<size_t> FileReplacement::read_back(uint64_t offset, size_t size, std::string& out) const {
  const size_t filled = out.size();
  out.resize(filled + size);
  for (;;) {
    const ssize_t got = ::pread(fd_, out.data() + filled, size, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      out.resize(filled);
      return os_error(errno);
    }
    out.resize(filled + static_cast<size_t>(got));
    return static_cast<size_t>(got);
  }
}

}  // namespace p21dedup
