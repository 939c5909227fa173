// The output folder of p21dedup --output-dir DIR PATH...: each file found
// is written, shrunk, to DIR at its path below the folder named (a file
// named itself: DIR/its name), and its folders made as needed. The inputs
// are only read.
#ifndef P21DEDUP_OUTPUT_FOLDER_H
#define P21DEDUP_OUTPUT_FOLDER_H

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "main/step_files.h"
#include "p21dedup/result.h"
#include "platform/held_folder.h"

namespace p21dedup {

// DIR/below, as the report names a copy.
std::string copy_path(const std::string& folder, const std::string& below);

// Why the files found may not be written to `folder`, as the line to say
// ("p21dedup: ...", a line feed); empty when they may. Refused: a `folder`
// that is no folder; one that is, or lies inside, a folder the walk went
// through (the next run would take the copies for models); a copy that
// would go into such a folder; a copy that would be written over an input;
// two inputs whose copies would have one name (on Windows and macOS, names
// that differ only in the case of their letters are one). Looks, makes
// nothing.
std::string output_folder_refusal(const std::string& folder, const FoundFiles& found);

// Whether a copy may be written as `name` in `folder`: nothing is there,
// or a regular file; a link there (links in the output folder are not
// followed) or anything else fails.
Status place_for_copy(const HeldFolder& folder, const std::string& name);

class OutputFolder {
 public:
  // The folder at `path` (links on the way followed, as a folder the user
  // names is), made, with the folders above it, when it is not there.
  static Result<std::unique_ptr<OutputFolder>> make(const std::string& path);

  // The folder that the copy at `below` goes into, made as needed, each
  // step down with no link followed; held again while the copy is at work,
  // as in place holds a file's folder. A link or a file where a folder is
  // to be fails. Safe on any number of threads.
  Result<std::shared_ptr<const FolderRoute>> folder_of(const std::string& below);
  const std::string& path() const { return path_; }  // as given

 private:
  OutputFolder(std::string path, std::shared_ptr<const FolderRoute> top) : path_(std::move(path)) {
    routes_[""] = std::move(top);
  }
  // The route to the folder at `below_folder`, made as needed; under mutex_.
  Result<std::shared_ptr<const FolderRoute>> route_to(const std::string& below_folder);

  std::string path_;  // as given
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<const FolderRoute>> routes_;  // by the path below the output folder
};

}  // namespace p21dedup

#endif
