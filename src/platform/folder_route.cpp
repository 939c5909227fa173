#include <cerrno>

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
  Result<std::shared_ptr<HeldFolder>> opened = [&]() -> Result<std::shared_ptr<HeldFolder>> {
    if (!parent_) return HeldFolder::open(path_);
    // The folder above is held only for the step down.
    Result<std::shared_ptr<HeldFolder>> parent = parent_->hold();
    if (!parent.ok()) return parent;
    return parent.value()->open_subfolder(name_);
  }();
  if (!opened.ok()) {
    // Gone from where it was, or a link or a file in its place.
    const std::string& why = opened.error().description;
    for (const int code : {ENOENT, ENOTDIR, ELOOP}) {
      if (why == os_error_description(code)) return Error{kFolderChanged};
    }
    return opened;
  }
  if (!(opened.value()->identity() == identity_)) return Error{kFolderChanged};
  held_ = opened.value();
  return opened;
}

}  // namespace p21dedup
