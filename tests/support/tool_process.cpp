#include "support/tool_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace p21dedup::testing {
namespace {

// The child wrote through a duplicate that shares this descriptor's offset, so reading has to
// start with a rewind. A read error ends the text like the end of the file.
std::string read_descriptor(int fd) {
  std::string text;
  char buffer[65536];
  lseek(fd, 0, SEEK_SET);
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    text.append(buffer, static_cast<size_t>(got));
  }
  return text;
}

int temporary_descriptor() {
  char name[] = "/tmp/p21dedup-capture-XXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  // With its name gone the file lives only through its descriptors, and the system frees it when
  // the last one closes.
  unlink(name);
  return fd;
}

// A copy of the tool that every user may run, for runs as another user:
// the build tree may lie in a folder that only its owner can enter (one
// made by mktemp -d, say). Removed when the tests end.
struct CopyForAnyUser {
  std::string folder, path;
  explicit CopyForAnyUser(const char* binary) {
    char name[] = "/tmp/p21dedup-tool-XXXXXX";
    if (mkdtemp(name) == nullptr || chmod(name, 0755) != 0) throw std::runtime_error("no folder for the tool");
    folder = name;
    path = folder + "/p21dedup";
    std::filesystem::copy_file(binary, path);
    if (chmod(path.c_str(), 0755) != 0) throw std::runtime_error("cannot make the tool runnable");
  }
  ~CopyForAnyUser() {
    unlink(path.c_str());
    rmdir(folder.c_str());
  }
};

// The tool, or with `faulty` the build with a fault in its write path.
const std::string& program_for_any_user(bool faulty) {
  if (faulty) {
    static const CopyForAnyUser copy(P21DEDUP_WRITE_FAULTS_BINARY);
    return copy.path;
  }
  static const CopyForAnyUser copy(P21DEDUP_BINARY);
  return copy.path;
}

}  // namespace

std::string tool_program() {
  const char* other = std::getenv("P21DEDUP_TOOL");
  // A variable that is set but empty counts as not set.
  return other != nullptr && *other != '\0' ? std::string(other) : std::string(P21DEDUP_BINARY);
}

bool tool_is_windows_program() {
  const char* windows = std::getenv("P21DEDUP_TOOL_IS_WINDOWS");
  return windows != nullptr && std::string(windows) == "1";
}

std::vector<int> stop_signals_of_tool() {
  if (tool_is_windows_program()) return {SIGINT};
  return {SIGINT, SIGTERM, SIGHUP};
}

