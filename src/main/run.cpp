/*
 * Takes one command line from its arguments to an exit status, walking them twice: the first pass
 * gathers settings without opening anything, the second reads each input where its path is met.
 * Thus the message stream and the thread count are settled before the first read, wherever their
 * options stand. The text then moves through the conversion and is drawn out in pieces by the
 * writer, or not at all when no output is named. With --verify the input is needed a second time,
 * so the scan must get the same flag as the write. An in-place run branches off early, with the
 * arguments as given.
 */
#include "main/run.h"

#include "main/in_place.h"
#include "main/written_check.h"
#include "platform/console.h"
#include "platform/file_replacement.h"
#include "platform/gzip.h"
#include "platform/parallel.h"
#include "platform/text_file.h"
#include "platform/utf8.h"

namespace p21dedup {
namespace {

// What the next argument is taken for. Both walks over the arguments use these states and must
// step through them alike: if one skipped a value that the other read as an option, they would
// disagree on every argument after it.
enum class ScanState { ExpectOption, ExpectInputPath, ExpectOutputPath, ExpectThreadCount, ExpectLevel };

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
    "  --in-place PATH... (the first argument) shrink files, and the STEP files in folders, where they are:\n"
    "  --jobs N           files side by side (default: every processor)\n"
    "  --dry-run          write nothing; say what each file would become\n"
    "  --check            write nothing; exit 1 when any file would shrink\n"
    "  -q                 print only failures (and, with --check, the files that would shrink)\n"
    "  --follow-links     follow symbolic links met inside folders (by default they are left)\n\n";

// The path that stands for a standard stream.
constexpr std::string_view kStandardStream = "-";

}  // namespace

// The length is tested first, so "10", "06" and an empty text all give 0, and text[0] is read only
// when there is one character.
int read_gzip_level(const std::string& text) {
  return text.size() == 1 && text[0] >= '1' && text[0] <= '9' ? text[0] - '0' : 0;
}

unsigned read_thread_count(const std::string& text) {
  // Four characters are enough for 1024 and keep the sum far below overflow. Leading zeros count
  // as characters: "0008" gives 8, "00008" gives 0.
  if (text.empty() || text.size() > 4) return 0;
  unsigned value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  // Turns away 1025 to 9999, which pass the length test. "0" and "0000" come out as 0 by
  // themselves and so mean the same as an unreadable count.
  return value <= 1024 ? value : 0;
}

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

// Prints nothing, not even for a bad value: where messages go depends on the output path found
// here. A bad count or level leaves an earlier good one standing, so "--threads 4 --threads x"
// keeps 4; the scan reports the x.
ArgumentPreview preview_arguments(const std::vector<std::string>& arguments) {
  ArgumentPreview preview;
  ScanState state = ScanState::ExpectOption;
  for (size_t i = 1; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // Any value is taken, even an empty one or one that starts with a dash.
    if (state == ScanState::ExpectOutputPath) preview.output_path = argument;
    if (state == ScanState::ExpectThreadCount && read_thread_count(argument) > 0) {
      preview.threads = read_thread_count(argument);
    }
    if (state == ScanState::ExpectLevel && read_gzip_level(argument) > 0)
      preview.gzip_level = read_gzip_level(argument);
    // A value is used up before option names are compared: in "-o --version" the second word is a
    // file name and does not ask for the version.
    if (state != ScanState::ExpectOption) {
      state = ScanState::ExpectOption;
    } else if (argument == "-i" || argument == "--input") {
      state = ScanState::ExpectInputPath;
    } else if (argument == "-o" || argument == "--output") {
      state = ScanState::ExpectOutputPath;
    } else if (argument == "--threads") {
      state = ScanState::ExpectThreadCount;
    } else if (argument == "--level") {
      state = ScanState::ExpectLevel;
    } else if (argument == "--version") {
      preview.version = true;
    } else if (argument == "--stats") {
      preview.stats = true;
    } else if (argument == "--verify") {
      preview.verify = true;
    } else if (argument == "--in-place" && i > 1) {
      // In the first place the same word is no mistake: run() hands such a command line to the
      // in-place run.
      preview.in_place_misplaced = true;
    }
  }
  return preview;
}

// An unknown argument is reported and passed over; only a failed read ends the scan early. An
// option left without its value at the end is not reported: a lone "-i" just leaves input_given
// false.
Result<RunOptions> scan_arguments(const std::vector<std::string>& arguments, unsigned threads, bool verify) {
  RunOptions options;
  ScanState state = ScanState::ExpectOption;
  for (size_t i = 1; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    switch (state) {
      case ScanState::ExpectOption:
        if (argument == "-i" || argument == "--input") {
          state = ScanState::ExpectInputPath;
        } else if (argument == "-o" || argument == "--output") {
          state = ScanState::ExpectOutputPath;
        } else if (argument == "-h" || argument == "--help") {
          print_message(std::string(kUsage) + std::string(kOptions));
          options.usage_printed = true;
        } else if (argument == "--threads") {
          state = ScanState::ExpectThreadCount;
        } else if (argument == "--level") {
          state = ScanState::ExpectLevel;
        } else if (argument == "--stats" || argument == "--verify") {
          // Taken before the scan.
        } else {
          // From run(), neither --version nor --in-place gets here as an option: it has returned
          // before the scan for both.
          print_message("\nUnrecognized command line argument found: " + argument + "\n");
        }
        break;
      // Each input named is read in full, and a later one takes the place of the earlier: only the
      // last is converted.
      case ScanState::ExpectInputPath: {
        Result<std::string> content =
            argument == kStandardStream ? read_standard_input(threads) : read_text_file(argument, threads);
        if (!content.ok()) return content.error();
        options.input_text = std::move(content.value());
        options.input_given = true;
        options.input_path = argument;
        // Drops the copy of an earlier standard input, so that after "-i - -i part.stp" the copy
        // cannot be paired with another file's text.
        options.input_copy.clear();
        // The copy must be made here, since run() moves input_text into the conversion. It costs
        // the size of the input once more, so it is made only when the check will need it.
        if (verify && argument == kStandardStream) options.input_copy = options.input_text;
        state = ScanState::ExpectOption;
        break;
      }
      case ScanState::ExpectOutputPath:
        options.output_path = argument;
        options.output_given = true;
        state = ScanState::ExpectOption;
        break;
      case ScanState::ExpectThreadCount:
        // The count itself was taken before the scan, so that it holds for
        // reading too.
        if (read_thread_count(argument) == 0)
          print_message("\nUnrecognized command line argument found: " + argument + "\n");
        state = ScanState::ExpectOption;
        break;
      case ScanState::ExpectLevel:
        // Taken before the scan, as the count is.
        if (read_gzip_level(argument) == 0)
          print_message("\nUnrecognized command line argument found: " + argument + "\n");
        state = ScanState::ExpectOption;
        break;
    }
  }
  return options;
}

namespace {

// The text goes out in pieces of a few megabytes, each written as soon as
// it is built: a large file is never held a second time in memory.
constexpr size_t kPiece = size_t{4} << 20;

// The writer asks for the text through next_piece, so the conversion must outlive the call.
// Compression follows from the output path alone; standard output gets no gzip settings, whatever
// --level says.
Status write_in_pieces(const std::string& output_path, ConvertedFile& converted, const GzipSettings& gzip) {
  const auto next_piece = [&](std::string& piece) { return converted.append_next(piece, kPiece); };
  if (output_path == kStandardStream) return write_standard_output(next_piece);
  return write_text_file(output_path, next_piece,
                         wants_gzip(output_path) ? std::optional<GzipSettings>(gzip) : std::nullopt);
}

// The same, and the new file, read back, checked against the input before
// it replaces anything. What the conversion holds goes first, and the input
// is read again (a file) or taken from its copy (standard input), so that
// the check's memory is the conversion's.
Status write_verified(RunOptions& options, ConvertedFile& converted, const GzipSettings& gzip) {
  // Decided once and used twice: the check has to read the file back in the form in which it was
  // written.
  const bool compressed = wants_gzip(options.output_path);
  const auto next_piece = [&](std::string& piece) { return converted.append_next(piece, kPiece); };
  return write_checked_text_file(options.output_path, next_piece,
                                 compressed ? std::optional<GzipSettings>(gzip) : std::nullopt,
                                 [&](const FileReplacement& written) -> Status {
                                   return check_written_file(
                                       converted, written, compressed,
                                       [&]() -> Result<std::string> {
                                         // Moved out, so it can be handed over once. It is filled
                                         // only if scan_arguments was called with verify set.
                                         if (options.input_path == kStandardStream)
                                           return std::move(options.input_copy);
                                         return read_text_file(options.input_path, gzip.threads);
                                       },
                                       gzip.threads);
                                 });
}

// The insertion point is the index of the closing line feed, so "14 instances\n" becomes "14
// instances; verified\n" and stays one line.
std::string stats_line(const ConvertCounts& counts, bool verified) {
  std::string line = counts_line("stats", counts);
  if (verified) line.insert(line.size() - 1, "; verified");
  return line;
}

}  // namespace

bool write_output(RunOptions& options, ConvertedFile& converted, const GzipSettings& gzip, bool verify) {
  const Status written =
      verify ? write_verified(options, converted, gzip) : write_in_pieces(options.output_path, converted, gzip);
  if (!written.ok()) {
    print_message("error writing file: " + written.error().description + "\n");
    return false;
  }
  print_message("file written successfully\n");
  return true;
}

int run(const std::vector<std::string>& arguments) {
  // Written to standard output, the output file would have the messages in
  // it: they go to standard error instead.
  const ArgumentPreview preview = preview_arguments(arguments);
  // Comes before every other step, because nearly all of them can print, and a single message sent
  // earlier would end up inside the output.
  if (preview.output_path == kStandardStream || is_standard_output(preview.output_path)) {
    print_messages_to_standard_error();
  }
  // Holds for in-place runs too, as it stands before their branch. The number printed counts from
  // 1 for the first argument after the program name.
  for (size_t i = 1; i < arguments.size(); ++i) {
    if (!is_valid_utf8(arguments[i])) {
      print_message("Command line argument " + std::to_string(i) + " is not valid UTF-8; exiting the program.\n");
      return kExitNothingToDo;
    }
  }
  // The in-place run reads the whole command line itself; none of the preview's settings are
  // passed on. Standing before the version test, "--in-place --version" goes there as well.
  if (arguments.size() > 1 && arguments[1] == "--in-place") return run_in_place(arguments);
  if (preview.in_place_misplaced) {
    print_messages_to_standard_error();
    print_message("p21dedup: --in-place must be the first argument\n");
    return kExitNothingToDo;
  }
  // Ends the run before the scan, so an input named beside --version is not read and --help beside
  // it prints nothing.
  if (preview.version) {
    print_message("p21dedup " P21DEDUP_VERSION "\n");
    return kExitSuccess;
  }
  // Unless told otherwise, every processor the process may use; the
  // conversion takes one for a small file.
  const unsigned threads = preview.threads > 0 ? preview.threads : processors_available();
  // The written file is what is checked: standard output and devices
  // cannot be read back.
  if (preview.verify && (preview.output_path.empty() || preview.output_path == kStandardStream ||
                         is_standard_output(preview.output_path) || !replaced_through_new_file(preview.output_path))) {
    // Refused before the scan, so that the run does not first read a large file or wait on
    // standard input. An empty path after -o is refused like a missing one.
    print_messages_to_standard_error();
    print_message(
        "p21dedup: --verify checks the written file: it needs an output file (-o PATH), which standard "
        "output, pipes and devices are not\n");
    return kExitNothingToDo;
  }
  Result<RunOptions> scanned = scan_arguments(arguments, threads, preview.verify);
  if (!scanned.ok()) {
    print_message("Input file not found: <" + scanned.error().description + ">\n");
    return kExitFailure;
  }
  // A reference into scanned, which therefore has to live until the write is over. After the
  // conversion input_text is moved from; the paths and the input copy are still used.
  RunOptions& options = scanned.value();
  // The usage text does not end the scan: "-h" alone exits with 0, while "-h -i part.stp" prints
  // it and then converts.
  if (!options.input_given) {
    print_message("No conversion specified; exiting the program.\n");
    return options.usage_printed ? kExitSuccess : kExitNothingToDo;
  }

  ConvertOptions convert_options;
  convert_options.input_is_valid_utf8 = true;  // read_text_file checked it
  convert_options.threads = threads;
  convert_options.verify = preview.verify;
  Result<ConvertedFile> converted =
      convert(std::move(options.input_text), convert_options, [](std::string_view message) { print_message(message); });
  if (!converted.ok()) {
    // The conversion's own messages are out; running out of memory and a
    // fault of the library have none of their own.
    if (converted.error().code == ErrorCode::kOutOfMemory) print_message("Out of memory; nothing was written.\n");
    if (converted.error().code == ErrorCode::kInternal)
      print_message(converted.error().description + "; nothing was written.\n");
    return kExitFailure;
  }
  // The text is produced as it is written; without an output path nothing
  // would read it, so nothing is produced.
  if (!options.output_given || options.output_path.empty()) {
    // The counts are there as soon as the conversion is done, so --stats works without an output.
    // Nothing was written, hence never "verified".
    if (preview.stats) print_message(stats_line(converted.value().counts(), false));
    return kExitSuccess;
  }
  // A preview level of 0 means none was given, and the default of GzipSettings stays.
  GzipSettings gzip;
  if (preview.gzip_level > 0) gzip.level = preview.gzip_level;
  gzip.threads = threads;
  // Copied before the write, because a verified write lets go of what the conversion holds.
  const ConvertCounts counts = converted.value().counts();
  const bool written = write_output(options, converted.value(), gzip, preview.verify);
  // Printed after a failed write too, but then without "; verified".
  if (preview.stats) print_message(stats_line(counts, written && preview.verify));
  return written ? kExitSuccess : kExitFailure;
}

}  // namespace p21dedup
