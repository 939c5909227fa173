// Held folders on Windows, by path: every call reaches the folder through
// its path, and a new file is made, renamed or removed only once the folder
// there is checked to be still the one held
// (its volume serial number and file index), so that a folder moved away
// or replaced by a junction is not written through; each file's own name is
// opened as a reparse point, not followed. What is left open: a folder
// swapped in the moment between that check and the call (the README's
// Windows section says so).
#include "platform/held_folder_windows.h"

#include "platform/folder_walk.h"
#include "platform/held_folder.h"
#include "platform/windows_text.h"

namespace p21dedup {
namespace {

FolderIdentity identity_of(const PathInfo& info) { return FolderIdentity{info.device, info.inode}; }

bool names_nothing(const std::string& path) {
  if (::GetFileAttributesW(wide_path(path).c_str()) != INVALID_FILE_ATTRIBUTES) return false;
  const DWORD code = ::GetLastError();
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

}  // namespace

Status still_held(const HeldFolder& folder) {
  const Result<PathInfo> here = p21dedup::look_at(folder.path(), true);
  if (!here.ok() || !(identity_of(here.value()) == folder.identity())) return Error{kFolderChanged};
  return {};
}

Result<std::shared_ptr<HeldFolder>> HeldFolder::adopt(FolderHandle, std::string path) {
  const Result<PathInfo> found = p21dedup::look_at(path, true);
  if (!found.ok()) return found.error();
  if (found.value().kind != PathInfo::Kind::kFolder) return windows_error(ERROR_DIRECTORY);
  return std::shared_ptr<HeldFolder>(new HeldFolder(kNoFolderHandle, std::move(path), identity_of(found.value())));
}

Result<std::shared_ptr<HeldFolder>> HeldFolder::open(const std::string& path) { return adopt(kNoFolderHandle, path); }

Result<std::shared_ptr<HeldFolder>> HeldFolder::open_subfolder(const std::string& name) const {
  const Result<PathInfo> found = p21dedup::look_at(path_in_folder(path_, name), false);
  if (!found.ok()) return found.error();
  if (found.value().kind == PathInfo::Kind::kLink) return windows_error(ERROR_CANT_RESOLVE_FILENAME);
  return adopt(kNoFolderHandle, path_in_folder(path_, name));
}

// Only in the folder held, as a new file is made.
Status HeldFolder::make_subfolder(const std::string& name) const {
  if (Status here = still_held(*this); !here.ok()) return here;
  if (!::CreateDirectoryW(wide_path(path_in_folder(path_, name)).c_str(), nullptr)) return last_windows_error();
  return {};
}

HeldFolder::~HeldFolder() = default;

Result<std::vector<std::string>> HeldFolder::names() const { return folder_names(path_); }

Result<PathInfo> HeldFolder::look_at(const std::string& name, bool follow) const {
  const std::string path = path_in_folder(path_, name);
  Result<PathInfo> found = p21dedup::look_at(path, follow);
  if (!found.ok() && names_nothing(path)) return PathInfo{.kind = PathInfo::Kind::kNothing};
  return found;
}

Result<FileStamp> HeldFolder::stamp(const std::string& name) const { return stamp_of(path_in_folder(path_, name)); }

// ReplaceFileW keeps the old file's attributes, security and creation time;
// a name that holds no file yet takes the new one as it is.
Status HeldFolder::rename(const std::string& from, const std::string& to) const {
  if (Status here = still_held(*this); !here.ok()) return here;
  const std::wstring source = wide_path(path_in_folder(path_, from)), target = wide_path(path_in_folder(path_, to));
  if (::ReplaceFileW(target.c_str(), source.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) {
    return {};
  }
  if (::GetLastError() == ERROR_FILE_NOT_FOUND &&
      ::MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return {};
  }
  return last_windows_error();
}

// Only in the folder held: a temporary of the same name in whatever folder
// now has the path is not this run's.
Status HeldFolder::remove(const std::string& name) const {
  if (Status here = still_held(*this); !here.ok()) return here;
  if (!::DeleteFileW(wide_path(path_in_folder(path_, name)).c_str())) return last_windows_error();
  return {};
}

// The new names went to the disk with MOVEFILE_WRITE_THROUGH; Windows has
// no flush of a folder's entries that a user may call.
Status HeldFolder::flush() const { return {}; }

void allow_every_descriptor() {}

}  // namespace p21dedup
