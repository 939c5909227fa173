// The command line, read once into what the run is to do. Nothing is read,
// opened or printed here: main acts on the command, and a single run acts
// on its steps in the order they were given.
#ifndef P21DEDUP_COMMAND_LINE_H
#define P21DEDUP_COMMAND_LINE_H

#include <string>
#include <vector>

#include "main/in_place_options.h"

namespace p21dedup {

// What a single run does as it goes through the arguments, in their order:
// an input is read when its option is met, so that a failed read stops the
// run before anything after it is said.
struct SingleRunStep {
  enum class Kind {
    kReadInput,     // the argument after -i: a path, or - for standard input
    kPrintUsage,    // -h or --help
    kUnrecognized,  // an argument not understood, or a bad count or level: told of, and passed over
  };
  Kind kind;
  std::string argument;
};

// p21dedup -i IN -o OUT [options].
struct SingleRun {
  std::vector<SingleRunStep> steps;
  std::string output_path;  // of the last -o; empty: nothing is written
  unsigned threads = 0;     // 0: every processor
  int gzip_level = 0;       // 0: gzip's default
  InPlaceMode mode = InPlaceMode::kReplace;
  bool quiet = false;
  bool stats = false;
  bool verify = false;
};

struct Command {
  enum class Kind {
    kSingleRun,
    kInPlace,  // in place, or into an output folder (InPlaceOptions::output_folder)
    kVersion,
    kRefused,  // nothing is done but print `refusal`; the exit status is 2
  };
  Kind kind = Kind::kSingleRun;
  // Read for every command but in place: where the messages go depends on
  // its output path (standard output has the data, the messages go to
  // standard error).
  SingleRun single;
  InPlaceOptions in_place;
  std::string refusal;  // the whole text, line feed included
  bool refusal_on_standard_error = true;
};

// `arguments` as main has them, the program's name first.
Command read_command_line(const std::vector<std::string>& arguments);

// A count given after --threads or --jobs: a whole number from 1 to 1024;
// 0 for anything else.
unsigned read_thread_count(const std::string& text);

// A level given after --level: 1 to 9; 0 for anything else.
int read_gzip_level(const std::string& text);

}  // namespace p21dedup

#endif
