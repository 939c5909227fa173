// One file of an in-place run: read, checked, converted, and its new text
// written beside it for the caller to commit; or, into an output folder,
// its copy written there (shrunk, or as it is when its text would not
// change).
#ifndef P21DEDUP_SHRINK_FILE_H
#define P21DEDUP_SHRINK_FILE_H

#include <cstdint>
#include <optional>
#include <string>

#include "main/in_place_options.h"
#include "main/output_folder.h"
#include "main/step_files.h"
#include "p21dedup/p21dedup.h"
#include "platform/file_replacement.h"
#include "platform/text_file.h"

namespace p21dedup {

// What became of one file, as the report tells it.
struct FileOutcome {
  StepFile file;
  std::string failure;   // empty when the file went through
  std::string messages;  // the conversion's own, each ended by a line feed
  ConvertCounts counts;
  bool unchanged = false;  // the text would stay as it is, so the file is not touched
  bool verified = false;   // the new file, read back, was checked against the text read
  // For a compressed file, its bytes on disk before and after (after: as
  // written, or as it would be written).
  bool compressed = false;
  bool archive = false;  // compressed as a ZIP archive
  uint64_t disk_before = 0, disk_after = 0;
  // Into an output folder: the copy's path, as reported, and its folder,
  // whose new names reach the disk at the end of the run.
  std::string copy_path;
  std::shared_ptr<const FolderRoute> copy_folder;
  bool failed_at_copy = false;  // `failure` is of the copy (its write), and names its path

  // A write that failed: of the copy, into an output folder.
  void fail_writing(const std::string& why) {
    failure = why;
    failed_at_copy = !copy_path.empty();
  }
};

// Fills in the outcome; returns the new file, written and not yet in its
// place, when there is one to commit. With `output` (into an output
// folder, and a run that writes), the new file is the file's copy there.
std::optional<FileReplacement> shrink_file(FileOutcome& outcome, const InPlaceOptions& options,
                                           OutputFolder* output = nullptr);

}  // namespace p21dedup

#endif
