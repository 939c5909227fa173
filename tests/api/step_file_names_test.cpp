// Which names are STEP files': each ending in any case of its ASCII
// letters, and nothing that only looks like one.
#include "p21dedup/step_file_names.h"

#include <gtest/gtest.h>

namespace p21dedup {
namespace {

TEST(StepFileNames, EachEndingInAnyCaseAndNothingElse) {
  const struct {
    const char* name;
    bool taken;
  } cases[] = {
      {"a.stp", true},
      {"b.STEP", true},
      {"c.P21", true},
      {"d.stpZ", true},
      {"e.Stp.Gz", true},
      {"f.STEP.GZ", true},
      {"\xc3\xa9.step", true},
      {".stp", true},
      {"g.step.bak", false},
      {"h.stl", false},
      {"i.gz", false},
      {"j.p21.gz", false},
      {"k.stpz.gz", false},
      {"stp", false},
      {"l.step~", false},
      {"m.stp.gz.part", false},
      {"n.\xc5\xbftp", false},  // a long s, which only Unicode's folding takes for an s
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_step_file_name(c.name), c.taken) << c.name;
  for (const std::string_view ending : step_file_endings()) {
    EXPECT_TRUE(is_step_file_name("model" + std::string(ending))) << ending;
  }
}

}  // namespace
}  // namespace p21dedup
