#include "main/step_files.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <set>
#include <utility>

#include "platform/file_names.h"
#include "platform/file_replacement.h"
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

// The path with every link on the way resolved; the path itself when that
// fails (it is then reported when it is read).
std::string resolved(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return path;
  std::string location = real;
  std::free(real);
  return location;
}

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
      if (!folders_seen_.insert(key_of(info)).second) return;  // named again: its files are taken
      const size_t before = found_.files.size();
      walk(path);
      if (found_.files.size() == before) fail(line(path, "no STEP file in this folder"));
      return;
    }
    take_file(path, info);
  }

  FoundFiles result() { return std::move(found_); }

 private:
  void take_file(const std::string& path, const struct stat& info) {
    // A FIFO would keep the run waiting for a writer, a device reading
    // without end: neither is opened.
    if (!S_ISREG(info.st_mode)) {
      fail(line(path, kNotARegularFile));
      return;
    }
    if (!files_seen_.insert(key_of(info)).second) return;
    found_.files.push_back(StepFile{path, resolved(path), static_cast<uint64_t>(info.st_size)});
  }

  // Depth first, entries in byte order.
  void walk(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    // "lib/" and "lib" give the same paths: "lib/a.step", not "lib//a.step".
    const std::string prefix = folder.substr(0, folder.find_last_not_of('/') + 1) + "/";
    for (const std::string& name : names) take_entry(prefix + name, name);
  }

  void take_entry(const std::string& path, const std::string& name) {
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0) return;  // gone meanwhile
    if (S_ISLNK(info.st_mode)) {
      struct stat target;
      const bool leads_somewhere = ::stat(path.c_str(), &target) == 0;
      const bool matters = is_step_name(name) || (leads_somewhere && S_ISDIR(target.st_mode));
      if (!matters) return;
      if (!follow_links_) {
        tell(line(path, "a symbolic link; left as it is (--follow-links follows links)"));
        return;
      }
      if (!leads_somewhere) return;  // a dangling link
      info = target;
    }
    if (S_ISDIR(info.st_mode)) {
      if (folders_seen_.insert(key_of(info)).second) walk(path);
      return;
    }
    if (is_temporary_name(name)) {
      tell(line(path, "left by an earlier run that was stopped; it can be removed"));
      return;
    }
    if (is_step_name(name)) take_file(path, info);
  }

  void fail(std::string text) { found_.notes.push_back(FindingNote{std::move(text), true}); }
  void tell(std::string text) { found_.notes.push_back(FindingNote{std::move(text), false}); }

  bool follow_links_;
  FoundFiles found_;
  std::set<FileKey> folders_seen_;
  std::set<FileKey> files_seen_;
};

}  // namespace

FoundFiles find_step_files(const std::vector<std::string>& paths, bool follow_links) {
  Finder finder(follow_links);
  for (const std::string& path : paths) finder.take_path(path);
  return finder.result();
}

}  // namespace p21dedup
