#include "main/step_files.h"

#include <algorithm>
#include <set>
#include <utility>

#include "platform/file_names.h"
#include "platform/file_replacement.h"
#include "platform/folder_walk.h"
#include "platform/text_file.h"

namespace p21dedup {
namespace {

bool is_step_name(const std::string& name) {
  for (const std::string_view suffix : {".stp", ".step", ".p21", ".stpz", ".stp.gz", ".step.gz"}) {
    if (ends_with_any_case(name, suffix)) return true;
  }
  return false;
}

using FileKey = std::pair<uint64_t, uint64_t>;
FileKey key_of(const PathInfo& info) { return {info.device, info.inode}; }

std::string line(const std::string& path, const std::string& what) { return "p21dedup: " + path + ": " + what + "\n"; }

class Finder {
 public:
  explicit Finder(bool follow_links) : follow_links_(follow_links) {}

  void take_path(const std::string& path) {
    const Result<PathInfo> found = look_at(path, true);
    if (!found.ok()) {
      fail(line(path, found.error().description));
      return;
    }
    const PathInfo& info = found.value();
    if (info.kind == PathInfo::Kind::kFolder) {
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
  void take_file(const std::string& path, const PathInfo& info) {
    // A FIFO would keep the run waiting for a writer, a device reading
    // without end: neither is opened.
    if (info.kind != PathInfo::Kind::kFile) {
      fail(line(path, kNotARegularFile));
      return;
    }
    if (!files_seen_.insert(key_of(info)).second) return;
    found_.files.push_back(StepFile{path, resolved_path(path), info.size});
  }

  // Depth first, entries in byte order.
  void walk(const std::string& folder) {
    Result<std::vector<std::string>> listed = folder_names(folder);
    if (!listed.ok()) return;
    std::vector<std::string>& names = listed.value();
    std::sort(names.begin(), names.end());
    // "lib/" and "lib" give the same paths: "lib/a.step", not "lib//a.step".
    const std::string prefix = folder.substr(0, folder.find_last_not_of('/') + 1) + "/";
    for (const std::string& name : names) take_entry(prefix + name, name);
  }

  void take_entry(const std::string& path, const std::string& name) {
    Result<PathInfo> found = look_at(path, false);
    if (!found.ok()) return;  // gone meanwhile
    PathInfo info = found.value();
    if (info.kind == PathInfo::Kind::kLink) {
      const Result<PathInfo> target = look_at(path, true);
      const bool leads_somewhere = target.ok();
      const bool matters = is_step_name(name) || (leads_somewhere && target.value().kind == PathInfo::Kind::kFolder);
      if (!matters) return;
      if (!follow_links_) {
        tell(line(path, "a symbolic link; left as it is (--follow-links follows links)"));
        return;
      }
      if (!leads_somewhere) return;  // a dangling link
      info = target.value();
    }
    if (info.kind == PathInfo::Kind::kFolder) {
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
