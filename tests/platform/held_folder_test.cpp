// Folders held open: a route to a folder holds that very folder or fails,
// and a new file made in a held folder is renamed and removed there,
// whatever its old path leads to meanwhile.
#include "platform/held_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>


#include "platform/file_replacement.h"
#include "support/tool_process.h"

namespace p21dedup {
namespace {

using testing::list_folder;
using testing::read_file;
using testing::ScratchFolder;
using testing::write_file;

// top/sub/a.stp and outside/a.stp, and the route to top/sub as a walk
// finds it.
std::shared_ptr<const FolderRoute> tree_in(const ScratchFolder& scratch) {
  const std::string root = scratch.root();
  for (const char* name : {"/top", "/top/sub", "/outside"}) EXPECT_EQ(mkdir((root + name).c_str(), 0755), 0);
  write_file(root + "/top/sub/a.stp", "old");
  write_file(root + "/outside/a.stp", "outside");
  Result<std::shared_ptr<HeldFolder>> top = HeldFolder::open(root + "/top");
  EXPECT_TRUE(top.ok());
  Result<std::shared_ptr<HeldFolder>> sub = top.value()->open_subfolder("sub");
  EXPECT_TRUE(sub.ok());
  return FolderRoute::below(FolderRoute::top(*top.value()), "sub", *sub.value());
}

class HeldFolderTest : public ::testing::Test {
 protected:
  ScratchFolder scratch;
  std::string at(const std::string& name) { return scratch.path(name); }
  std::shared_ptr<const FolderRoute> route_to_sub = tree_in(scratch);
};

TEST_F(HeldFolderTest, ARouteHoldsTheFolderFoundAndSharesItWhileHeld) {
  Result<std::shared_ptr<HeldFolder>> first = route_to_sub->hold();
  ASSERT_TRUE(first.ok()) << first.error().description;
  Result<std::shared_ptr<HeldFolder>> second = route_to_sub->hold();
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(first.value().get(), second.value().get()) << "one descriptor for the files in flight at once";
  Result<FileStamp> stamp = first.value()->stamp("a.stp");
  ASSERT_TRUE(stamp.ok());
  EXPECT_EQ(stamp.value().size, 3u);
}

TEST(HeldFolder, ARouteToAFolderMovedOrReplacedFails) {
  const struct {
    const char* what;
    void (*change)(const std::string& root);
  } cases[] = {
      {"moved away, a link in its place",
       [](const std::string& root) {
         ASSERT_EQ(rename((root + "/top/sub").c_str(), (root + "/top/sub.moved").c_str()), 0);
         ASSERT_EQ(symlink((root + "/outside").c_str(), (root + "/top/sub").c_str()), 0);
       }},
      {"replaced by another folder",
       [](const std::string& root) {
         ASSERT_EQ(rename((root + "/top/sub").c_str(), (root + "/top/sub.moved").c_str()), 0);
         ASSERT_EQ(mkdir((root + "/top/sub").c_str(), 0755), 0);
       }},
      {"the folder above it replaced by a link",
       [](const std::string& root) {
         ASSERT_EQ(rename((root + "/top").c_str(), (root + "/top.moved").c_str()), 0);
         ASSERT_EQ(symlink((root + "/top.moved").c_str(), (root + "/top").c_str()), 0);
         ASSERT_EQ(rename((root + "/top.moved/sub").c_str(), (root + "/top.moved/sub.moved").c_str()), 0);
         ASSERT_EQ(mkdir((root + "/top.moved/sub").c_str(), 0755), 0);
       }},
  };
  for (const auto& c : cases) {
    const ScratchFolder fresh;
    const std::shared_ptr<const FolderRoute> route = tree_in(fresh);
    c.change(fresh.root());
    const Result<std::shared_ptr<HeldFolder>> held = route->hold();
    ASSERT_FALSE(held.ok()) << c.what;
    EXPECT_EQ(held.error().description, kFolderChanged) << c.what;
  }
}

// The folder is moved and a link to another folder put at its path while
// new files are in flight: the rename and the removal happen in the folder
// the files were made in, and the other folder is never written.
TEST_F(HeldFolderTest, ANewFileIsRenamedAndRemovedWhereItWasMade) {
  Result<std::shared_ptr<HeldFolder>> held = route_to_sub->hold();
  ASSERT_TRUE(held.ok());
  write_file(at("top/sub/b.stp"), "old");
  Result<FileReplacement> kept = write_replacement(held.value(), "a.stp", "new", std::nullopt);
  ASSERT_TRUE(kept.ok()) << kept.error().description;
  Result<FileReplacement> dropped = write_replacement(held.value(), "b.stp", "new", std::nullopt);
  ASSERT_TRUE(dropped.ok());
  ASSERT_EQ(rename(at("top/sub").c_str(), at("top/sub.moved").c_str()), 0);
  ASSERT_EQ(symlink(at("outside").c_str(), at("top/sub").c_str()), 0);

  EXPECT_TRUE(kept.value().commit().ok());
  { const FileReplacement gone = std::move(dropped.value()); }
  EXPECT_EQ(read_file(at("top/sub.moved/a.stp")), "new");
  EXPECT_EQ(read_file(at("top/sub.moved/b.stp")), "old");
  EXPECT_EQ(list_folder(at("top/sub.moved")), (std::vector<std::string>{"a.stp", "b.stp"})) << "no temporary left";
  EXPECT_EQ(read_file(at("outside/a.stp")), "outside");
  EXPECT_EQ(list_folder(at("outside")), std::vector<std::string>{"a.stp"});
}

}  // namespace
}  // namespace p21dedup
