// When a file's stamp can be trusted to show the next change: not until
// the blur of its file system's times has passed since its last change.
#include "platform/file_system.h"

#include <gtest/gtest.h>

namespace p21dedup {
namespace {

constexpr int64_t kMs = 1000000, kSecond = 1000 * kMs;
// Half a second past a whole one, so that going back 500 ms or 2500 ms lands on a whole second,
// while 5 ms or 20 ms keeps a fraction.
constexpr int64_t kNow = 1700000000 * kSecond + 500 * kMs;

FileStamp changed_at(int64_t modified_ns, int64_t changed_ns) {
  FileStamp stamp;
  stamp.modified_ns = modified_ns;
  stamp.changed_ns = changed_ns;
  return stamp;
}

TEST(StampSettles, AfterTheBlurOfTheFileSystemsTimesSinceTheLastChange) {
  // The wait runs from the later of the two times. With fine times the blur is 20 ms: a change 5
  // ms ago leaves 15. With whole seconds it is two seconds: 500 ms ago leaves 1500. A stamp an
  // hour ahead would give a wait of over an hour if simply subtracted, so it is capped at 20 ms.
  const struct {
    const char* what;
    FileStamp stamp;
    int64_t wait_ns;
  } cases[] = {
      {"changed long ago", changed_at(kNow - 3600 * kSecond + 7, kNow - 3600 * kSecond + 7), 0},
      {"fine times, changed 5 ms ago", changed_at(kNow - 5 * kMs, kNow - 5 * kMs), 15 * kMs},
      {"fine times, changed a blur ago", changed_at(kNow - 20 * kMs, kNow - 20 * kMs), 0},
      {"its content old, its entry changed just now", changed_at(kNow - 3600 * kSecond + 7, kNow - 2 * kMs), 18 * kMs},
      {"its time set to a whole second, its entry changed just now", changed_at(kNow - 3 * kSecond, kNow - 1 * kMs),
       19 * kMs},
      {"whole seconds only, changed within the last two", changed_at(kNow - 500 * kMs, kNow - 500 * kMs), 1500 * kMs},
      {"whole seconds only, two ago", changed_at(kNow - 2500 * kMs, kNow - 2500 * kMs), 0},
      {"ahead of the clock: a blur at most", changed_at(kNow + 3600 * kSecond + 7, kNow + 3600 * kSecond + 7),
       20 * kMs},
  };
  for (const auto& c : cases) EXPECT_EQ(ns_until_stamp_settles(c.stamp, kNow), c.wait_ns) << c.what;
}

}  // namespace
}  // namespace p21dedup
