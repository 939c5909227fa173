// In place: each file is read, converted and, when its text changes,
// replaced as a single run replaces its output; into an output folder, its
// copy is written there the same way. Files go side by side on --jobs
// threads; the report keeps the order of the paths.
#include "main/in_place.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

#include "main/in_place_options.h"
#include "main/in_place_report.h"
#include "main/output_folder.h"
#include "main/run.h"
#include "main/shrink_file.h"
#include "main/step_files.h"
#include "platform/console.h"
#include "platform/file_replacement.h"
#include "platform/held_folder.h"
#include "platform/parallel.h"
#include "platform/text_file.h"

namespace p21dedup {
namespace {

// How many new files each job writes before it commits them together: a
// few dozen, fewer for each of many jobs, so that a few hundred new files
// at most wait for their rename.
size_t batch_limit(unsigned jobs) { return std::clamp<size_t>(512 / jobs, 1, 64); }
constexpr uint64_t kBytesPerBatch = uint64_t{64} << 20;

// The order the jobs take the files in: one file of each folder in turn.
// Creating and renaming files locks their folder, and the file system may
// flush a file renamed over another while it holds that lock, so jobs that
// all work in one crowded folder wait on each other.
std::vector<size_t> spread_over_folders(const std::vector<FileOutcome>& outcomes) {
  std::vector<std::vector<size_t>> folders;
  std::map<const FolderRoute*, size_t> folder_of_name;
  for (size_t k = 0; k < outcomes.size(); ++k) {
    const auto [place, added] = folder_of_name.emplace(outcomes[k].file.folder.get(), folders.size());
    if (added) folders.emplace_back();
    folders[place->second].push_back(k);
  }
  std::vector<size_t> order;
  order.reserve(outcomes.size());
  for (size_t round = 0; order.size() < outcomes.size(); ++round) {
    for (const std::vector<size_t>& files : folders) {
      if (round < files.size()) order.push_back(files[round]);
    }
  }
  return order;
}

// The jobs: each takes the next file in `order`, and commits its new files
// a batch at a time. Returns the folders of the new names.
//
// Descriptors: a file in flight holds its folder (shared by the files of
// that folder in flight at once), and lets it go once it is committed or
// has failed; the new file of a batch stays open only for the first of its
// file system. So a run holds at most jobs × (files per batch + 1) folders,
// which batch_limit keeps under 512 + 2 × jobs however many folders the
// tree has (twice that into an output folder, whose folder of each copy is
// held too), plus a new file per job, plus the depth of the tree while the
// files are found; allow_every_descriptor raises the process's soft limit
// to its hard one, for many jobs.
std::set<std::shared_ptr<const FolderRoute>> shrink_side_by_side(std::vector<FileOutcome>& outcomes,
                                                                 const InPlaceOptions& options, OutputFolder* output,
                                                                 InPlaceReport& report) {
  const unsigned jobs = options.jobs > 0 ? options.jobs : processors_available();
  const std::vector<size_t> order = spread_over_folders(outcomes);
  const size_t files_per_batch = batch_limit(jobs);
  std::atomic<size_t> next{0};
  std::mutex folders_mutex;
  std::set<std::shared_ptr<const FolderRoute>> folders;
  for_each_chunk(jobs, jobs, [&](size_t, size_t, unsigned) {
    ReplacementBatch batch;
    std::vector<size_t> batched;  // the outcome of each replacement in the batch
    uint64_t batched_bytes = 0;
    const auto commit_batch = [&] {
      const std::vector<Status> committed = batch.commit([&](size_t index) { report.replaced(batched[index]); });
      for (size_t i = 0; i < committed.size(); ++i) {
        FileOutcome& outcome = outcomes[batched[i]];
        if (!committed[i].ok()) {
          outcome.fail_writing("error writing file: " + committed[i].error().description);
          continue;
        }
        const std::lock_guard<std::mutex> lock(folders_mutex);
        folders.insert(outcome.copy_folder ? outcome.copy_folder : outcome.file.folder);
      }
      report.finished(batched);
      batched.clear();
      batched_bytes = 0;
    };
    for (size_t taken; (taken = next.fetch_add(1)) < order.size();) {
      const size_t k = order[taken];
      std::optional<FileReplacement> replacement = shrink_file(outcomes[k], options, output);
      if (!replacement) {
        report.finished({k});
        continue;
      }
      if (Status added = batch.add(std::move(*replacement)); !added.ok()) {
        outcomes[k].fail_writing("error writing file: " + added.error().description);
        report.finished({k});
        continue;
      }
      batched.push_back(k);
      batched_bytes += outcomes[k].disk_after;
      if (batch.size() >= files_per_batch || batched_bytes >= kBytesPerBatch) commit_batch();
    }
    if (batch.size() > 0) commit_batch();
  });
  return folders;
}

}  // namespace

int run_in_place(const InPlaceOptions& options) {
  allow_every_descriptor();
  FoundFiles found = find_step_files(options.paths, options.follow_links);
  // Into an output folder: refused, before anything is said or made, where
  // a copy could land on an input or be taken for one on the next run.
  if (!options.output_folder.empty()) {
    if (const std::string refusal = output_folder_refusal(options.output_folder, found); !refusal.empty()) {
      write_whole(STDERR_FILENO, refusal);
      return kExitNothingToDo;
    }
  }
  bool failed_before = false;
  for (const FindingNote& note : found.notes) {
    write_whole(STDERR_FILENO, note.line);
    failed_before = failed_before || note.fails;
  }
  // Made for a run that writes, and has a file to write.
  std::unique_ptr<OutputFolder> output;
  if (!options.output_folder.empty() && options.mode == InPlaceMode::kReplace && !found.files.empty()) {
    Result<std::unique_ptr<OutputFolder>> made = OutputFolder::make(options.output_folder);
    if (!made.ok()) {
      write_whole(STDERR_FILENO, "p21dedup: " + options.output_folder +
                                     ": cannot make this folder: " + made.error().description + "\n");
      return kExitFailure;
    }
    output = std::move(made.value());
  }
  std::vector<FileOutcome> outcomes;
  outcomes.reserve(found.files.size());
  for (StepFile& file : found.files) {
    outcomes.emplace_back();
    outcomes.back().file = std::move(file);
  }

  InPlaceReport report(outcomes, options);
  // Stopped, the run still tells of the files it has replaced (the report
  // keeps a stop's words).
  const std::set<std::shared_ptr<const FolderRoute>> folders =
      shrink_side_by_side(outcomes, options, output.get(), report);
  // The new names reach the disk: each folder once, held again as it was
  // found (one moved or replaced meanwhile is not this run's to flush).
  for (const std::shared_ptr<const FolderRoute>& route : folders) {
    if (Result<std::shared_ptr<HeldFolder>> held = route->hold(); held.ok()) (void)held.value()->flush();
  }
  return report.close(failed_before);
}

}  // namespace p21dedup
