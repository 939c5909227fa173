#include "platform/inflate_budget.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>

#include "platform/memory.h"

namespace p21dedup {
namespace {

std::string text_of_file(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A limit file's number; "max" (v2) and what is not a number are no limit.
uint64_t limit_in(const std::string& path) {
  const std::string text = text_of_file(path);
  uint64_t limit = UINT64_MAX;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), limit);
  return error == std::errc() && end != text.data() ? limit : UINT64_MAX;
}

// The least limit of the group at `path` under `root` and of the groups
// above it. Inside a container the file system's root is often the
// group itself: a folder of the path that is not there counts for nothing.
uint64_t least_limit(const std::string& root, std::string path, const char* file) {
  uint64_t least = UINT64_MAX;
  for (;;) {
    while (!path.empty() && path.back() == '/') path.pop_back();
    least = std::min(least, limit_in(root + path + "/" + file));
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return least;
    path.resize(slash);
  }
}

uint64_t physical_memory() {
  const size_t memory = physical_memory_bytes();
  return memory > 0 ? memory : uint64_t{4} << 30;
}

}  // namespace

uint64_t memory_available(std::string_view own_cgroups, const std::string& cgroup_root, uint64_t physical) {
  uint64_t available = physical;
  // Lines of "ID:CONTROLLERS:PATH": v2's has no controllers, v1's memory
  // line names "memory" among them.
  std::istringstream lines{std::string(own_cgroups)};
  for (std::string line; std::getline(lines, line);) {
    const size_t first = line.find(':');
    const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::string path = line.substr(second + 1);
    if (controllers.empty()) {
      available = std::min(available, least_limit(cgroup_root, path, "memory.max"));
      continue;
    }
    std::istringstream names(controllers);
    for (std::string name; std::getline(names, name, ',');) {
      if (name == "memory")
        available = std::min(available, least_limit(cgroup_root + "/memory", path, "memory.limit_in_bytes"));
    }
  }
  return available;
}

uint64_t memory_available() {
  static const uint64_t available =
      memory_available(text_of_file("/proc/self/cgroup"), "/sys/fs/cgroup", physical_memory());
  return available;
}

InflateBudget& InflateBudget::process() {
  static InflateBudget* const budget = new InflateBudget(memory_available() / 2);
  return *budget;
}

bool InflateBudget::draw(uint64_t bytes) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (bytes > left_) return false;
  left_ -= bytes;
  return true;
}

void InflateBudget::give_back(uint64_t bytes) {
  const std::lock_guard<std::mutex> lock(mutex_);
  left_ += bytes;
}

uint64_t InflateBudget::left() {
  const std::lock_guard<std::mutex> lock(mutex_);
  return left_;
}

InflateShare& InflateShare::operator=(InflateShare&& other) noexcept {
  if (this != &other) {
    budget_->give_back(held_);
    budget_ = other.budget_;
    held_ = other.held_;
    other.held_ = 0;
  }
  return *this;
}

bool InflateShare::hold(uint64_t bytes) {
  if (bytes <= held_) {
    budget_->give_back(held_ - bytes);
    held_ = bytes;
    return true;
  }
  if (!budget_->draw(bytes - held_)) return false;
  held_ = bytes;
  return true;
}

}  // namespace p21dedup
