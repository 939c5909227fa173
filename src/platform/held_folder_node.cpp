// Held folders under Node (WebAssembly): by path. Emscripten's file system
// there resolves every *at call through the path of the folder's stream,
// so a descriptor would hold nothing more than the path does: a folder
// moved meanwhile, or replaced by a link, is reached by its path again.
// Each call still follows no link at the file's own name.
#include <dirent.h>
#include <emscripten/emscripten.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/held_folder_posix.h"

namespace p21dedup {
namespace {

std::string in(const std::string& folder, const std::string& name) { return folder + "/" + name; }

// The process's own umask: WebAssembly's C library keeps one of its own,
// which says nothing of the machine's.
// clang-format off: JavaScript
EM_JS(int, node_umask, (), { return typeof process == 'object' ? process.umask() : 0o022; });
// A file's stamp from Node's own lstat, in nanoseconds: the C library's
// stat(2) there gives whole seconds, so that a file rewritten within the
// second of a read (a half-written text read meanwhile) kept its stamp.
// `out`: device, inode, size, then the seconds and nanoseconds of the last
// modification and of the last change. 0, an error's number, or -1 where
// there is no Node (a browser: no file of the machine is stamped there).
EM_JS(int, node_stamp, (const char* path, double* out), {
  if (typeof require != 'function') return -1;
  let info;
  try {
    info = require('fs').lstatSync(UTF8ToString(path), {bigint : true});
  } catch (e) {
    return ERRNO_CODES[e.code] || ERRNO_CODES.EIO;
  }
  const billion = BigInt(1000000000), modified = info.mtimeNs, changed = info.ctimeNs;
  const values =
      [ info.dev, info.ino, info.size, modified / billion, modified % billion, changed / billion, changed % billion ];
  for (let at = 0; at < values.length; ++at) HEAPF64[(out >> 3) + at] = Number(values[at]);
  return 0;
});
// clang-format on

}  // namespace

Result<std::shared_ptr<HeldFolder>> HeldFolder::adopt(FolderHandle, std::string path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return os_error(errno);
  if (!S_ISDIR(info.st_mode)) return os_error(ENOTDIR);
  return std::shared_ptr<HeldFolder>(
      new HeldFolder(kNoFolderHandle, std::move(path), FolderIdentity{info.st_dev, info.st_ino}));
}

Result<std::shared_ptr<HeldFolder>> HeldFolder::open(const std::string& path) { return adopt(kNoFolderHandle, path); }

Result<std::shared_ptr<HeldFolder>> HeldFolder::open_subfolder(const std::string& name) const {
  struct stat info;
  if (::lstat(in(path_, name).c_str(), &info) != 0) return os_error(errno);
  if (S_ISLNK(info.st_mode)) return os_error(ELOOP);
  return adopt(kNoFolderHandle, in(path_, name));
}

Status HeldFolder::make_subfolder(const std::string& name) const {
  if (::mkdir(in(path_, name).c_str(), 0777) != 0) return os_error(errno);
  return {};
}

HeldFolder::~HeldFolder() = default;

Result<std::vector<std::string>> HeldFolder::names() const {
  DIR* dir = ::opendir(path_.c_str());
  if (dir == nullptr) return os_error(errno);
  return names_in(dir);
}

int stat_entry(const HeldFolder& folder, const std::string& name, bool follow, struct stat& info) {
  const std::string path = in(folder.path(), name);
  return (follow ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info)) == 0 ? 0 : errno;
}

int open_file(const HeldFolder& folder, const std::string& name, int flags, mode_t mode) {
  return ::open(in(folder.path(), name).c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
}

Result<FileStamp> HeldFolder::stamp(const std::string& name) const {
  const std::string path = in(path_, name);
  double found[7];
  const int code = node_stamp(path.c_str(), found);
  if (code > 0) return os_error(code);
  if (code < 0) {
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0) return os_error(errno);
    return stamp_from(info);
  }
  const auto whole = [&](int at) { return static_cast<uint64_t>(found[at]); };
  const auto nanoseconds = [&](int at) {
    return static_cast<int64_t>(found[at]) * 1000000000 + static_cast<int64_t>(found[at + 1]);
  };
  return FileStamp{whole(0), whole(1), whole(2), nanoseconds(3), nanoseconds(5)};
}

bool may_write(const HeldFolder& folder, const std::string& name) {
  return ::access(in(folder.path(), name).c_str(), W_OK) == 0;
}

mode_t new_file_mode(mode_t wanted) { return wanted & 0777 & ~static_cast<mode_t>(node_umask()); }

Status HeldFolder::rename(const std::string& from, const std::string& to) const {
  if (::rename(in(path_, from).c_str(), in(path_, to).c_str()) != 0) return os_error(errno);
  return {};
}

Status HeldFolder::remove(const std::string& name) const {
  if (::unlink(in(path_, name).c_str()) != 0) return os_error(errno);
  return {};
}

Status HeldFolder::flush() const {
  const Descriptor folder(::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) return os_error(errno);
  if (const int failed = flush_to_disk(folder.get())) return os_error(failed);
  return {};
}

void allow_every_descriptor() {}

}  // namespace p21dedup
