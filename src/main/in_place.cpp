// In place: each file is read, converted and, when its text changes,
// replaced as a single run replaces its output. Files go side by side on
// --jobs threads; the report keeps the order of the paths.
#include "main/in_place.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>

#include "main/run.h"
#include "p21dedup/p21dedup.h"
#include "platform/console.h"
#include "platform/file_names.h"
#include "platform/parallel.h"
#include "platform/text_file.h"

namespace p21dedup {
namespace {

struct InPlaceOptions {
  unsigned jobs = 0;  // 0: every processor
  unsigned threads = 1;
  bool dry_run = false;
  bool check = false;
  bool quiet = false;
  std::vector<std::string> paths;
};

bool is_step_name(const std::string& name) {
  for (const std::string_view suffix : {".stp", ".step", ".p21", ".stpz", ".stp.gz", ".step.gz"}) {
    if (ends_with_any_case(name, suffix)) return true;
  }
  return false;
}

using FileKey = std::pair<dev_t, ino_t>;

// Walks a folder depth first, entries in byte order; a folder already seen
// (a link back up the tree) is not entered again.
void walk(const std::string& folder, std::set<FileKey>& folders_seen, std::vector<std::string>& found) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> names;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string path = folder + "/" + name;
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) continue;  // a dangling link
    if (S_ISDIR(info.st_mode)) {
      if (folders_seen.insert({info.st_dev, info.st_ino}).second) walk(path, folders_seen, found);
    } else if (S_ISREG(info.st_mode) && is_step_name(name)) {
      found.push_back(path);
    }
  }
}

Result<InPlaceOptions> read_options(const std::vector<std::string>& arguments) {
  InPlaceOptions options;
  for (size_t i = 2; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    const auto count_after = [&](unsigned& value) -> bool {
      if (i + 1 >= arguments.size()) return false;
      value = read_thread_count(arguments[++i]);
      return value > 0;
    };
    if (argument == "--jobs") {
      if (!count_after(options.jobs)) return Error{"--jobs takes a whole number from 1 to 1024"};
    } else if (argument == "--threads") {
      if (!count_after(options.threads)) return Error{"--threads takes a whole number from 1 to 1024"};
    } else if (argument == "--dry-run") {
      options.dry_run = true;
    } else if (argument == "--check") {
      options.check = true;
    } else if (argument == "-q") {
      options.quiet = true;
    } else if (argument == "--stats") {
      // The report is given anyway in place.
    } else if (!argument.empty() && argument[0] == '-') {
      return Error{"unknown option: " + argument};
    } else {
      options.paths.push_back(argument);
    }
  }
  if (options.paths.empty()) return Error{"no file or folder to shrink"};
  return options;
}

struct FileOutcome {
  std::string path;
  std::string failure;   // empty when the file went through
  std::string messages;  // the conversion's own, each ended by a line feed
  ConvertCounts counts;
  bool done = false;
  uint64_t file_bytes = 0;  // the file's size as found, for the progress line
};

// The file's new text, written beside it and not yet in its place; none
// when the file fails, stays as it is, or nothing is to be written.
std::optional<FileReplacement> shrink_one(FileOutcome& outcome, const InPlaceOptions& options) {
  // The stamps before and after the read tell a file that another program
  // changed meanwhile: what was read may then be half old, half new.
  const Result<FileStamp> stamp = stamp_of(outcome.path);
  bool compressed = false;
  Result<std::string> read = read_text_file(outcome.path, options.threads, &compressed);
  if (!read.ok()) {
    outcome.failure = "Input file not found: <" + read.error().description + ">";
    return std::nullopt;
  }
  const Result<FileStamp> stamp_after = stamp_of(outcome.path);
  if (!stamp.ok() || !stamp_after.ok() || !(stamp.value() == stamp_after.value())) {
    outcome.failure = "the file was changed by another program while it was read; it is left as it is";
    return std::nullopt;
  }
  const std::string original = read.value();
  ConvertOptions convert_options;
  convert_options.input_is_valid_utf8 = true;
  convert_options.threads = options.threads;
  Result<ConvertedFile> converted = convert(std::move(read.value()), convert_options,
                                            [&](std::string_view message) { outcome.messages.append(message); });
  if (!converted.ok()) {
    outcome.failure = "nothing written: " + converted.error().description;
    return std::nullopt;
  }
  outcome.counts = converted.value().counts();
  const std::string text = converted.value().whole();
  // A file whose text would not change is left alone, time stamp and all.
  if (text == original || options.dry_run || options.check) return std::nullopt;
  // A compressed file stays compressed, a plain one plain.
  Result<FileReplacement> written = write_replacement(outcome.path, text, compressed);
  if (!written.ok()) {
    outcome.failure = "error writing file: " + written.error().description;
    return std::nullopt;
  }
  written.value().expect_unchanged(stamp.value());
  return std::move(written.value());
}

