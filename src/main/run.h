// The run: the command line, the conversion and the write, start to end.
#ifndef P21DEDUP_RUN_H
#define P21DEDUP_RUN_H

#include <cstdint>
#include <string>
#include <vector>

#include "p21dedup/p21dedup.h"
#include "p21dedup/result.h"
#include "platform/gzip.h"

namespace p21dedup {

// Exit statuses, so that a script can tell a failed run from a good one.
enum ExitStatus : int {
  kExitSuccess = 0,
  kExitFailure = 1,     // the input could not be read, a name could not be read, the write failed
  kExitNothingToDo = 2  // no input was given (and no usage text asked for), or a bad argument
};

struct RunOptions {
  std::string input_text;
  bool input_given = false;
  std::string input_path;  // of the input read last; "-" for standard input
  // With --verify, standard input cannot be read again: a copy of it.
  std::string input_copy;
  std::string output_path;
  bool output_given = false;
  bool usage_printed = false;
};

// What must be known before anything is printed or read, found without
// reading or opening anything.
struct ArgumentPreview {
  std::string output_path;          // the last value of -o or --output; empty when none
  unsigned threads = 0;             // the last valid value of --threads; 0 when none
  int gzip_level = 0;               // the last valid value of --level; 0 when none
  bool version = false;             // --version: print it and end
  bool stats = false;               // --stats: a line of counts after the run
  bool verify = false;              // --verify: the written file checked before it replaces anything
  bool in_place_misplaced = false;  // --in-place, but not as the first argument
};

// A count given after --threads or --jobs: a whole number from 1 to 1024;
// 0 for anything else.
unsigned read_thread_count(const std::string& text);

// A level given after --level: 1 to 9; 0 for anything else.
int read_gzip_level(const std::string& text);

// "26.5" for 1177 bytes made 865: the share saved, in per cent, one decimal.
std::string percent_saved(uint64_t before, uint64_t after);

// "WHAT: 1177 bytes -> 865 bytes (26.5% saved), 19 instances -> 14 instances\n".
std::string counts_line(const std::string& what, const ConvertCounts& counts);
// "(26.5% saved), 19 instances -> 14 instances": what every counts line ends with.
std::string savings_and_instances(const ConvertCounts& counts);
ArgumentPreview preview_arguments(const std::vector<std::string>& arguments);

// Scans the arguments after the program name, reading each input file when
// its path is met. Fails with the description of the first read that
// failed; the later arguments are then not looked at.
Result<RunOptions> scan_arguments(const std::vector<std::string>& arguments, unsigned threads, bool verify = false);

// Writes the output file and prints the outcome; true when it was written.
// With `verify`, the file is read back and checked against the input,
// read again (standard input's copy is handed over), before it replaces
// anything.
bool write_output(RunOptions& options, ConvertedFile& converted, const GzipSettings& gzip, bool verify);

// The whole run; returns the process exit status.
int run(const std::vector<std::string>& arguments);

}  // namespace p21dedup

#endif