ToolResult run_tool(const std::vector<std::string>& arguments, ToolLimits limits) {
  const int out = temporary_descriptor();
  const int err = temporary_descriptor();
  std::vector<char*> argv;
  std::string program = limits.user >= 0 ? program_for_any_user(!limits.write_fault.empty())
                        // The Windows program's wrapper runs its own build with the fault.
                        : !limits.write_fault.empty() && !tool_is_windows_program()
                            ? std::string(P21DEDUP_WRITE_FAULTS_BINARY)
                            : tool_program();
  argv.push_back(program.data());
  std::vector<std::string> copies(arguments);
  for (auto& argument : copies) argv.push_back(argument.data());
  argv.push_back(nullptr);

  int input = -1;
  if (!limits.standard_input.empty()) {
    input = temporary_descriptor();
    if (::write(input, limits.standard_input.data(), limits.standard_input.size()) !=
        static_cast<ssize_t>(limits.standard_input.size())) {
      throw std::runtime_error("cannot write the standard input");
    }
  }
  int broken_pipe[2] = {-1, -1};
  if (limits.broken_pipe_output && pipe(broken_pipe) == 0) close(broken_pipe[0]);
  int output_pipe[2] = {-1, -1};
  if (limits.pipe_output && pipe(output_pipe) != 0) throw std::runtime_error("pipe failed");
  const pid_t child = fork();
  if (child == 0) {
    if (limits.close_standard_output) {
      close(STDOUT_FILENO);
    } else if (limits.broken_pipe_output) {
      dup2(broken_pipe[1], STDOUT_FILENO);
    } else if (limits.pipe_output) {
      dup2(output_pipe[1], STDOUT_FILENO);
      close(output_pipe[0]);
      close(output_pipe[1]);
    } else {
      dup2(out, STDOUT_FILENO);
    }
    dup2(err, STDERR_FILENO);
    if (input >= 0) {
      lseek(input, 0, SEEK_SET);
      dup2(input, STDIN_FILENO);
    } else {
      const int null_input = open("/dev/null", O_RDONLY);
      dup2(null_input, STDIN_FILENO);
    }
    if (limits.address_space_limit >= 0) {
      struct rlimit limit = {static_cast<rlim_t>(limits.address_space_limit),
                             static_cast<rlim_t>(limits.address_space_limit)};
      setrlimit(RLIMIT_AS, &limit);
    }
    if (limits.file_size_limit >= 0) {
      struct rlimit limit = {static_cast<rlim_t>(limits.file_size_limit), static_cast<rlim_t>(limits.file_size_limit)};
      setrlimit(RLIMIT_FSIZE, &limit);
      signal(SIGXFSZ, SIG_IGN);
      // Under line coverage this run's counters would be cut at the limit
      // and spoil the build's record for the runs after it: they go apart.
      setenv("GCOV_PREFIX", "/tmp/p21dedup-size-limited-coverage", 1);
    }
    if (limits.user >= 0) {
      const gid_t group = static_cast<gid_t>(limits.user);
      if (setgroups(0, nullptr) != 0 || setgid(group) != 0 || setuid(static_cast<uid_t>(limits.user)) != 0) _exit(126);
    }
    if (!limits.write_fault.empty()) setenv("P21DEDUP_WRITE_FAULT", limits.write_fault.c_str(), 1);
    // The tool leaves a signal its caller ignores ignored, as it should; a
    // stop case run under nohup would then see no stop at all.
    if (limits.stop_signal != 0) signal(limits.stop_signal, SIG_DFL);
    execv(argv[0], argv.data());
    _exit(127);
  }
  if (broken_pipe[1] >= 0) close(broken_pipe[1]);
  ToolResult result;
  if (limits.pipe_output) {
    close(output_pipe[1]);
    char buffer[65536];
    for (ssize_t got; (got = ::read(output_pipe[0], buffer, sizeof buffer)) > 0;) {
      result.standard_output.append(buffer, static_cast<size_t>(got));
    }
    close(output_pipe[0]);
  }
  int status = 0;
  if (limits.stop_signal != 0 && limits.watched_folder.empty()) {
    std::this_thread::sleep_for(limits.stop_after);
    kill(child, limits.stop_signal);
    waitpid(child, &status, 0);
  } else if (limits.stop_signal != 0) {
    // Watches for the temporary file as fast as it can: it lives only
    // while the text is written.
    bool sent = false;
    while (waitpid(child, &status, WNOHANG) == 0) {
      if (sent) continue;
      for (const std::string& name : list_folder(limits.watched_folder)) {
        if (name.rfind(".p21dedup-", 0) != 0) continue;
        kill(child, limits.stop_signal);
        sent = true;
      }
    }
  } else {
    waitpid(child, &status, 0);
  }
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  // STATUS_CONTROL_C_EXIT (0xC000013A), as Wine passes on its low byte.
  constexpr int kControlCExit = 0x3A;
  if (tool_is_windows_program() && result.exit_status == kControlCExit) {
    result.exit_status = -1;
    result.signal = SIGINT;
  }
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  if (!limits.pipe_output) result.standard_output = read_descriptor(out);
  result.standard_error = read_descriptor(err);
  close(out);
  close(err);
  if (input >= 0) close(input);
  return result;
}

ScratchFolder::ScratchFolder() {
  char name[] = "/tmp/p21dedup-test-XXXXXX";
  if (mkdtemp(name) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = name;
}

ScratchFolder::~ScratchFolder() {
  // The quotes suffice because root_ is the fixed prefix and the characters mkdtemp() filled in,
  // with no apostrophe among them.
  const std::string command = "rm -rf '" + root_ + "'";
  if (std::system(command.c_str()) != 0) {
    // Leaving a scratch folder behind is harmless.
  }
}

// A file that cannot be opened gives an empty text, just as an empty file does.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const std::string& path, const std::string& content) {
  // The stream closes on return, which flushes it, so a tool started afterwards finds the content
  // in the file.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

bool file_exists(const std::string& path) {
  struct stat info;
  // lstat() does not follow links, so a symbolic link counts even when its target is gone.
  return lstat(path.c_str(), &info) == 0;
}

std::vector<std::string> list_folder(const std::string& path) {
  std::vector<std::string> names;
  // A folder that cannot be opened gives an empty list, so run_tool() can go on polling a watched
  // folder that is not there yet.
  if (DIR* dir = opendir(path.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  // readdir() promises no order; sorting lets tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace p21dedup::testing
