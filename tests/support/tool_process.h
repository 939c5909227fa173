// Runs the built p21dedup as a user would, capturing what it prints.
#ifndef P21DEDUP_TESTS_TOOL_PROCESS_H
#define P21DEDUP_TESTS_TOOL_PROCESS_H

#include <chrono>
#include <string>
#include <vector>

namespace p21dedup::testing {

struct ToolResult {
  int exit_status = -1;  // -1 when the process did not exit normally
  int signal = 0;
  std::string standard_output;
  std::string standard_error;
};

struct ToolLimits {
  long file_size_limit = -1;  // bytes, as with ulimit -f; -1 for none
  bool close_standard_output = false;
  bool broken_pipe_output = false;  // standard output a pipe nobody reads
  long address_space_limit = -1;    // bytes, as with ulimit -v; -1 for none
  bool pipe_output = false;         // standard output a pipe the test reads
  int user = -1;                    // run as this user and group id (needs root); -1 for as is
  // Sends this signal once a temporary file of the tool shows up in
  // `watched_folder`, or, without one, once `stop_after` has passed; 0 for
  // none.
  int stop_signal = 0;
  std::string watched_folder;
  std::chrono::microseconds stop_after{0};
  std::string standard_input;  // what the tool reads on standard input (else /dev/null)
  // Runs the tool with a fault in its write path (tests/main/write_faults_main.cpp):
  // "damage:N" or "cut:N"; empty for the tool as it is.
  std::string write_fault;
};

ToolResult run_tool(const std::vector<std::string>& arguments, ToolLimits limits = {});

// The tool the tests run: the one built here, or the program that the
// environment's P21DEDUP_TOOL names (the Node package's command, say).
std::string tool_program();

// Whether the tool under test is the Windows program, run under Wine
// (P21DEDUP_TOOL_IS_WINDOWS=1, as tools/test_windows.sh sets it).
bool tool_is_windows_program();

// The signals a test may stop the tool with: SIGINT, SIGTERM and SIGHUP; for
// the Windows program only SIGINT, which Wine hands it as Ctrl-C (Windows
// has no other). It ends by Ctrl-C with STATUS_CONTROL_C_EXIT, which
// run_tool reports as an end by SIGINT.
std::vector<int> stop_signals_of_tool();

// A fresh, empty folder for one test, removed with everything in it.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  std::string path(const std::string& name) const { return root_ + "/" + name; }
  const std::string& root() const { return root_; }

 private:
  std::string root_;
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& content);
bool file_exists(const std::string& path);
// The entries of a folder, "." and ".." left out, sorted.
std::vector<std::string> list_folder(const std::string& path);

}  // namespace p21dedup::testing

#endif