// How many new files each job writes before it commits them together: a
// few dozen, within what the cleanup after a stop signal can keep track of.
size_t batch_limit(unsigned jobs) { return std::clamp<size_t>(kTemporaryFilesTracked / 2 / jobs, 1, 64); }

// The order the jobs take the files in: one file of each folder in turn.
// Creating and renaming files locks their folder, and the file system may
// flush a file renamed over another while it holds that lock, so jobs that
// all work in one crowded folder wait on each other.
std::vector<size_t> spread_over_folders(const std::vector<FileOutcome>& outcomes) {
  std::vector<std::vector<size_t>> folders;
  std::map<std::string_view, size_t> folder_of_name;
  for (size_t k = 0; k < outcomes.size(); ++k) {
    const std::string_view path = outcomes[k].path;
    const size_t slash = path.rfind('/');
    const std::string_view folder = slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash);
    const auto [place, added] = folder_of_name.emplace(folder, folders.size());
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

}  // namespace

FoundFiles find_step_files(const std::string& path) {
  FoundFiles found;
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) {
    found.error = os_error_description(errno);
    return found;
  }
  if (!S_ISDIR(info.st_mode)) {
    found.paths.push_back(path);
    return found;
  }
  std::set<FileKey> folders_seen{{info.st_dev, info.st_ino}};
  walk(path, folders_seen, found.paths);
  if (found.paths.empty()) found.error = "no STEP file in this folder";
  return found;
}

