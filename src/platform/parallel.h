// Work cut into contiguous parts, one thread each. The stages that split
// cleanly (checking the text, reading names and bodies, hashing, writing
// the lines) use it; what they produce never depends on the number of
// parts, since each part writes only its own places and the results are
// put together in order afterwards.
#ifndef P21DEDUP_PARALLEL_H
#define P21DEDUP_PARALLEL_H

#include <cstddef>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace p21dedup {

// The processors this process may run on (its affinity mask), at least 1.
unsigned processors_available();

// Calls work(begin, end, part) for each of `parts` contiguous ranges that
// together make [0, count), part 0 on the calling thread. An exception in
// any part is rethrown here once all parts are done.
template <class Work>
void for_each_part(size_t count, unsigned parts, Work&& work) {
  if (parts <= 1 || count < 2) {
    work(size_t{0}, count, 0u);
    return;
  }
  if (parts > count) parts = static_cast<unsigned>(count);
  std::vector<std::exception_ptr> failures(parts);
  const auto run = [&](unsigned part) {
    try {
      work(count * part / parts, count * (part + 1) / parts, part);
    } catch (...) {
      failures[part] = std::current_exception();
    }
  };
  std::vector<std::thread> threads;
  threads.reserve(parts - 1);
  unsigned started = 1;
  try {
    for (; started < parts; ++started) threads.emplace_back(run, started);
  } catch (const std::system_error&) {
    // No thread to be had (an address-space limit, say): the parts left
    // run here, one after another.
  }
  run(0);
  for (unsigned part = started; part < parts; ++part) run(part);
  for (std::thread& thread : threads) thread.join();
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
}

// The parts' results put together, part after part, in order.
template <class T>
std::vector<T> joined(std::vector<std::vector<T>>&& parts) {
  if (parts.size() == 1) return std::move(parts[0]);
  size_t total = 0;
  for (const std::vector<T>& part : parts) total += part.size();
  std::vector<T> all;
  all.reserve(total);
  for (const std::vector<T>& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

}  // namespace p21dedup

#endif
