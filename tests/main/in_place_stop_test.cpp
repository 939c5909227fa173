// A many-jobs run in place stopped by a signal at several moments: no new
// file is left behind, every file is whole (its old text or its new one),
// no failure is made up, the run ends by the signal, and each file that
// was replaced has its report line.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <set>

#include "support/tool_process.h"

namespace p21dedup::testing {
namespace {

std::string model_of(int instances, int distinct) {
  std::string text = "ISO-10303-21;\nHEADER;\nENDSEC;\nDATA;\n";
  for (int i = 1; i <= instances; ++i) text += "#" + std::to_string(i) + "=A(" + std::to_string(i % distinct) + ".);\n";
  return text + "ENDSEC;\nEND-ISO-10303-21;\n";
}

constexpr int kFolders = 12;
constexpr int kFilesPerFolder = 25;

std::string name_of(int folder, int file) {
  return "lib/f" + std::to_string(folder) + "/m" + std::to_string(file) + ".stp";
}

TEST(InPlaceStop, AStoppedManyJobsRunLeavesEveryFileWholeAndNoNewFileBehind) {
  const std::string versions[] = {model_of(1200, 97), model_of(1500, 89), model_of(900, 61)};
  std::map<std::string, std::string> shrunk;  // each version's new text
  {
    ScratchFolder once;
    for (const std::string& version : versions) {
      write_file(once.path("in.stp"), version);
      ASSERT_EQ(run_tool({"-i", once.path("in.stp"), "-o", once.path("out.stp")}).exit_status, 0);
      shrunk[version] = read_file(once.path("out.stp"));
      ASSERT_NE(shrunk[version], version);
    }
  }
  const auto make_library = [&](const ScratchFolder& folder, std::map<std::string, const std::string*>& version_of) {
    ASSERT_EQ(mkdir(folder.path("lib").c_str(), 0755), 0);
    for (int f = 0; f < kFolders; ++f) {
      ASSERT_EQ(mkdir(folder.path("lib/f" + std::to_string(f)).c_str(), 0755), 0);
      for (int m = 0; m < kFilesPerFolder; ++m) {
        const std::string& version = versions[(f + m) % 3];
        write_file(folder.path(name_of(f, m)), version);
        version_of[folder.path(name_of(f, m))] = &version;
      }
    }
  };
  // The moments are shares of a whole run's time, so that some stops come
  // while files are being replaced, in a fast build as in a slow one; on a
  // machine whose load changes meanwhile, the rounds go on until one does.
  int stopped_midway = 0;
  for (int round = 0; round < 4 && stopped_midway == 0; ++round) {
    std::chrono::microseconds whole_run{0};
    {
      ScratchFolder folder;
      std::map<std::string, const std::string*> version_of;
      make_library(folder, version_of);
      const auto started = std::chrono::steady_clock::now();
      ASSERT_EQ(run_tool({"--in-place", "-q", "--jobs", "15", folder.path("lib")}).exit_status, 0);
      whole_run = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
    }
    const std::vector<int> signals = stop_signals_of_tool();
    const double shares[] = {0.3, 0.7, 0.9, 0.97};
    for (const int stop : signals) {
      for (const double share : shares) {
        const auto moment =
            std::chrono::microseconds(static_cast<long>(share * static_cast<double>(whole_run.count())));
        SCOPED_TRACE("signal " + std::to_string(stop) + " after " + std::to_string(moment.count()) + " us");
        ScratchFolder folder;
        std::map<std::string, const std::string*> version_of;
        make_library(folder, version_of);
        ToolLimits limits;
        limits.stop_signal = stop;
        limits.stop_after = moment;
        const ToolResult result = run_tool({"--in-place", "--jobs", "15", folder.path("lib")}, limits);

        EXPECT_TRUE(result.signal == stop || result.exit_status == 0) << "ended by the signal, or before it came";
        EXPECT_EQ(result.standard_error, "") << "no failure is made up";
        std::set<std::string> reported;
        for (size_t from = 0; from < result.standard_output.size();) {
          const size_t end = result.standard_output.find('\n', from);
          const std::string line = result.standard_output.substr(from, end - from);
          const size_t colon = line.find(".stp: ");
          if (colon != std::string::npos) reported.insert(line.substr(0, colon + 4));
          from = end == std::string::npos ? result.standard_output.size() : end + 1;
        }
        int replaced = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.path("lib"))) {
          const std::string path = entry.path().string();
          EXPECT_EQ(entry.path().filename().string().rfind(".p21dedup-", 0), std::string::npos) << "left: " << path;
          if (!entry.is_regular_file()) continue;
          ASSERT_TRUE(version_of.count(path)) << path;
          const std::string text = read_file(path);
          const std::string& old_text = *version_of[path];
          const bool is_new = text == shrunk[old_text];
          EXPECT_TRUE(is_new || text == old_text) << "not whole: " << path;
          if (is_new) ++replaced;
          EXPECT_EQ(is_new, reported.count(path) == 1) << "a replaced file is reported, and only such a file: " << path;
        }
        if (result.signal == stop && replaced > 0 && replaced < kFolders * kFilesPerFolder) ++stopped_midway;
      }
    }
  }
  EXPECT_GT(stopped_midway, 0) << "no run was stopped while it was replacing files";
}

}  // namespace
}  // namespace p21dedup::testing
