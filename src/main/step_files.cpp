#include "main/step_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <map>
#include <set>
#include <utility>

#include "platform/file_names.h"
#include "platform/file_replacement.h"
#include "platform/file_system.h"
#include "platform/text_file.h"

namespace p21dedup {
namespace {

bool is_step_name(const std::string& name) {
  for (const std::string_view suffix : {".stp", ".step", ".p21", ".stpz", ".stp.gz", ".step.gz"}) {
    if (ends_with_any_case(name, suffix)) return true;
  }
  return false;
}

using FileKey = std::pair<dev_t, ino_t>;
FileKey key_of(const struct stat& info) { return {info.st_dev, info.st_ino}; }

std::string line(const std::string& path, const std::string& what) { return "p21dedup: " + path + ": " + what + "\n"; }
std::string unreadable(const std::string& why) { return "cannot read this folder: " + why; }

// The path with every link on the way resolved; the path itself when that
// fails (it is then reported when it is read).
std::string resolved(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return path;
  std::string location = real;
  std::free(real);
  return location;
}

// The walk holds the folder it lists and the ones above it: as many
// descriptors as the tree is deep. The files found keep only a route to
// their folder (held_folder.h).
class Finder {
 public:
  explicit Finder(bool follow_links) : follow_links_(follow_links) {}

  void take_path(const std::string& path) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) {
      fail(line(path, os_error_description(errno)));
      return;
    }
    if (S_ISDIR(info.st_mode)) {
      take_folder(path, true);
      return;
    }
    take_named_file(path, info);
  }

  FoundFiles result() { return std::move(found_); }

 private:
  // A folder named by the user, or reached through a link that is
  // followed: its path resolved once, and held from then on.
  void take_folder(const std::string& path, bool named) {
    Result<std::shared_ptr<HeldFolder>> held = HeldFolder::open(resolved(path));
    if (!held.ok()) {
      fail(line(path, unreadable(held.error().description)));
      return;
    }
    if (!folders_seen_.insert(held.value()->identity()).second) return;  // named again: its files are taken
    const size_t files_before = found_.files.size(), failures_before = failures_;
    walk(*held.value(), FolderRoute::top(*held.value()), path);
    // A folder that could not be read is told so, not as having no file.
    if (named && found_.files.size() == files_before && failures_ == failures_before) {
      fail(line(path, "no STEP file in this folder"));
    }
  }

  // A file named by the user, or reached through a link that is followed:
  // its folder resolved once.
  void take_named_file(const std::string& path, const struct stat& info) {
    if (!S_ISREG(info.st_mode)) {
      fail(line(path, kNotARegularFile));
      return;
    }
    const std::string location = resolved(path);
    Result<std::shared_ptr<HeldFolder>> held = HeldFolder::open(directory_of(location));
    if (!held.ok()) {
      fail(line(path, unreadable(held.error().description)));
      return;
    }
    std::shared_ptr<const FolderRoute>& route = named_folders_[held.value()->identity()];
    if (!route) route = FolderRoute::top(*held.value());
    take_file(path, route, name_in_folder(location), info);
  }

  void take_file(const std::string& path, const std::shared_ptr<const FolderRoute>& folder, const std::string& name,
                 const struct stat& info) {
    // A FIFO would keep the run waiting for a writer, a device reading
    // without end: neither is opened.
    if (!S_ISREG(info.st_mode)) {
      fail(line(path, kNotARegularFile));
      return;
    }
    if (!files_seen_.insert(key_of(info)).second) return;
    found_.files.push_back(StepFile{path, folder, name, static_cast<uint64_t>(info.st_size)});
  }

  // Depth first, entries in byte order.
  void walk(const HeldFolder& folder, const std::shared_ptr<const FolderRoute>& route, const std::string& path) {
    Result<std::vector<std::string>> names = folder.names();
    if (!names.ok()) {
      fail(line(path, unreadable(names.error().description)));
      return;
    }
    std::sort(names.value().begin(), names.value().end());
    // "lib/" and "lib" give the same paths: "lib/a.step", not "lib//a.step".
    const std::string prefix = path.substr(0, path.find_last_not_of('/') + 1) + "/";
    for (const std::string& name : names.value()) take_entry(folder, route, prefix + name, name);
  }

  void take_entry(const HeldFolder& folder, const std::shared_ptr<const FolderRoute>& route, const std::string& path,
                  const std::string& name, bool looked_again = false) {
    struct stat info;
    if (const int failed = folder.stat_entry(name, false, info)) {
      if (failed != ENOENT) fail(line(path, os_error_description(failed)));  // else gone meanwhile
      return;
    }
    if (S_ISLNK(info.st_mode)) {
      struct stat target;
      const bool leads_somewhere = folder.stat_entry(name, true, target) == 0;
      const bool matters = is_step_name(name) || (leads_somewhere && S_ISDIR(target.st_mode));
      if (!matters) return;
      if (!follow_links_) {
        tell(line(path, "a symbolic link; left as it is (--follow-links follows links)"));
        return;
      }
      if (!leads_somewhere) return;  // a dangling link
      if (S_ISDIR(target.st_mode)) {
        take_folder(path, false);
      } else if (!is_temporary_name(name)) {
        take_named_file(path, target);
      }
      return;
    }
    if (S_ISDIR(info.st_mode)) {
      Result<std::shared_ptr<HeldFolder>> held = folder.open_subfolder(name);
      if (!held.ok()) {
        // Moved or replaced since it was looked at: taken as it is now.
        struct stat now;
        if (!looked_again && (folder.stat_entry(name, false, now) != 0 || !S_ISDIR(now.st_mode))) {
          take_entry(folder, route, path, name, true);
          return;
        }
        fail(line(path, unreadable(held.error().description)));
        return;
      }
      if (folders_seen_.insert(held.value()->identity()).second) {
        walk(*held.value(), FolderRoute::below(route, name, *held.value()), path);
      }
      return;
    }
    if (is_temporary_name(name)) {
      tell(line(path, "left by an earlier run that was stopped; it can be removed"));
      return;
    }
    if (is_step_name(name)) take_file(path, route, name, info);
  }

  void fail(std::string text) {
    found_.notes.push_back(FindingNote{std::move(text), true});
    ++failures_;
  }
  void tell(std::string text) { found_.notes.push_back(FindingNote{std::move(text), false}); }

  bool follow_links_;
  FoundFiles found_;
  size_t failures_ = 0;
  std::set<FolderIdentity> folders_seen_;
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
