/*
 * Checks the memory that inflating may use: first how much is available, then how files share it.
 * memory_available gets a temporary folder as the cgroup root and a string as the process's own
 * groups, so its answers come from the table and not from the machine running the test. In the
 * second test gunzip draws on a budget through an InflateShare, and a share gives back what it
 * holds when it is destroyed. The order matters there: one file holds its text, a second is
 * refused, the first is released, and the second then succeeds.
 */
#include "platform/inflate_budget.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/gzip.h"

namespace p21dedup {
namespace {

constexpr uint64_t kMiB = uint64_t{1} << 20;
// The answer when no group sets a lower limit; the 16 GiB limit in the table must come out as
// these 8 GiB.
constexpr uint64_t kPhysical = 8192 * kMiB;

// The memory available under a fake cgroup file system: its files, as
// (path under the root, content), and the process's /proc/self/cgroup.
TEST(MemoryAvailable, TheLeastOfTheMachineAndTheGroupsLimits) {
  const struct {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;
    const char* own_cgroups;
    uint64_t available;
  } cases[] = {
      {"no group", {}, "", kPhysical},
      {"v2, its own limit", {{"a/b/memory.max", "536870912\n"}, {"a/memory.max", "max\n"}}, "0::/a/b\n", 512 * kMiB},
      {"v2, a limit above it",
       {{"a/b/memory.max", "max\n"}, {"a/memory.max", "1073741824\n"}},
       "0::/a/b\n",
       1024 * kMiB},
      {"v2, unlimited", {{"a/b/memory.max", "max\n"}}, "0::/a/b\n", kPhysical},
      {"v2 in a container: the group is the root",
       {{"memory.max", "268435456\n"}},
       "0::/not/mounted/here\n",
       256 * kMiB},
      {"v1", {{"memory/x/memory.limit_in_bytes", "268435456\n"}}, "5:cpu,cpuacct:/x\n4:memory:/x\n0::/\n", 256 * kMiB},
      {"v1, unlimited", {{"memory/x/memory.limit_in_bytes", "9223372036854771712\n"}}, "4:memory:/x\n", kPhysical},
      {"a limit above the machine's memory", {{"a/memory.max", "17179869184\n"}}, "0::/a\n", kPhysical},
      {"a limit file that says nothing", {{"a/memory.max", "\n"}}, "0::/a\n", kPhysical},
  };
  for (const auto& c : cases) {
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("p21dedup-cgroup-" + std::to_string(::getpid()));
    // A limit file left by an interrupted run would otherwise take part in this case.
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    for (const auto& [name, content] : c.files) {
      std::filesystem::create_directories((root / name).parent_path());
      std::ofstream(root / name) << content;
    }
    EXPECT_EQ(memory_available(c.own_cgroups, root.string(), kPhysical), c.available) << c.what;
    std::filesystem::remove_all(root);
  }
}

std::string gzip_of(const std::string& text) {
  // compressBound allows for the zlib wrapper; the extra 32 bytes cover the longer gzip one. The
  // single deflate call below needs room for the whole output.
  uLongf size = compressBound(static_cast<uLong>(text.size())) + 32;
  std::string out(size, '\0');
  z_stream z{};
  // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own.
  deflateInit2(&z, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Files inflated side by side draw on one budget: what one holds, the
// other cannot have until it is given back.
TEST(InflateBudget, FilesInflatedSideBySideShareIt) {
  const std::string text(3 * kMiB, 'x');
  const std::string packed = gzip_of(text);
  // Room for one text of 3 MiB but not for two, which need 6.
  InflateBudget budget(5 * kMiB);
  // Optional, so that the share can be destroyed midway by reset.
  std::optional<InflateShare> first(budget);
  const Result<std::string> one = gunzip(packed, *first);
  ASSERT_TRUE(one.ok());
  EXPECT_EQ(one.value(), text);
  EXPECT_EQ(first->held(), text.size()) << "the share holds the text, not the room it grew in";
  InflateShare second(budget);
  const Result<std::string> refused = gunzip(packed, second);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().code, ErrorCode::kOutOfMemory);
  // A refused file must hand back what it had drawn while growing, or the retry with this same
  // share would start short.
  EXPECT_EQ(second.held(), 0u) << refused.error().description;
  first.reset();
  const Result<std::string> after = gunzip(packed, second);
  ASSERT_TRUE(after.ok()) << "once the first file is done";
  EXPECT_EQ(after.value(), text);
  // The second share still holds its 3 MiB of the 5.
  EXPECT_EQ(budget.left(), 2 * kMiB);
}

}  // namespace
}  // namespace p21dedup
