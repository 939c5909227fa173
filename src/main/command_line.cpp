#include "main/command_line.h"

#include "platform/utf8.h"

namespace p21dedup {
namespace {

Command refused(std::string line) {
  Command command;
  command.kind = Command::Kind::kRefused;
  command.refusal = std::move(line);
  return command;
}

// The switches both forms take, with the same meaning: true when
// `argument` is one.
template <typename Options>
bool take_switch(const std::string& argument, Options& options) {
  if (argument == "--dry-run") {
    if (options.mode == InPlaceMode::kReplace) options.mode = InPlaceMode::kDryRun;
  } else if (argument == "--check") {
    options.mode = InPlaceMode::kCheck;
  } else if (argument == "-q") {
    options.quiet = true;
  } else if (argument == "--verify") {
    options.verify = true;
  } else {
    return false;
  }
  return true;
}

// The options that only make sense for many files.
bool is_many_files_only(const std::string& argument) { return argument == "--jobs" || argument == "--follow-links"; }

// The first arguments of the runs over many files.
bool is_many_files_mode(const std::string& argument) { return argument == "--in-place" || argument == "--output-dir"; }

// What a single run's arguments ask for, beside its steps.
struct SingleRunReading {
  SingleRun run;
  bool version = false;
  std::string mode_misplaced;   // --in-place or --output-dir met after the first argument
  std::string many_files_only;  // the first such option met
};

// A count or a level: a value that is none is told of and passed over, and
// the last good one holds for the whole run (reading included).
void take_number(const std::string& option, const std::string& value, SingleRun& run) {
  if (option == "--threads" && read_thread_count(value) > 0) {
    run.threads = read_thread_count(value);
  } else if (option == "--level" && read_gzip_level(value) > 0) {
    run.gzip_level = read_gzip_level(value);
  } else {
    run.steps.push_back({SingleRunStep::Kind::kUnrecognized, value});
  }
}

// An option of a single run that takes no value.
void take_single_option(const std::string& argument, SingleRunReading& reading) {
  SingleRun& run = reading.run;
  if (argument == "-h" || argument == "--help") {
    run.steps.push_back({SingleRunStep::Kind::kPrintUsage, argument});
  } else if (argument == "--version") {
    reading.version = true;
  } else if (argument == "--stats") {
    run.stats = true;
  } else if (take_switch(argument, run)) {
    // taken
  } else if (is_many_files_mode(argument)) {
    if (reading.mode_misplaced.empty()) reading.mode_misplaced = argument;
  } else if (is_many_files_only(argument)) {
    if (reading.many_files_only.empty()) reading.many_files_only = argument;
  } else {
    run.steps.push_back({SingleRunStep::Kind::kUnrecognized, argument});
  }
}

// The single run reads on past what it does not understand, telling of it
// in its place. A value is the argument after its option, whatever it
// looks like; an option that wants one and comes last is passed over.
Command read_single_run(const std::vector<std::string>& arguments) {
  SingleRunReading reading;
  SingleRun& run = reading.run;
  for (size_t i = 1; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    const bool takes_value = argument == "-i" || argument == "--input" || argument == "-o" ||
                             argument == "--output" || argument == "--threads" || argument == "--level";
    if (!takes_value) {
      take_single_option(argument, reading);
    } else if (i + 1 < arguments.size()) {
      const std::string& value = arguments[++i];
      if (argument == "-i" || argument == "--input") {
        run.steps.push_back({SingleRunStep::Kind::kReadInput, value});
      } else if (argument == "-o" || argument == "--output") {
        run.output_path = value;
      } else {
        take_number(argument, value, run);
      }
    }
  }
  Command command;
  if (!reading.mode_misplaced.empty()) {
    command = refused("p21dedup: " + reading.mode_misplaced + " must be the first argument\n");
  } else if (!reading.many_files_only.empty()) {
    command = refused("p21dedup: " + reading.many_files_only +
                      " is an option of --in-place and --output-dir only; a single run converts one file\n");
  } else if (reading.version) {
    command.kind = Command::Kind::kVersion;
  }
  command.single = std::move(run);
  return command;
}

// A count or a level of in place; false for a value that is none.
bool take_in_place_number(const std::string& option, const std::string& value, InPlaceOptions& options) {
  if (option == "--level") return (options.gzip_level = read_gzip_level(value)) > 0;
  unsigned& count = option == "--jobs" ? options.jobs : options.threads;
  return (count = read_thread_count(value)) > 0;
}

// In place, and into an output folder: whatever it does not understand is
// refused before anything is touched. --help, -h and --version do what
// they do alone.
Command read_many_files(const std::vector<std::string>& arguments) {
  Command command;
  command.kind = Command::Kind::kInPlace;
  InPlaceOptions& options = command.in_place;
  size_t first_option = 2;
  if (arguments[1] == "--output-dir") {
    // The folder is the argument after it, whatever it looks like, as a
    // single run's output path is.
    if (arguments.size() < 3 || arguments[2].empty()) return refused("p21dedup: --output-dir takes a folder\n");
    options.output_folder = arguments[2];
    first_option = 3;
  }
  std::vector<std::string> asked_alone{arguments[0]};
  for (size_t i = first_option; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    const bool has_value = i + 1 < arguments.size();
    if (argument == "--jobs" || argument == "--threads" || argument == "--level") {
      if (!take_in_place_number(argument, has_value ? arguments[++i] : "", options)) {
        return refused("p21dedup: " + argument + " takes a whole number from 1 to " +
                       (argument == "--level" ? "9" : "1024") + "\n");
      }
    } else if (argument == "--follow-links") {
      options.follow_links = true;
    } else if (argument == "--stats" || take_switch(argument, options)) {
      // taken (--stats: the report gives the counts anyway)
    } else if (argument == "-h" || argument == "--help" || argument == "--version") {
      asked_alone.push_back(argument);
    } else if (is_many_files_mode(argument)) {
      return refused(argument == arguments[1]
                         ? "p21dedup: " + argument + " is given twice\n"
                         : std::string("p21dedup: --in-place and --output-dir do not go together: --in-place rewrites "
                                       "the files where they are, --output-dir writes shrunk copies elsewhere\n"));
    } else if (!argument.empty() && argument[0] == '-') {
      return refused("p21dedup: unknown option: " + argument + "\n");
    } else {
      options.paths.push_back(argument);
    }
  }
  if (asked_alone.size() > 1) return read_single_run(asked_alone);
  if (options.paths.empty()) return refused("p21dedup: no file or folder to shrink\n");
  return command;
}

}  // namespace

unsigned read_thread_count(const std::string& text) {
  if (text.empty() || text.size() > 4) return 0;
  unsigned value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value <= 1024 ? value : 0;
}

int read_gzip_level(const std::string& text) {
  return text.size() == 1 && text[0] >= '1' && text[0] <= '9' ? text[0] - '0' : 0;
}

Command read_command_line(const std::vector<std::string>& arguments) {
  Command command = arguments.size() > 1 && is_many_files_mode(arguments[1]) ? read_many_files(arguments)
                                                                             : read_single_run(arguments);
  // Before anything else, and told where the run's messages would go.
  for (size_t i = 1; i < arguments.size(); ++i) {
    if (!is_valid_utf8(arguments[i])) {
      command.kind = Command::Kind::kRefused;
      command.refusal = "Command line argument " + std::to_string(i) + " is not valid UTF-8; exiting the program.\n";
      command.refusal_on_standard_error = false;
      break;
    }
  }
  return command;
}

}  // namespace p21dedup
