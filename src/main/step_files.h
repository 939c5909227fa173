// Finding the STEP files that the paths of an in-place run name.
#ifndef P21DEDUP_STEP_FILES_H
#define P21DEDUP_STEP_FILES_H

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/held_folder.h"

namespace p21dedup {

struct StepFile {
  std::string path;  // as reported: the path given, or the folder's path and the names below it
  // Where the file is: its folder, as the walk found it (every link on the
  // way resolved once), and its name there. The run holds the folder again
  // and reads and replaces the file in it, following no link (one swapped
  // in meanwhile makes the file "changed by another program", a folder
  // moved or replaced makes it kFolderChanged).
  std::shared_ptr<const FolderRoute> folder;
  std::string name;
  // Its path below the folder named ('/' between names), or for a file
  // named itself the last name of the path given: where an output folder
  // takes its copy.
  std::string below;
  uint64_t bytes = 0;  // its size as found, for the progress line
  uint64_t device = 0, inode = 0;  // which file it is
  uint32_t permissions = 0;        // as found (PathInfo::permissions)
};

// A line for standard error, "p21dedup: PATH: ..." and a line feed.
struct FindingNote {
  std::string line;
  bool fails = false;  // the run's status is then 1; otherwise it is only told
};

struct FoundFiles {
  std::vector<StepFile> files;
  std::vector<FindingNote> notes;  // in the order they were met
  // Every folder walked (named, below one, or reached through a link that
  // is followed), with its path as reported.
  std::map<FolderIdentity, std::string> folders;
};

// The STEP files of every path, in the order given: a regular file named
// as it is (links followed, since the user named it), and the files of a
// folder and its subfolders that have a STEP file's name
// (p21dedup/step_file_names.h), in byte order of their names. A link met
// inside a folder is left and told of, unless `follow_links`. A file is
// taken once however often it is reached, and so is a folder. A path that
// names nothing, neither a regular file nor a folder, a folder that cannot
// be opened or listed ("cannot read this folder: REASON"), or a folder with
// no STEP file is a failure. A temporary file that an earlier run left is
// told of, and left.
FoundFiles find_step_files(const std::vector<std::string>& paths, bool follow_links);

}  // namespace p21dedup

#endif
