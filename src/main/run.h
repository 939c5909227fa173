// A single run: its input read, converted and written; and the lines a run
// prints of its counts.
#ifndef P21DEDUP_RUN_H
#define P21DEDUP_RUN_H

#include <cstdint>
#include <string>

#include "main/command_line.h"
#include "p21dedup/p21dedup.h"

namespace p21dedup {

// Exit statuses, so that a script can tell a failed run from a good one.
enum ExitStatus : int {
  kExitSuccess = 0,
  kExitFailure = 1,     // the input could not be read, a name could not be read, the write failed
  kExitNothingToDo = 2  // no input was given (and no usage text asked for), or a bad argument
};

// "26.5" for 1177 bytes made 865: the share saved, in per cent, one decimal.
std::string percent_saved(uint64_t before, uint64_t after);

// "WHAT: 1177 bytes -> 865 bytes (26.5% saved), 19 instances -> 14 instances\n".
std::string counts_line(const std::string& what, const ConvertCounts& counts);
// "(26.5% saved), 19 instances -> 14 instances": what every counts line ends with.
std::string savings_and_instances(const ConvertCounts& counts);
// "WHAT: would be 1177 -> 865 bytes (26.5% saved), 19 instances -> 14 instances" and
// `disk`, then a line feed: what a run that writes nothing says.
std::string would_be_line(const std::string& what, const ConvertCounts& counts, const std::string& disk = "");

// "p21dedup X.Y.Z" and a line feed.
std::string version_line();

// A single run, its steps taken in order; returns the process exit status.
int run_single(const SingleRun& run);

}  // namespace p21dedup

#endif
