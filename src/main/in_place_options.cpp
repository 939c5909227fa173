/*
 * Walks the arguments once from left to right, filling an InPlaceOptions that starts from its
 * defaults. The first argument it can't accept ends the walk with an Error, so a caller gets
 * either complete options or one message. Whether there is any work is judged only after the loop,
 * since paths and options may be mixed.
 */
#include "main/in_place_options.h"

#include "main/run.h"

namespace p21dedup {

Result<InPlaceOptions> read_in_place_options(const std::vector<std::string>& arguments) {
  InPlaceOptions options;
  // Skips the program's name and "--in-place".
  for (size_t i = 2; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // Moves i on to the value, so the loop doesn't read it again as a path; a count of 0 means
    // refused.
    const auto count_after = [&](unsigned& value) -> bool {
      if (i + 1 >= arguments.size()) return false;
      value = read_thread_count(arguments[++i]);
      return value > 0;
    };
    if (argument == "--jobs") {
      if (!count_after(options.jobs)) return Error{"--jobs takes a whole number from 1 to 1024"};
    } else if (argument == "--threads") {
      if (!count_after(options.threads)) return Error{"--threads takes a whole number from 1 to 1024"};
    } else if (argument == "--level") {
      if (i + 1 >= arguments.size() || (options.gzip_level = read_gzip_level(arguments[++i])) == 0) {
        return Error{"--level takes a whole number from 1 to 9"};
      }
    } else if (argument == "--dry-run") {
      // --check wins in either order: after it, the mode is no longer kReplace and --dry-run
      // changes nothing.
      if (options.mode == InPlaceMode::kReplace) options.mode = InPlaceMode::kDryRun;
    } else if (argument == "--check") {
      options.mode = InPlaceMode::kCheck;
    } else if (argument == "-q") {
      options.quiet = true;
    } else if (argument == "--follow-links") {
      options.follow_links = true;
    } else if (argument == "--verify") {
      options.verify = true;
    } else if (argument == "--stats") {
      // The report is given anyway in place.
    } else if (argument == "-h" || argument == "--help" || argument == "--version") {
      options.asked_alone.push_back(argument);
    } else if (!argument.empty() && argument[0] == '-') {
      return Error{"unknown option: " + argument};
    } else {
      options.paths.push_back(argument);
    }
  }
  if (options.paths.empty() && options.asked_alone.empty()) return Error{"no file or folder to shrink"};
  return options;
}

}  // namespace p21dedup
