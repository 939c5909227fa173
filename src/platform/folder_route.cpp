#include "platform/folder_walk.h"
#include "platform/held_folder.h"

namespace p21dedup {

std::shared_ptr<const FolderRoute> FolderRoute::top(const HeldFolder& found) {
  return std::make_shared<const FolderRoute>(nullptr, std::string(), found.path(), found.identity());
}

std::shared_ptr<const FolderRoute> FolderRoute::below(std::shared_ptr<const FolderRoute> parent,
                                                      const std::string& name, const HeldFolder& found) {
  return std::make_shared<const FolderRoute>(std::move(parent), name, found.path(), found.identity());
}

Result<std::shared_ptr<HeldFolder>> FolderRoute::hold() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (std::shared_ptr<HeldFolder> held = held_.lock()) return held;
  // The folder above is held only for the step down.
  std::shared_ptr<HeldFolder> parent;
  if (parent_) {
    Result<std::shared_ptr<HeldFolder>> above = parent_->hold();
    if (!above.ok()) return above;
    parent = std::move(above.value());
  }
  const auto open = [&] { return parent ? parent->open_subfolder(name_) : HeldFolder::open(path_); };
  Result<std::shared_ptr<HeldFolder>> opened = open();
  for (int tries = 0; !opened.ok() && tries < 2; ++tries) {
    // Nothing there any more, or a link, a file or another folder in its
    // place; or the folder itself, come back while it was opened.
    const Result<PathInfo> there = parent ? parent->look_at(name_, false) : look_at(path_, true);
    if (!there.ok() || there.value().kind != PathInfo::Kind::kFolder) return Error{kFolderChanged};
    if (!(FolderIdentity{there.value().device, there.value().inode} == identity_)) return Error{kFolderChanged};
    opened = open();
  }
  if (!opened.ok()) return opened;
  if (!(opened.value()->identity() == identity_)) return Error{kFolderChanged};
  held_ = opened.value();
  return opened;
}

}  // namespace p21dedup
