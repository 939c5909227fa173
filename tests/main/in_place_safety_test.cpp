// When the folder fights back: no new file can be made beside a file (a
// folder the user may not write, no inode left), a folder cannot be read,
// or a folder is swapped for a link while the run goes on. No file is ever
// written directly or through the link, no temporary is left, nothing is
// skipped without a word.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "support/small_model.h"
#include "support/tool_process.h"

namespace p21dedup::testing {
namespace {

constexpr int kNobody = 65534;

// The tool's own lines only: a build that records coverage cannot write
// its records as another user or under a file-size limit, and says so on
// standard error too.
std::string own_lines(const std::string& text) {
  std::string lines;
  for (size_t from = 0; from < text.size();) {
    const size_t end = text.find('\n', from);
    const std::string line = text.substr(from, end - from);
    if (line.rfind("p21dedup: ", 0) == 0) lines += line + "\n";
    from = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}

std::string told(const std::string& path, const std::string& what) { return "p21dedup: " + path + ": " + what + "\n"; }

std::string no_new_file(const std::string& reason) {
  return "cannot make a new file beside it: " + reason + "; left as it is";
}

// Every temporary file of the tool under `root`, links not followed.
std::vector<std::string> temporaries_under(const std::string& root) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (entry.path().filename().string().rfind(".p21dedup-", 0) == 0) found.push_back(entry.path().string());
  }
  return found;
}

std::string model_of(int instances, int distinct) {
  std::string text = "ISO-10303-21;\nHEADER;\nENDSEC;\nDATA;\n";
  for (int i = 1; i <= instances; ++i) text += "#" + std::to_string(i) + "=A(" + std::to_string(i % distinct) + ".);\n";
  return text + "ENDSEC;\nEND-ISO-10303-21;\n";
}

class InPlaceSafetyTest : public ::testing::Test {
 protected:
  ScratchFolder folder;
  std::string at(const std::string& name) { return folder.path(name); }
};

// A folder the user may not write, holding a file the user may write: in
// place leaves the file as it is, whatever the options, and so does a
// single run that is to check what it wrote; only a single run without
// --verify writes the file directly, as it always has.
TEST_F(InPlaceSafetyTest, AFolderWhereNoNewFileCanBeMadeKeepsItsFiles) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the tool as another user";
  ASSERT_EQ(chmod(folder.root().c_str(), 0755), 0);
  ASSERT_EQ(mkdir(at("lib").c_str(), 0755), 0);  // root's: nobody may make a file in it
  const std::string file = at("lib/a.stp");
  const std::string refused = no_new_file("Permission denied (os error 13)");
  const struct {
    std::vector<std::string> arguments;
    std::string fault;
  } in_place[] = {
      {{"--in-place", at("lib")}, ""},
      {{"--in-place", "--jobs", "3", file}, "cut:10"},
      {{"--in-place", "--verify", at("lib")}, ""},
      {{"--in-place", "--verify", at("lib")}, "damage:40"},
  };
  for (const auto& c : in_place) {
    write_file(file, kModel);
    ASSERT_EQ(chmod(file.c_str(), 0666), 0);
    ToolLimits as_nobody;
    as_nobody.user = kNobody;
    as_nobody.write_fault = c.fault;
    const ToolResult result = run_tool(c.arguments, as_nobody);
    EXPECT_EQ(own_lines(result.standard_error), told(file, refused)) << c.arguments[1] << " " << c.fault;
    EXPECT_EQ(result.exit_status, 1) << c.arguments[1] << " " << c.fault;
    EXPECT_EQ(read_file(file), kModel) << c.arguments[1] << " " << c.fault;
    EXPECT_EQ(list_folder(at("lib")), std::vector<std::string>{"a.stp"});
  }
  const struct {
    std::vector<std::string> arguments;
    std::string fault, output;
    int status;
    std::string left;
  } single[] = {
      {{"--verify", "-i", file, "-o", file}, "", "error writing file: " + refused + "\n", 1, kModel},
      {{"--verify", "-i", file, "-o", file}, "damage:40", "error writing file: " + refused + "\n", 1, kModel},
      {{"-i", file, "-o", file}, "", "file written successfully\n", 0, kShrunk},
  };
  for (const auto& c : single) {
    write_file(file, kModel);
    ASSERT_EQ(chmod(file.c_str(), 0666), 0);
    ToolLimits as_nobody;
    as_nobody.user = kNobody;
    as_nobody.write_fault = c.fault;
    const ToolResult result = run_tool(c.arguments, as_nobody);
    EXPECT_EQ(result.standard_output, c.output) << c.arguments[0] << " " << c.fault;
    EXPECT_EQ(result.exit_status, c.status) << c.arguments[0] << " " << c.fault;
    EXPECT_EQ(read_file(file), c.left) << c.arguments[0] << " " << c.fault;
  }
}

