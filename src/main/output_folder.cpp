#include "main/output_folder.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/file_system.h"
#include "platform/folder_walk.h"

namespace p21dedup {
namespace {

FolderIdentity identity_of(const PathInfo& info) { return FolderIdentity{info.device, info.inode}; }

// The folder part of a path below the output folder ("" for a name in it
// itself), and the name.
std::pair<std::string, std::string> split_below(const std::string& below) {
  const size_t slash = below.rfind('/');
  if (slash == std::string::npos) return {"", below};
  return {below.substr(0, slash), below.substr(slash + 1)};
}

// Names that are one file's where the file system ignores the case of
// letters, as Windows' and macOS's do by default.
std::string name_key(std::string below) {
#if defined(_WIN32) || defined(__APPLE__)
  for (char& c : below) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
#endif
  return below;
}

std::string refused(const std::string& why) { return "p21dedup: " + why + "\n"; }
constexpr const char* kChooseAnother = ", whose files it reads; choose a folder outside it";

constexpr const char* kLinkInThePlace = "a symbolic link is in its place (links in the output folder are not followed)";

// The folder `name` in `folder`, made when nothing is there, with no link
// followed.
Result<std::shared_ptr<HeldFolder>> step_down(const HeldFolder& folder, const std::string& name) {
  const Result<PathInfo> there = folder.look_at(name, false);
  if (!there.ok()) return there.error();
  switch (there.value().kind) {
    case PathInfo::Kind::kNothing:
      if (Status made = folder.make_subfolder(name); !made.ok()) return made.error();
      break;
    case PathInfo::Kind::kFolder:
      break;
    case PathInfo::Kind::kLink:
      return Error{kLinkInThePlace};
    default:
      return Error{"a file is in its place"};
  }
  return folder.open_subfolder(name);
}

// Where a path, or the folder it would be made in, lies: the identities of
// the folders it is in, from the deepest that is there to the root.
std::vector<std::pair<FolderIdentity, bool>> folders_around(const std::string& path) {
  std::string existing = path;
  Result<PathInfo> info = look_at(existing, true);
  while (!info.ok()) {
    const std::string up = directory_of(existing);
    if (up == existing) return {};
    existing = up;
    info = look_at(existing, true);
  }
  std::vector<std::pair<FolderIdentity, bool>> around;  // the identity, and whether it is `path` itself
  for (std::string at = resolved_path(existing);;) {
    if (const Result<PathInfo> here = look_at(at, true); here.ok()) {
      around.emplace_back(identity_of(here.value()), around.empty() && existing == path);
    }
    const std::string up = directory_of(at);
    if (up == at) break;
    at = up;
  }
  return around;
}

}  // namespace

std::string copy_path(const std::string& folder, const std::string& below) {
  // "out/" and "out" give the same paths, as the walk's do.
  return folder.substr(0, folder.find_last_not_of('/') + 1) + "/" + below;
}

Status place_for_copy(const HeldFolder& folder, const std::string& name) {
  const Result<PathInfo> there = folder.look_at(name, false);
  if (!there.ok()) return there.error();
  switch (there.value().kind) {
    case PathInfo::Kind::kNothing:
    case PathInfo::Kind::kFile:
      return {};
    case PathInfo::Kind::kLink:
      return Error{kLinkInThePlace};
    default:
      return Error{"something that is no regular file is in its place"};
  }
}

namespace {

// The output folder itself: no file, and in no folder the walk went through.
std::string refusal_of_folder(const std::string& folder, const FoundFiles& found) {
  if (const Result<PathInfo> info = look_at(folder, true); info.ok() && info.value().kind != PathInfo::Kind::kFolder) {
    return refused(folder + ": not a folder; --output-dir takes one");
  }
  for (const auto& [identity, itself] : folders_around(folder)) {
    if (const auto walked = found.folders.find(identity); walked != found.folders.end()) {
      return refused("the output folder " + folder + (itself ? " is the folder " : " lies inside ") + walked->second +
                     kChooseAnother);
    }
  }
  return "";
}

// Two files whose copies would have one path.
std::string refusal_of_clash(const std::string& folder, const FoundFiles& found) {
  std::map<std::string, size_t> copies;
  for (size_t k = 0; k < found.files.size(); ++k) {
    const auto [first, added] = copies.emplace(name_key(found.files[k].below), k);
    if (!added) {
      return refused(found.files[first->second].path + " and " + found.files[k].path + " would both be written to " +
                     copy_path(folder, found.files[k].below));
    }
  }
  return "";
}

// What is there already: the folders down to each copy, gone through as the
// copies' writes go (no link followed), none of them walked, and no input
// where a copy goes.
std::string refusal_of_landing(const std::string& folder, const FoundFiles& found) {
  Result<std::shared_ptr<HeldFolder>> top = HeldFolder::open(resolved_path(folder));
  if (!top.ok()) return "";  // not there: nothing in it can be an input
  std::map<std::string, std::vector<size_t>> by_folder;
  std::map<std::pair<uint64_t, uint64_t>, size_t> inputs;
  for (size_t k = 0; k < found.files.size(); ++k) {
    by_folder[split_below(found.files[k].below).first].push_back(k);
    inputs.emplace(std::pair{found.files[k].device, found.files[k].inode}, k);
  }
  for (const auto& [below_folder, files] : by_folder) {
    std::shared_ptr<HeldFolder> held = top.value();
    for (size_t from = 0; from < below_folder.size();) {
      const size_t end = std::min(below_folder.find('/', from), below_folder.size());
      Result<std::shared_ptr<HeldFolder>> next = held->open_subfolder(below_folder.substr(from, end - from));
      from = end + 1;
      if (!next.ok()) {
        held = nullptr;  // not there yet, or no folder (the copy's write tells): nothing below
        break;
      }
      held = std::move(next.value());
      if (const auto walked = found.folders.find(held->identity()); walked != found.folders.end()) {
        return refused("the copy of " + found.files[files.front()].path + " would go into " + walked->second +
                       kChooseAnother);
      }
    }
    if (!held) continue;
    for (const size_t k : files) {
      const Result<PathInfo> there = held->look_at(split_below(found.files[k].below).second, false);
      if (!there.ok() || there.value().kind != PathInfo::Kind::kFile) continue;
      if (const auto input = inputs.find({there.value().device, there.value().inode}); input != inputs.end()) {
        return refused("the copy of " + found.files[k].path + " would be written over the input " +
                       found.files[input->second].path + "; choose another output folder");
      }
    }
  }
  return "";
}

}  // namespace

std::string output_folder_refusal(const std::string& folder, const FoundFiles& found) {
  for (const auto refusal_of : {refusal_of_folder, refusal_of_clash, refusal_of_landing}) {
    if (std::string refusal = refusal_of(folder, found); !refusal.empty()) return refusal;
  }
  return "";
}

Result<std::unique_ptr<OutputFolder>> OutputFolder::make(const std::string& path) {
  std::vector<std::string> missing;  // the folders to make, the deepest first
  std::string existing = path;
  while (!look_at(existing, true).ok()) {
    const std::string up = directory_of(existing);
    if (up == existing) break;
    missing.push_back(name_in_folder(existing));
    existing = up;
  }
  Result<std::shared_ptr<HeldFolder>> held = HeldFolder::open(resolved_path(existing));
  if (!held.ok()) return held.error();
  for (auto name = missing.rbegin(); name != missing.rend(); ++name) {
    if (name->empty() || *name == ".") continue;  // "out/" and "out/./x"
    Result<std::shared_ptr<HeldFolder>> below = step_down(*held.value(), *name);
    if (!below.ok()) return below.error();
    held = std::move(below);
  }
  return std::unique_ptr<OutputFolder>(new OutputFolder(path, FolderRoute::top(*held.value())));
}

Result<std::shared_ptr<const FolderRoute>> OutputFolder::folder_of(const std::string& below) {
  const std::lock_guard<std::mutex> lock(mutex_);
  return route_to(split_below(below).first);
}

Result<std::shared_ptr<const FolderRoute>> OutputFolder::route_to(const std::string& below_folder) {
  if (const auto known = routes_.find(below_folder); known != routes_.end()) return known->second;
  const auto [above, name] = split_below(below_folder);
  Result<std::shared_ptr<const FolderRoute>> parent = route_to(above);
  if (!parent.ok()) return parent;
  Result<std::shared_ptr<HeldFolder>> held = parent.value()->hold();
  if (!held.ok()) return held.error();
  Result<std::shared_ptr<HeldFolder>> made = step_down(*held.value(), name);
  if (!made.ok()) {
    return Error{"cannot make its folder " + copy_path(path_, below_folder) + ": " + made.error().description};
  }
  std::shared_ptr<const FolderRoute> route = FolderRoute::below(parent.value(), name, *made.value());
  routes_.emplace(below_folder, route);
  return route;
}

}  // namespace p21dedup
