#include "main/run.h"

#include "p21dedup/shrink.h"
#include "platform/console.h"
#include "platform/file_replacement.h"
#include "platform/gzip.h"
#include "platform/parallel.h"
#include "platform/read_back.h"
#include "platform/text_file.h"

namespace p21dedup {
namespace {

constexpr std::string_view kUsage = "\nUSAGE: p21dedup <--help> --input input_file_path --output output_file_path\n\n";
constexpr std::string_view kOptions =
    "Options:\n"
    "  -i, --input PATH   the file to convert, read when met (- for standard input, ./- for a file named -)\n"
    "  -o, --output PATH  the file to write, replaced safely (- for standard output; .stpz or .gz: compressed)\n"
    "  --threads N        threads for each file's stages that split cleanly (default: every processor; in place 1)\n"
    "  --level N          gzip level of compressed output, 1 (fastest) to 9 (smallest); default 6, in place the file's "
    "own\n"
    "  --stats            after the run, one line: bytes and instances before and after, the share saved\n"
    "  --verify           check the written file, read back, against its input before it replaces anything\n"
    "  --version          print the version and end\n"
    "  -h, --help         print this text\n"
    "\n"
    "  --in-place PATH... (the first argument) shrink files, and the STEP files in folders, where they are;\n"
    "  --output-dir DIR PATH... (the first argument) or write them, shrunk, into DIR at their paths below the\n"
    "                     folders named, unchanged ones copied, the originals left as they are:\n"
    "  --jobs N           files side by side (default: every processor)\n"
    "  --dry-run          write nothing; say what each file would become\n"
    "  --check            write nothing; exit 1 when any file would shrink\n"
    "  -q                 print only failures (and, with --check, the files that would shrink)\n"
    "  --follow-links     follow symbolic links met inside folders (by default they are left)\n\n";

// The path that stands for a standard stream.
constexpr std::string_view kStandardStream = "-";

// The input of a single run, as its steps read it.
struct RunOptions {
  ShrinkInput input;
  std::string input_path;  // of the input read last; "-" for standard input
  // With --verify, standard input cannot be read again: a copy of its bytes.
  std::string input_copy;
  std::string output_path;
};

}  // namespace

std::string percent_saved(uint64_t before, uint64_t after) {
  // Keeps the division below from a zero divisor, and the unsigned subtraction from wrapping round
  // to a huge number when the output is larger than the input.
  if (before == 0 || after >= before) return "0.0";
  // Works in tenths of a per cent, with half the divisor added to round to the nearest. 3 bytes
  // made 1: (2 * 1000 + 1) / 3 = 667, so "66.7", where plain division would give 66.6.
  const uint64_t tenths = ((before - after) * 1000 + before / 2) / before;
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

std::string savings_and_instances(const ConvertCounts& counts) {
  return "(" + percent_saved(counts.input_bytes, counts.output_bytes) + "% saved), " +
         std::to_string(counts.input_instances) + " instances -> " + std::to_string(counts.output_instances) +
         " instances";
}

// The line feed is the last character, and stats_line counts on that when it puts a word in before
// it.
std::string counts_line(const std::string& what, const ConvertCounts& counts) {
  return what + ": " + std::to_string(counts.input_bytes) + " bytes -> " + std::to_string(counts.output_bytes) +
         " bytes " + savings_and_instances(counts) + "\n";
}

std::string would_be_line(const std::string& what, const ConvertCounts& counts, const std::string& disk) {
  return what + ": would be " + std::to_string(counts.input_bytes) + " -> " + std::to_string(counts.output_bytes) +
         " bytes " + savings_and_instances(counts) + disk + "\n";
}

namespace {

// How a single run shrinks its input: any text, checked as UTF-8, the
// output compressed by its name, at the level asked or gzip's default.
ShrinkOptions single_run_policy(const SingleRun& run, unsigned threads) {
  ShrinkOptions policy;
  policy.input = InputPolicy::kAnyText;
  policy.check_utf8 = true;
  policy.gzip_level = run.gzip_level > 0 ? run.gzip_level : kGzipDefaultLevel;
  policy.verify = run.verify && run.mode == InPlaceMode::kReplace;
  policy.threads = threads;
  return for_output(policy, false, run.output_path);
}

// The output goes out in pieces of a few megabytes, each written as soon
// as it is made: a large file is never held a second time in memory.
constexpr size_t kPiece = size_t{4} << 20;

// The new file, before it replaces anything: every piece was made, and
// with --verify the file read back proves right against the input, read
// again (a file) or taken from its copy (standard input).
Status check_written(RunOptions& options, ShrunkFile& shrunk, const FileReplacement& written, bool verify,
                     unsigned threads) {
  if (!shrunk.status().ok() || !verify) return shrunk.status();
  const auto read_input = [&] {
    return options.input_path == kStandardStream ? Result<std::string>(std::move(options.input_copy))
                                                 : read_file_bytes(options.input_path, threads);
  };
  ReadBack back(written, false);
  return shrunk.verify(
      read_input, [&](std::string& piece) { return back.next(piece); }, [&] { return back.status(); });
}

// The insertion point is the index of the closing line feed, so "14 instances\n" becomes "14
// instances; verified\n" and stays one line.
std::string stats_line(const ConvertCounts& counts, bool verified) {
  std::string line = counts_line("stats", counts);
  if (verified) line.insert(line.size() - 1, "; verified");
  return line;
}

// Writes the output file; true when it was written, and otherwise says
// why. With `verify`, the file is read back and checked against the input,
// read again (standard input's copy is handed over), before it replaces
// anything.
bool write_output(RunOptions& options, ShrunkFile& shrunk, bool verify, unsigned threads) {
  const auto next_piece = [&](std::string& piece) { return shrunk.append_next(piece, kPiece); };
  Status written;
  if (options.output_path == kStandardStream) {
    written = write_standard_output(next_piece);
    if (written.ok()) written = shrunk.status();
  } else {
    // The check of --verify needs a new file beside the old one to read
    // back: without one, it refuses before anything is written.
    written = write_checked_text_file(
        options.output_path, next_piece, std::nullopt,
        [&](const FileReplacement& file) { return check_written(options, shrunk, file, verify, threads); },
        verify ? DirectWrite::kRefused : DirectWrite::kAllowed);
  }
  if (!written.ok()) print_message("error writing file: " + written.error().description + "\n");
  return written.ok();
}

// A dry run's or a check's outcome: nothing is written, and the status
// says, for a check, whether the file would shrink.
int tell_what_would_be(const std::string& input_path, const ConvertCounts& counts, const SingleRun& run) {
  // As in place: a check's quiet run still tells of a file that would shrink.
  const bool shrinks = counts.output_bytes < counts.input_bytes;
  if (!run.quiet || (run.mode == InPlaceMode::kCheck && shrinks)) {
    print_message(would_be_line(input_path == kStandardStream ? "standard input" : input_path, counts));
  }
  if (run.stats) print_message(stats_line(counts, false));
  return run.mode == InPlaceMode::kCheck && shrinks ? kExitFailure : kExitSuccess;
}

// The input converted, and its text written as the run asks (or, in a dry
// run or a check, only told of); returns the exit status.
int shrink_and_write(RunOptions& options, const SingleRun& run, const ShrinkOptions& policy) {
  const bool writes = run.mode == InPlaceMode::kReplace;
  Result<ShrunkFile> converted =
      shrink_input(std::move(options.input), policy, [](std::string_view message) { print_message(message); });
  if (!converted.ok()) {
    // The conversion's own messages are out; running out of memory and a
    // fault of the library have none of their own.
    if (converted.error().code == ErrorCode::kOutOfMemory) print_message("Out of memory; nothing was written.\n");
    if (converted.error().code == ErrorCode::kInternal)
      print_message(converted.error().description + "; nothing was written.\n");
    return kExitFailure;
  }
  const ConvertCounts counts = converted.value().counts();
  if (!writes) return tell_what_would_be(options.input_path, counts, run);
  // The text is produced as it is written; without an output path nothing
  // would read it, so nothing is produced.
  if (options.output_path.empty()) {
    if (run.stats) print_message(stats_line(counts, false));
    return kExitSuccess;
  }
  const bool written = write_output(options, converted.value(), run.verify, policy.threads);
  if (written && !run.quiet) print_message("file written successfully\n");
  if (run.stats) print_message(stats_line(counts, written && run.verify));
  return written ? kExitSuccess : kExitFailure;
}

}  // namespace

std::string version_line() { return "p21dedup " P21DEDUP_VERSION "\n"; }

int run_single(const SingleRun& run) {
  // Unless told otherwise, every processor the process may use; the
  // conversion takes one for a small file.
  const unsigned threads = run.threads > 0 ? run.threads : processors_available();
  // The written file is what is checked: standard output and devices
  // cannot be read back.
  if (run.verify && (run.output_path.empty() || run.output_path == kStandardStream ||
                     is_standard_output(run.output_path) || !replaced_through_new_file(run.output_path))) {
    print_messages_to_standard_error();
    print_message(
        "p21dedup: --verify checks the written file: it needs an output file (-o PATH), which standard "
        "output, pipes and devices are not\n");
    return kExitNothingToDo;
  }
  const ShrinkOptions policy = single_run_policy(run, threads);
  RunOptions options;
  options.output_path = run.output_path;
  bool input_given = false;
  bool usage_printed = false;
  for (const SingleRunStep& step : run.steps) {
    switch (step.kind) {
      case SingleRunStep::Kind::kPrintUsage:
        print_message(std::string(kUsage) + std::string(kOptions));
        usage_printed = true;
        break;
      case SingleRunStep::Kind::kUnrecognized:
        print_message("\nUnrecognized command line argument found: " + step.argument + "\n");
        break;
      case SingleRunStep::Kind::kReadInput: {
        Result<std::string> bytes =
            step.argument == kStandardStream ? read_standard_input_bytes() : read_file_bytes(step.argument, threads);
        options.input_copy.clear();
        if (bytes.ok() && policy.verify && step.argument == kStandardStream) options.input_copy = bytes.value();
        Result<ShrinkInput> opened = bytes.ok() ? open_input(std::move(bytes.value()), policy)
                                                : Result<ShrinkInput>(bytes.error());
        if (!opened.ok()) {
          print_message("Input file not found: <" + opened.error().description + ">\n");
          return kExitFailure;  // nothing after a failed read is looked at
        }
        options.input = std::move(opened.value());
        options.input_path = step.argument;
        input_given = true;
        break;
      }
    }
  }
  if (!input_given) {
    print_message("No conversion specified; exiting the program.\n");
    return usage_printed ? kExitSuccess : kExitNothingToDo;
  }
  return shrink_and_write(options, run, policy);
}

}  // namespace p21dedup