// A file system with no inode left, and a file-size limit below the new
// text's size on top: no file is cut short, each is left whole and told of.
TEST_F(InPlaceSafetyTest, NoInodeLeftKeepsEveryFile) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a small file system";
  const std::string small = at("small");
  ASSERT_EQ(mkdir(small.c_str(), 0755), 0);
  if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=1m,nr_inodes=16") != 0) {
    GTEST_SKIP() << "a tmpfs cannot be mounted here: " << std::strerror(errno);
  }
  struct Unmount {
    std::string path;
    ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
  } unmount{small};
  // Large enough for the size limit to cut a direct write short, and
  // leave room for the messages.
  const std::string model = model_of(400, 397);
  write_file(small + "/a.stp", model);
  write_file(small + "/b.step", model);
  for (int i = 0;; ++i) {
    const int fd = open((small + "/fill" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) {
      ASSERT_EQ(errno, ENOSPC) << "the folder fills up";
      break;
    }
    close(fd);
  }
  const std::string refused = no_new_file("No space left on device (os error 28)");
  const struct {
    std::vector<std::string> arguments;
    long file_size_limit;
  } cases[] = {
      {{"--in-place", small}, -1},
      {{"--in-place", "--verify", "--jobs", "2", small}, -1},
      {{"--in-place", small + "/a.stp", small + "/b.step"}, 2000},
  };
  for (const auto& c : cases) {
    ToolLimits limits;
    limits.file_size_limit = c.file_size_limit;
    const ToolResult result = run_tool(c.arguments, limits);
    EXPECT_EQ(own_lines(result.standard_error), told(small + "/a.stp", refused) + told(small + "/b.step", refused))
        << c.arguments[1];
    EXPECT_EQ(result.exit_status, 1) << c.arguments[1];
    EXPECT_EQ(read_file(small + "/a.stp"), model) << c.arguments[1];
    EXPECT_EQ(read_file(small + "/b.step"), model) << c.arguments[1];
  }
}

// A subfolder the user cannot read: every mode says so and fails, so that
// a library's check cannot pass over a file it never looked at; a folder
// named that cannot be read is told as such, not as one with no STEP file.
TEST_F(InPlaceSafetyTest, AFolderThatCannotBeReadIsToldAndFails) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the tool as another user";
  ASSERT_EQ(chmod(folder.root().c_str(), 0755), 0);
  for (const char* name : {"lib", "lib/ok", "lib/secret"}) ASSERT_EQ(mkdir(at(name).c_str(), 0755), 0);
  ASSERT_EQ(chmod(at("lib/ok").c_str(), 0777), 0);
  write_file(at("lib/ok/done.step"), kShrunk);
  write_file(at("lib/secret/big.step"), kModel);
  ASSERT_EQ(chmod(at("lib/secret").c_str(), 0700), 0);
  const std::string cannot = told(at("lib/secret"), "cannot read this folder: Permission denied (os error 13)");
  const struct {
    std::vector<std::string> arguments;
    std::string output;
  } cases[] = {
      {{"--in-place", "--check", at("lib")}, at("lib/ok/done.step") + ": unchanged\n"},
      {{"--in-place", "--check", "-q", at("lib")}, ""},
      {{"--in-place", "--dry-run", at("lib")}, at("lib/ok/done.step") + ": unchanged\n"},
      {{"--in-place", at("lib")}, at("lib/ok/done.step") + ": unchanged\n"},
      {{"--in-place", "--check", at("lib/secret")}, ""},
  };
  for (const auto& c : cases) {
    ToolLimits as_nobody;
    as_nobody.user = kNobody;
    const ToolResult result = run_tool(c.arguments, as_nobody);
    EXPECT_EQ(own_lines(result.standard_error), cannot) << c.arguments[1] << " " << c.arguments.back();
    EXPECT_EQ(result.exit_status, 1) << c.arguments[1] << " " << c.arguments.back();
    EXPECT_EQ(result.standard_output.substr(0, c.output.size()), c.output) << c.arguments[1];
  }
  EXPECT_EQ(read_file(at("lib/secret/big.step")), kModel);
}

