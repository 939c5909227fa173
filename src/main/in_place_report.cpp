/*
 * Turns outcomes that finish in any order into a report in list order, and keeps a second copy of
 * what is not yet printed ready for a stop. finished() marks files done and prints the unbroken
 * run of done files from reported_ on; lines_of() builds the text both for that printing and for
 * the stop's words, so the two agree. print() also adds up the totals and flags from which close()
 * makes the last line and the exit status.
 */
#include "main/in_place_report.h"

#include <unistd.h>

#include <cstdint>

#include "main/run.h"
#include "platform/console.h"

namespace p21dedup {
namespace {

// The key of a stop's last word, after every file's.
constexpr uint64_t kProgressKey = UINT64_MAX;

std::string disk_part(const FileOutcome& outcome) {
  if (!outcome.compressed) return "";
  return "; on disk " + std::to_string(outcome.disk_before) + " -> " + std::to_string(outcome.disk_after) + " bytes (" +
         (outcome.archive ? "ZIP" : "gzip") + ")";
}

}  // namespace

InPlaceReport::InPlaceReport(std::vector<FileOutcome>& outcomes, const InPlaceOptions& options)
    : outcomes_(outcomes),
      options_(options),
      done_(outcomes.size(), 0),
      progress_(is_terminal(STDERR_FILENO) && !options.quiet) {
  for (const FileOutcome& outcome : outcomes) bytes_total_ += outcome.file.bytes;
  if (progress_) {
    // A stop's last words end where the progress line stood.
    const StopHeld held;
    say_when_stopped(kProgressKey, {{STDERR_FILENO, "\r\x1b[K"}});
  }
}

// With three files, finished({2}) prints nothing and only registers file 2's lines for a stop;
// finished({0}) then prints 0, and finished({1}) prints 1 and 2.
void InPlaceReport::finished(const std::vector<size_t>& files) {
  // What is printed here and what a stop would say change as one step.
  const StopHeld held;
  const std::lock_guard<std::mutex> lock(mutex_);
  for (const size_t k : files) done_[k] = 1;
  while (reported_ < outcomes_.size() && done_[reported_]) {
    // Withdrawn before printing, so that a later stop does not say these lines a second time.
    unsay_when_stopped(reported_);
    print(outcomes_[reported_++]);
  }
  for (const size_t k : files) {
    if (k >= reported_) say_when_stopped(k, lines_of(outcomes_[k]));
  }
  if (progress_) show_progress();
}

void InPlaceReport::replaced(size_t file) {
  // Reads reported_ without mutex_: it changes only while a stop is held off, as it must be during
  // this call. A file already printed is not registered again.
  if (file >= reported_) say_when_stopped(file, lines_of(outcomes_[file]));
}

int InPlaceReport::close(bool failed_before) {
  {
    const StopHeld held;
    unsay_when_stopped(kProgressKey);
  }
  const std::lock_guard<std::mutex> lock(mutex_);
  if (progress_) write_whole(STDERR_FILENO, "\r\x1b[K");
  if (!options_.quiet) {
    const std::string what = "total (" + std::to_string(went_through_) + (went_through_ == 1 ? " file)" : " files)");
    write_whole(STDOUT_FILENO,
                options_.mode == InPlaceMode::kReplace ? counts_line(what, total_) : would_be_line(what, total_, ""));
  }
  if (failed_ || failed_before) return kExitFailure;
  return options_.mode == InPlaceMode::kCheck && would_shrink_ ? kExitFailure : kExitSuccess;
}

void InPlaceReport::print(const FileOutcome& outcome) {
  // Failed files count here too, so the progress reaches bytes_total_; the return below keeps them
  // out of the totals and the file count.
  bytes_done_ += outcome.file.bytes;
  for (const StopWords& line : lines_of(outcome)) write_whole(line.descriptor, line.text);
  if (!outcome.failure.empty()) {
    failed_ = true;
    return;
  }
  total_.input_bytes += outcome.counts.input_bytes;
  total_.output_bytes += outcome.counts.output_bytes;
  total_.input_instances += outcome.counts.input_instances;
  total_.output_instances += outcome.counts.output_instances;
  ++went_through_;
  if (!outcome.unchanged && outcome.counts.output_bytes < outcome.counts.input_bytes) would_shrink_ = true;
}

std::vector<StopWords> InPlaceReport::lines_of(const FileOutcome& outcome) const {
  std::vector<StopWords> lines;
  const std::string& path = outcome.file.path;
  for (size_t from = 0; from < outcome.messages.size();) {
    const size_t end = outcome.messages.find('\n', from);
    // For a last line without a line feed, end is npos and the length stays huge, so substr takes
    // all that is left.
    lines.push_back({STDERR_FILENO, "p21dedup: " + path + ": " + outcome.messages.substr(from, end - from) + "\n"});
    from = end == std::string::npos ? outcome.messages.size() : end + 1;
  }
  if (!outcome.failure.empty()) {
    const std::string& failed = outcome.failed_at_copy ? outcome.copy_path : path;
    lines.push_back({STDERR_FILENO, "p21dedup: " + failed + ": " + outcome.failure + "\n"});
    return lines;
  }
  const bool shrinks = !outcome.unchanged && outcome.counts.output_bytes < outcome.counts.input_bytes;
  // A check's quiet run still names the files that would shrink, so that a
  // library's CI shows which.
  const bool told = !options_.quiet || (options_.mode == InPlaceMode::kCheck && shrinks);
  // Messages and failures are already in the list, so a quiet run still tells them.
  if (!told) return lines;
  if (progress_) lines.push_back({STDERR_FILENO, "\r\x1b[K"});  // the line goes where the progress line stood
  if (outcome.unchanged) {
    lines.push_back({STDOUT_FILENO, path + ": unchanged\n"});
  } else if (options_.mode == InPlaceMode::kReplace) {
    std::string line = counts_line(path, outcome.counts);
    // counts_line ends in a line feed; the additions go in just before it.
    line.insert(line.size() - 1, disk_part(outcome) + (outcome.verified ? "; verified" : ""));
    lines.push_back({STDOUT_FILENO, std::move(line)});
  } else {
    lines.push_back({STDOUT_FILENO, would_be_line(path, outcome.counts, disk_part(outcome))});
  }
  return lines;
}

void InPlaceReport::show_progress() {
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  // Assumes the rest goes at the average pace so far: 100 of 400 MB in 30 s gives 30 * 300 / 100 =
  // 90 s. Before any bytes are done it is 0, which avoids dividing by zero.
  const double left = bytes_done_ > 0
                          ? seconds * static_cast<double>(bytes_total_ - bytes_done_) / static_cast<double>(bytes_done_)
                          : 0;
  // The closing erase removes what a longer earlier line would leave behind; adding 0.5 rounds to
  // the nearest second.
  write_whole(STDERR_FILENO, "\r" + std::to_string(reported_) + " of " + std::to_string(outcomes_.size()) + " files, " +
                                 std::to_string(bytes_done_ >> 20) + " of " + std::to_string(bytes_total_ >> 20) +
                                 " MB, about " + std::to_string(static_cast<long>(left + 0.5)) + " s left\x1b[K");
}

}  // namespace p21dedup
