// Work cut into contiguous chunks, one thread each. The stages that split
// cleanly (checking the text, reading names and bodies, hashing, writing
// the lines) use it; what they produce never depends on the number of
// chunks, since each chunk writes only its own places and the results are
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

// Calls work(begin, end, chunk) for each of `chunks` contiguous ranges that
// together make [0, count), chunk 0 on the calling thread. An exception in
// any chunk is rethrown here once all chunks are done.
template <class Work>
void for_each_chunk(size_t count, unsigned chunks, Work&& work) {
  if (chunks <= 1 || count < 2) {
    work(size_t{0}, count, 0u);
    return;
  }
  if (chunks > count) chunks = static_cast<unsigned>(count);
  std::vector<std::exception_ptr> failures(chunks);
  const auto run = [&](unsigned chunk) {
    try {
      work(count * chunk / chunks, count * (chunk + 1) / chunks, chunk);
    } catch (...) {
      failures[chunk] = std::current_exception();
    }
  };
  std::vector<std::thread> threads;
  threads.reserve(chunks - 1);
  unsigned started = 1;
  try {
    for (; started < chunks; ++started) threads.emplace_back(run, started);
  } catch (const std::system_error&) {
    // No thread to be had (an address-space limit, say): the chunks left
    // run here, one after another.
  }
  run(0);
  for (unsigned chunk = started; chunk < chunks; ++chunk) run(chunk);
  for (std::thread& thread : threads) thread.join();
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
}

// The chunks' results put together, chunk after chunk, in order.
template <class T>
std::vector<T> joined(std::vector<std::vector<T>>&& chunks) {
  if (chunks.size() == 1) return std::move(chunks[0]);
  size_t total = 0;
  for (const std::vector<T>& chunk : chunks) total += chunk.size();
  std::vector<T> all;
  all.reserve(total);
  for (const std::vector<T>& chunk : chunks) all.insert(all.end(), chunk.begin(), chunk.end());
  return all;
}

}  // namespace p21dedup

#endif