int run_in_place(const std::vector<std::string>& arguments) {
  Result<InPlaceOptions> read = read_options(arguments);
  if (!read.ok()) {
    write_whole(STDERR_FILENO, "p21dedup: " + read.error().description + "\n");
    return kExitNothingToDo;
  }
  const InPlaceOptions& options = read.value();

  // Every file once, in the order the paths give them.
  std::vector<FileOutcome> outcomes;
  std::vector<std::string> failures_before;
  std::set<FileKey> files_seen;
  for (const std::string& path : options.paths) {
    const FoundFiles found = find_step_files(path);
    if (!found.error.empty()) failures_before.push_back("p21dedup: " + path + ": " + found.error + "\n");
    for (const std::string& file : found.paths) {
      struct stat info;
      const bool known = ::stat(file.c_str(), &info) == 0;
      if (known && !files_seen.insert({info.st_dev, info.st_ino}).second) continue;
      outcomes.push_back(FileOutcome{file, "", "", {}, false, known ? static_cast<uint64_t>(info.st_size) : 0});
    }
  }
  bool failed = !failures_before.empty();
  for (const std::string& failure : failures_before) write_whole(STDERR_FILENO, failure);

  // Side by side; each outcome is reported once those before it are.
  const unsigned jobs = options.jobs > 0 ? options.jobs : processors_available();
  std::mutex mutex;
  std::atomic<size_t> next{0};
  size_t went_through = 0;
  size_t reported = 0;
  ConvertCounts total;
  bool would_shrink = false;
  // On a terminal: files and bytes done of the total, and the time left.
  const bool progress = isatty(STDERR_FILENO) && !options.quiet;
  uint64_t bytes_total = 0, bytes_done = 0;
  for (const FileOutcome& outcome : outcomes) bytes_total += outcome.file_bytes;
  const auto started = std::chrono::steady_clock::now();
  const auto report_ready = [&]() {
    while (reported < outcomes.size() && outcomes[reported].done) {
      const FileOutcome& outcome = outcomes[reported++];
      bytes_done += outcome.file_bytes;
      for (size_t from = 0; from < outcome.messages.size();) {
        const size_t end = outcome.messages.find('\n', from);
        write_whole(STDERR_FILENO,
                    "p21dedup: " + outcome.path + ": " + outcome.messages.substr(from, end - from) + "\n");
        from = end == std::string::npos ? outcome.messages.size() : end + 1;
      }
      if (!outcome.failure.empty()) {
        failed = true;
        write_whole(STDERR_FILENO, "p21dedup: " + outcome.path + ": " + outcome.failure + "\n");
        continue;
      }
      total.input_bytes += outcome.counts.input_bytes;
      total.output_bytes += outcome.counts.output_bytes;
      total.input_instances += outcome.counts.input_instances;
      total.output_instances += outcome.counts.output_instances;
      if (outcome.counts.output_bytes < outcome.counts.input_bytes) would_shrink = true;
      ++went_through;
      if (progress) write_whole(STDERR_FILENO, "\r\x1b[K");  // the report line goes where the progress line stood
      if (!options.quiet) write_whole(STDOUT_FILENO, counts_line(outcome.path, outcome.counts));
    }
    if (progress) {
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      const double left = bytes_done > 0 ? seconds * static_cast<double>(bytes_total - bytes_done) / bytes_done : 0;
      write_whole(STDERR_FILENO, "\r" + std::to_string(reported) + " of " + std::to_string(outcomes.size()) +
                                     " files, " + std::to_string(bytes_done >> 20) + " of " +
                                     std::to_string(bytes_total >> 20) + " MB, about " +
                                     std::to_string(static_cast<long>(left + 0.5)) + " s left\x1b[K");
    }
  };
  const std::vector<size_t> order = spread_over_folders(outcomes);
  const size_t files_per_batch = batch_limit(jobs);
  constexpr uint64_t kBytesPerBatch = uint64_t{64} << 20;
  std::set<std::string> folders;  // of the new names
  for_each_part(jobs, jobs, [&](size_t, size_t, unsigned) {
    ReplacementBatch batch;
    std::vector<size_t> batched;  // the outcome of each replacement in the batch
    uint64_t batched_bytes = 0;
    const auto finish = [&](const std::vector<size_t>& finished, const std::vector<std::string>& new_folders) {
      const std::lock_guard<std::mutex> lock(mutex);
      folders.insert(new_folders.begin(), new_folders.end());
      for (const size_t k : finished) outcomes[k].done = true;
      report_ready();
    };
    const auto commit_batch = [&] {
      std::vector<std::string> new_folders;
      const std::vector<Status> committed = batch.commit(new_folders);
      for (size_t i = 0; i < committed.size(); ++i) {
        if (!committed[i].ok())
          outcomes[batched[i]].failure = "error writing file: " + committed[i].error().description;
      }
      finish(batched, new_folders);
      batched.clear();
      batched_bytes = 0;
    };
    for (size_t taken; (taken = next.fetch_add(1)) < order.size();) {
      const size_t k = order[taken];
      std::optional<FileReplacement> replacement = shrink_one(outcomes[k], options);
      if (!replacement) {
        finish({k}, {});
        continue;
      }
      if (Status added = batch.add(std::move(*replacement)); !added.ok()) {
        outcomes[k].failure = "error writing file: " + added.error().description;
        finish({k}, {});
        continue;
      }
      batched.push_back(k);
      batched_bytes += outcomes[k].counts.output_bytes;
      if (batch.size() >= files_per_batch || batched_bytes >= kBytesPerBatch) commit_batch();
    }
    if (batch.size() > 0) commit_batch();
  });
  if (progress) write_whole(STDERR_FILENO, "\r\x1b[K");
  // The new names reach the disk: each folder once.
  for (const std::string& folder : folders) sync_folder(folder);
  if (!options.quiet) {
    write_whole(STDOUT_FILENO, counts_line("total (" + std::to_string(went_through) + " files)", total));
  }
  if (failed) return kExitFailure;
  return options.check && would_shrink ? kExitFailure : kExitSuccess;
}

}  // namespace p21dedup
