// How far compressed files may grow when they are inflated: half of the
// memory the process may use, shared by every file inflated at the same
// time, so that jobs side by side cannot each take half.
#ifndef P21DEDUP_INFLATE_BUDGET_H
#define P21DEDUP_INFLATE_BUDGET_H

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace p21dedup {

// The memory the process may use: the machine's physical memory, or less
// where its control group is limited (cgroup v2 memory.max, v1
// memory.limit_in_bytes, of its own group or of one above it).
uint64_t memory_available();

// The same from what the system tells: `own_cgroups` is the text of
// /proc/self/cgroup, `cgroup_root` where the cgroup file system is mounted
// (/sys/fs/cgroup), `physical` the machine's memory.
uint64_t memory_available(std::string_view own_cgroups, const std::string& cgroup_root, uint64_t physical);

// Bytes drawn as they are needed and given back when done.
class InflateBudget {
 public:
  explicit InflateBudget(uint64_t bytes) : left_(bytes) {}
  // The process's own: half of memory_available().
  static InflateBudget& process();
  bool draw(uint64_t bytes);
  void give_back(uint64_t bytes);
  uint64_t left();

 private:
  std::mutex mutex_;
  uint64_t left_;
};

// What one file holds of a budget, given back when it goes.
class InflateShare {
 public:
  explicit InflateShare(InflateBudget& budget = InflateBudget::process()) : budget_(&budget) {}
  ~InflateShare() { budget_->give_back(held_); }
  InflateShare(InflateShare&& other) noexcept : budget_(other.budget_), held_(other.held_) { other.held_ = 0; }
  InflateShare& operator=(InflateShare&& other) noexcept;
  InflateShare(const InflateShare&) = delete;
  InflateShare& operator=(const InflateShare&) = delete;
  // Holds `bytes` in all; false (and holding as before) when the budget
  // has not that much left.
  bool hold(uint64_t bytes);
  uint64_t held() const { return held_; }
  // The most this share could hold now.
  uint64_t reach() { return held_ + budget_->left(); }

 private:
  InflateBudget* budget_;
  uint64_t held_ = 0;
};

}  // namespace p21dedup

#endif
