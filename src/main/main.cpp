// p21dedup: makes an ISO 10303-21 exchange file smaller by merging entity
// instances whose parameter text is identical.
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "main/command_line.h"
#include "main/in_place.h"
#include "main/run.h"
#include "platform/console.h"
#include "platform/process.h"

namespace {

int dispatch(const p21dedup::Command& command) {
  using p21dedup::Command;
  // Written to standard output, the output file would have the messages in
  // it: they go to standard error instead.
  const std::string& output_path = command.single.output_path;
  if (output_path == "-" || p21dedup::is_standard_output(output_path)) p21dedup::print_messages_to_standard_error();
  switch (command.kind) {
    case Command::Kind::kRefused:
      if (command.refusal_on_standard_error) p21dedup::print_messages_to_standard_error();
      p21dedup::print_message(command.refusal);
      return p21dedup::kExitNothingToDo;
    case Command::Kind::kVersion:
      p21dedup::print_message(p21dedup::version_line());
      return p21dedup::kExitSuccess;
    case Command::Kind::kInPlace:
      return p21dedup::run_in_place(command.in_place);
    case Command::Kind::kSingleRun:
      break;
  }
  return p21dedup::run_single(command.single);
}

// The output is replaced only at the very end, through a file of its own
// that is removed on the way out: running out of memory before that leaves
// the output path as it was.
int out_of_memory() {
  p21dedup::print_message("Out of memory; nothing was written.\n");
  return p21dedup::kExitFailure;
}

}  // namespace

int main(int argc, char** argv) {
  // Signals, standard streams and the arguments as the system has them.
  std::vector<std::string> arguments = p21dedup::start_process(argc, argv);
  try {
    return dispatch(p21dedup::read_command_line(arguments));
  } catch (const std::bad_alloc&) {
    return out_of_memory();
  } catch (const std::length_error&) {
    // A size past what the build can address (a string of 2 GiB or more in
    // the 32-bit WebAssembly) is memory it cannot have either.
    return out_of_memory();
  }
}
