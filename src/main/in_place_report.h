// The report of an in-place run: a line for each file, in the order of the
// paths, as soon as the files before it are done; failures on standard
// error; a progress line on a terminal; the total at the end.
#ifndef P21DEDUP_IN_PLACE_REPORT_H
#define P21DEDUP_IN_PLACE_REPORT_H

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "main/in_place_options.h"
#include "main/shrink_file.h"
#include "platform/stop_signals.h"

namespace p21dedup {

class InPlaceReport {
 public:
  InPlaceReport(std::vector<FileOutcome>& outcomes, const InPlaceOptions& options);

  // The outcomes of these files are final: what is ready is printed.
  void finished(const std::vector<size_t>& files);
  // The new file of this outcome is in its place. Called while a stop
  // waits (see stop_signals.h), so that a stop knows of every replaced file.
  // A stop says the lines of every file that is done or replaced and not
  // yet told, in order; the others are left out.
  void replaced(size_t file);
  // After the last file: the total line; returns the exit status (1 when
  // a file failed, or with --check would shrink, or when `failed_before`).
  int close(bool failed_before);

 private:
  void print(const FileOutcome& outcome);
  // What print writes for the outcome, descriptor by descriptor.
  std::vector<StopWords> lines_of(const FileOutcome& outcome) const;
  void show_progress();

  std::vector<FileOutcome>& outcomes_;
  const InPlaceOptions& options_;
  std::mutex mutex_;
  std::vector<char> done_;  // under mutex_
  size_t reported_ = 0;     // under mutex_, and changed only while a stop waits
  size_t went_through_ = 0;
  ConvertCounts total_;
  bool failed_ = false;
  bool would_shrink_ = false;
  bool progress_;
  uint64_t bytes_total_ = 0, bytes_done_ = 0;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

}  // namespace p21dedup

#endif