// A folder of the tree is moved away and a link to a folder outside put in
// its place, and back, again and again while a many-job run goes on (some
// rounds stopped by a signal too), starting at a different moment each
// round: every file outside stays as it was, no temporary is left anywhere,
// and every file of the tree holds its old text or its new one, whole.
// P21DEDUP_SWAP_ROUNDS sets the rounds for a longer run by hand.
TEST_F(InPlaceSafetyTest, AFolderSwappedForALinkIsNeverWrittenThrough) {
  const std::string model = model_of(3000, 97);
  write_file(at("model.step"), model);
  ASSERT_EQ(run_tool({"-i", at("model.step"), "-o", at("shrunk.step")}).exit_status, 0);
  const std::string shrunk = read_file(at("shrunk.step"));
  ASSERT_NE(shrunk, model);
  const std::vector<std::string> folders = {"tree/a", "tree/b", "tree/c"};
  const int files = 24;
  const auto name_of = [](int i) { return "f" + std::to_string(100 + i) + ".step"; };
  ASSERT_EQ(mkdir(at("tree").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(at("outside").c_str(), 0755), 0);
  for (int i = 0; i < files; ++i) write_file(at("outside/" + name_of(i)), model);

  const char* setting = std::getenv("P21DEDUP_SWAP_ROUNDS");
  const int rounds = setting != nullptr ? std::atoi(setting) : 12;
  int written_through = 0, temporaries_left = 0, folder_told = 0;
  for (int round = 0; round < rounds; ++round) {
    for (const std::string& name : folders) {
      mkdir(at(name).c_str(), 0755);
      for (int i = 0; i < files; ++i) write_file(at(name + "/" + name_of(i)), model);
    }
    std::atomic<bool> done{false};
    std::thread swapper([&] {
      std::this_thread::sleep_for(std::chrono::microseconds(400 * (round % 8)));
      while (!done.load()) {
        if (rename(at("tree/b").c_str(), at("tree/b.moved").c_str()) != 0) break;
        if (symlink(at("outside").c_str(), at("tree/b").c_str()) != 0) break;
        std::this_thread::sleep_for(std::chrono::microseconds(300 + 150 * (round % 4)));
        unlink(at("tree/b").c_str());
        if (rename(at("tree/b.moved").c_str(), at("tree/b").c_str()) != 0) break;
        std::this_thread::sleep_for(std::chrono::microseconds(300));
      }
    });
    ToolLimits limits;
    if (round % 3 == 2) {
      limits.stop_signal = round % 2 == 0 ? SIGTERM : SIGINT;
      limits.stop_after = std::chrono::microseconds(3000 + 1000 * (round % 5));
    }
    const ToolResult result = run_tool({"--in-place", "-q", "--jobs", "4", at("tree")}, limits);
    done.store(true);
    swapper.join();
    ASSERT_TRUE(std::filesystem::is_directory(std::filesystem::symlink_status(at("tree/b")))) << "round " << round;

    for (int i = 0; i < files; ++i) {
      const bool same = read_file(at("outside/" + name_of(i))) == model;
      EXPECT_TRUE(same) << "round " << round << ": outside/" << name_of(i) << " was written through the link";
      written_through += same ? 0 : 1;
      if (!same) write_file(at("outside/" + name_of(i)), model);
    }
    const std::vector<std::string> left = temporaries_under(folder.root());
    EXPECT_EQ(left, std::vector<std::string>{}) << "round " << round;
    temporaries_left += static_cast<int>(left.size());
    for (const std::string& path : left) unlink(path.c_str());
    for (const std::string& name : folders) {
      for (int i = 0; i < files; ++i) {
        const std::string text = read_file(at(name + "/" + name_of(i)));
        EXPECT_TRUE(text == model || text == shrunk) << "round " << round << ": " << name << "/" << name_of(i);
      }
    }
    // Each line tells of the link met, or of a file whose folder or name
    // changed meanwhile, which fails the run.
    bool failed = false;
    for (size_t from = 0; from < result.standard_error.size();) {
      const size_t end = result.standard_error.find('\n', from);
      const std::string line = result.standard_error.substr(from, end - from);
      from = end == std::string::npos ? result.standard_error.size() : end + 1;
      if (line == "p21dedup: " + at("tree/b") + ": a symbolic link; left as it is (--follow-links follows links)") continue;
      const bool moved = line.find(": its folder was moved or replaced by another program meanwhile;") != std::string::npos;
      const bool changed = line.find(": the file was changed by another program") != std::string::npos ||
                           line.find(": error writing file: the file was changed by another program") != std::string::npos;
      EXPECT_TRUE(moved || changed) << "round " << round << ": " << line;
      folder_told += moved ? 1 : 0;
      failed = true;
    }
    if (result.signal == 0) {
      EXPECT_EQ(result.exit_status, failed ? 1 : 0) << "round " << round;
    }
  }
  std::printf("%d rounds: %d files outside written through, %d temporaries left, %d files told of a moved folder\n",
              rounds, written_through, temporaries_left, folder_told);
}

}  // namespace
}  // namespace p21dedup::testing
