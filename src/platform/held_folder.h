// Folders held open, so that the files in them are read, stamped, made,
// renamed and removed where the folder is, whatever happens to its path
// meanwhile: a folder moved away, or replaced by a link, is never written
// through.
//
// Only portable types here. The backend is chosen by the build:
// held_folder_posix.cpp keeps a descriptor of the folder and calls openat,
// fstatat, renameat, unlinkat; held_folder_node.cpp (WebAssembly under
// Node, whose file system resolves those calls through the folder's path
// anyway) calls the same by path; held_folder_windows.cpp works by path
// too, each file's own name opened as a reparse point, not followed (the
// README's Windows section says what that leaves open). What only the
// POSIX backends of reading and replacing need is in held_folder_posix.h.
#ifndef P21DEDUP_HELD_FOLDER_H
#define P21DEDUP_HELD_FOLDER_H

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "p21dedup/result.h"
#include "platform/file_system.h"
#include "platform/folder_handle.h"
#include "platform/folder_walk.h"

namespace p21dedup {

// Which folder a handle holds: its device and inode.
struct FolderIdentity {
  uint64_t device = 0, inode = 0;
  bool operator==(const FolderIdentity&) const = default;
  auto operator<=>(const FolderIdentity&) const = default;
};

class HeldFolder {
 public:
  // The folder at `path`, links on the way followed (a path the user
  // named, or a link the user asked to follow).
  static Result<std::shared_ptr<HeldFolder>> open(const std::string& path);
  ~HeldFolder();
  HeldFolder(const HeldFolder&) = delete;
  HeldFolder& operator=(const HeldFolder&) = delete;

  // The subfolder `name`, with no link followed: a link there fails with
  // ELOOP or ENOTDIR.
  Result<std::shared_ptr<HeldFolder>> open_subfolder(const std::string& name) const;
  // A new subfolder `name`, made as mkdir makes one (the umask's
  // permissions); an entry of that name already there fails with its
  // error (EEXIST), whatever it is.
  Status make_subfolder(const std::string& name) const;
  // The names in the folder, "." and ".." left out, in no order.
  Result<std::vector<std::string>> names() const;
  // What `name` is (with `follow`, what a link there leads to), of kind
  // kNothing when no such entry is there.
  Result<PathInfo> look_at(const std::string& name, bool follow) const;
  Result<FileStamp> stamp(const std::string& name) const;
  // `from` renamed over `to`, both in the folder.
  Status rename(const std::string& from, const std::string& to) const;
  Status remove(const std::string& name) const;
  // The folder's entries (new names) to the disk.
  Status flush() const;

  const std::string& path() const { return path_; }  // where it was found
  FolderIdentity identity() const { return identity_; }
  // The system's handle of the folder, kNoFolderHandle where the backend
  // works by path.
  FolderHandle handle() const { return handle_; }

 private:
  HeldFolder(FolderHandle handle, std::string path, FolderIdentity identity)
      : handle_(handle), path_(std::move(path)), identity_(identity) {}
  // The folder open as `handle` (or, by path, kNoFolderHandle), or the
  // system's error.
  static Result<std::shared_ptr<HeldFolder>> adopt(FolderHandle handle, std::string path);
  FolderHandle handle_;
  std::string path_;
  FolderIdentity identity_;
};

// So many descriptors as the system lets the process have: an in-place run
// holds a folder for each file in flight.
void allow_every_descriptor();

// What a folder met on a walk failed with once it was moved or replaced.
inline constexpr const char* kFolderChanged =
    "its folder was moved or replaced by another program meanwhile; it is left as it is";

// Where a folder was found, so that it can be held again while its files
// are at work, and only then: a walk over thousands of folders keeps no
// descriptor of each. Held again, it is reached from the folder above it
// (each step with no link followed) and must be the very folder found;
// otherwise the hold fails with kFolderChanged. The handle is shared by
// every file of the folder in flight at once, and closes with the last.
class FolderRoute {
 public:
  // A folder the user named, found as `found` (its path resolved once).
  static std::shared_ptr<const FolderRoute> top(const HeldFolder& found);
  // A subfolder `name` of `parent`, found as `found`.
  static std::shared_ptr<const FolderRoute> below(std::shared_ptr<const FolderRoute> parent, const std::string& name,
                                                  const HeldFolder& found);

  Result<std::shared_ptr<HeldFolder>> hold() const;
  const std::string& path() const { return path_; }

  FolderRoute(std::shared_ptr<const FolderRoute> parent, std::string name, std::string path, FolderIdentity identity)
      : parent_(std::move(parent)), name_(std::move(name)), path_(std::move(path)), identity_(identity) {}

 private:
  std::shared_ptr<const FolderRoute> parent_;  // null for a top folder
  std::string name_;                           // in the parent; empty for a top folder
  std::string path_;
  FolderIdentity identity_;
  mutable std::mutex mutex_;
  mutable std::weak_ptr<HeldFolder> held_;
};

}  // namespace p21dedup

#endif
