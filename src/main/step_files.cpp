#include "main/step_files.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "p21dedup/step_file_names.h"
#include "platform/file_replacement.h"
#include "platform/file_system.h"
#include "platform/folder_walk.h"
#include "platform/text_file.h"

namespace p21dedup {
namespace {

using FileKey = std::pair<uint64_t, uint64_t>;
FileKey key_of(const PathInfo& info) { return {info.device, info.inode}; }

std::string line(const std::string& path, const std::string& what) { return "p21dedup: " + path + ": " + what + "\n"; }
std::string unreadable(const std::string& why) { return "cannot read this folder: " + why; }

// The walk holds the folder it lists and the ones above it: as many
// descriptors as the tree is deep. The files found keep only a route to
// their folder (held_folder.h).
class Finder {
 public:
  explicit Finder(bool follow_links) : follow_links_(follow_links) {}

  void take_path(const std::string& path) {
    const Result<PathInfo> info = look_at(path, true);
    if (!info.ok()) {
      fail(line(path, info.error().description));
      return;
    }
    if (info.value().kind == PathInfo::Kind::kFolder) {
      take_folder(path, "", true);
      return;
    }
    take_named_file(path, name_in_folder(path), info.value());
  }

  FoundFiles result() { return std::move(found_); }

 private:
  // A folder named by the user, or reached through a link that is
  // followed: its path resolved once, and held from then on. `below`: its
  // path below the folder named ("" for that one).
  void take_folder(const std::string& path, const std::string& below, bool named) {
    Result<std::shared_ptr<HeldFolder>> held = HeldFolder::open(resolved_path(path));
    if (!held.ok()) {
      fail(line(path, unreadable(held.error().description)));
      return;
    }
    if (!found_.folders.emplace(held.value()->identity(), path).second) return;  // named again: its files are taken
    const size_t files_before = found_.files.size(), failures_before = failures_;
    walk(*held.value(), FolderRoute::top(*held.value()), path, below);
    // A folder that could not be read is told so, not as having no file.
    if (named && found_.files.size() == files_before && failures_ == failures_before) {
      fail(line(path, "no STEP file in this folder"));
    }
  }

  // A file named by the user, or reached through a link that is followed:
  // its folder resolved once.
  void take_named_file(const std::string& path, const std::string& below, const PathInfo& info) {
    if (info.kind != PathInfo::Kind::kFile) {
      fail(line(path, kNotARegularFile));
      return;
    }
    const std::string location = resolved_path(path);
    Result<std::shared_ptr<HeldFolder>> held = HeldFolder::open(directory_of(location));
    if (!held.ok()) {
      fail(line(path, unreadable(held.error().description)));
      return;
    }
    std::shared_ptr<const FolderRoute>& route = named_folders_[held.value()->identity()];
    if (!route) route = FolderRoute::top(*held.value());
    take_file(path, route, name_in_folder(location), below, info);
  }

  void take_file(const std::string& path, const std::shared_ptr<const FolderRoute>& folder, const std::string& name,
                 const std::string& below, const PathInfo& info) {
    // A FIFO would keep the run waiting for a writer, a device reading
    // without end: neither is opened.
    if (info.kind != PathInfo::Kind::kFile) {
      fail(line(path, kNotARegularFile));
      return;
    }
    if (!files_seen_.insert(key_of(info)).second) return;
    found_.files.push_back(StepFile{path, folder, name, below, info.size, info.device, info.inode, info.permissions});
  }

  // Depth first, entries in byte order.
  void walk(const HeldFolder& folder, const std::shared_ptr<const FolderRoute>& route, const std::string& path,
            const std::string& below) {
    Result<std::vector<std::string>> names = folder.names();
    if (!names.ok()) {
      fail(line(path, unreadable(names.error().description)));
      return;
    }
    std::sort(names.value().begin(), names.value().end());
    // "lib/" and "lib" give the same paths: "lib/a.step", not "lib//a.step".
    const std::string prefix = path.substr(0, path.find_last_not_of('/') + 1) + "/";
    const std::string below_prefix = below.empty() ? below : below + "/";
    for (const std::string& name : names.value()) {
      take_entry(folder, route, {prefix + name, below_prefix + name}, name);
    }
  }

  // An entry's path as reported, and below the folder named.
  struct EntryPath {
    std::string path, below;
  };

  void take_entry(const HeldFolder& folder, const std::shared_ptr<const FolderRoute>& route, const EntryPath& entry,
                  const std::string& name, bool looked_again = false) {
    const std::string& path = entry.path;
    const Result<PathInfo> looked = folder.look_at(name, false);
    if (!looked.ok()) {
      fail(line(path, looked.error().description));
      return;
    }
    const PathInfo& info = looked.value();
    if (info.kind == PathInfo::Kind::kNothing) return;  // gone meanwhile
    if (info.kind == PathInfo::Kind::kLink) {
      const Result<PathInfo> followed = folder.look_at(name, true);
      const bool leads_somewhere = followed.ok() && followed.value().kind != PathInfo::Kind::kNothing;
      const PathInfo target = leads_somewhere ? followed.value() : PathInfo{};
      const bool matters = is_step_file_name(name) || target.kind == PathInfo::Kind::kFolder;
      if (!matters) return;
      if (!follow_links_) {
        tell(line(path, "a symbolic link; left as it is (--follow-links follows links)"));
        return;
      }
      if (!leads_somewhere) return;  // a dangling link
      if (target.kind == PathInfo::Kind::kFolder) {
        take_folder(path, entry.below, false);
      } else if (!is_temporary_name(name)) {
        take_named_file(path, entry.below, target);
      }
      return;
    }
    if (info.kind == PathInfo::Kind::kFolder) {
      Result<std::shared_ptr<HeldFolder>> held = folder.open_subfolder(name);
      if (!held.ok()) {
        // Moved or replaced since it was looked at: taken as it is now.
        const Result<PathInfo> now = folder.look_at(name, false);
        if (!looked_again && (!now.ok() || now.value().kind != PathInfo::Kind::kFolder)) {
          take_entry(folder, route, entry, name, true);
          return;
        }
        fail(line(path, unreadable(held.error().description)));
        return;
      }
      if (found_.folders.emplace(held.value()->identity(), path).second) {
        walk(*held.value(), FolderRoute::below(route, name, *held.value()), path, entry.below);
      }
      return;
    }
    if (is_temporary_name(name)) {
      tell(line(path, "left by an earlier run that was stopped; it can be removed"));
      return;
    }
    if (is_step_file_name(name)) take_file(path, route, name, entry.below, info);
  }

  void fail(std::string text) {
    found_.notes.push_back(FindingNote{std::move(text), true});
    ++failures_;
  }
  void tell(std::string text) { found_.notes.push_back(FindingNote{std::move(text), false}); }

  bool follow_links_;
  FoundFiles found_;
  size_t failures_ = 0;
  std::set<FileKey> files_seen_;
  std::map<FolderIdentity, std::shared_ptr<const FolderRoute>> named_folders_;
};

}  // namespace

FoundFiles find_step_files(const std::vector<std::string>& paths, bool follow_links) {
  Finder finder(follow_links);
  for (const std::string& path : paths) finder.take_path(path);
  return finder.result();
}

}  // namespace p21dedup
