#include "platform/whole_file.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <stdexcept>

#include "platform/gzip.h"
#include "platform/memory.h"
#include "platform/parallel.h"
#include "platform/thread_thresholds.h"

namespace p21dedup {
namespace {

// Reads [begin, end) of the file into the same place of `out`: false when
// it fails or the file ends early.
bool read_range(const FileReads& file, char* out, size_t begin, size_t end) {
  while (begin < end) {
    const Result<size_t> got = file.read_at(out + begin, end - begin, begin);
    if (!got.ok() || got.value() == 0) return false;
    begin += got.value();
  }
  return true;
}

// Reads on to the end of the file into `text`, which holds `filled` bytes.
// Of a stream of unknown length (a pipe), the room doubles, but is written
// (with zeros, by resize) a stretch at a time, and what the text did not
// fill goes back: otherwise the zeros written past its end would stay in
// memory to the end of the run.
Status read_to_end(const FileReads& file, std::string& text, size_t filled) {
  constexpr size_t kStretch = size_t{64} << 20;
  for (;;) {
    if (filled == text.size()) {
      if (text.size() == text.capacity()) text.reserve(text.size() < 65536 ? 65536 : text.size() * 2);
      text.resize(std::min(text.capacity(), text.size() + kStretch));
    }
    const Result<size_t> got = file.read_on(text.data() + filled, text.size() - filled);
    if (!got.ok()) return got.error();
    if (got.value() == 0) break;
    filled += got.value();
  }
  text.resize(filled);
  release_pages(text.data() + filled + 1, text.capacity() - filled);
  return {};
}

// Compressed text inflated, as far as the share can hold; other text as it is.
Result<std::string> inflated(std::string text, InflateShare& share) {
  if (!is_gzip(text)) return text;
  Result<std::string> plain = gunzip(text, share);
  if (!plain.ok()) return plain.error();
  return std::move(plain.value());
}

}  // namespace

Result<std::string> read_whole(const FileReads& file, unsigned threads) {
  std::string text;
  if (file.reported_size > 0) {
    try {
      // One byte beyond the reported size lets the read meet the end of the
      // file without growing the buffer.
      reserve_large(text, static_cast<size_t>(file.reported_size) + 1, threads);
      text.resize(static_cast<size_t>(file.reported_size) + 1);
    } catch (const std::bad_alloc&) {
      return Error{"out of memory", ErrorCode::kOutOfMemory};
    } catch (const std::length_error&) {
      return Error{"out of memory", ErrorCode::kOutOfMemory};
    }
  }
  const size_t reported = text.empty() ? 0 : text.size() - 1;
  size_t filled = 0;
  if (threads > 1 && reported >= 2 * thread_thresholds::kReadChunkBytes) {
    // Chunks of the file side by side, each straight into its place. A chunk
    // that comes up short means the file changed as it was read: then it
    // is read again from the start, in one go.
    const unsigned chunks =
        static_cast<unsigned>(std::min<size_t>(threads, reported / thread_thresholds::kReadChunkBytes));
    std::atomic<bool> whole{true};
    for_each_chunk(chunks, chunks, [&](size_t chunk, size_t, unsigned) {
      const size_t begin = reported * chunk / chunks, end = reported * (chunk + 1) / chunks;
      if (!read_range(file, text.data(), begin, end)) whole.store(false);
    });
    // The rest, if the file grew, is read from where the chunks end.
    if (whole.load() && file.seek(reported)) filled = reported;
  }
  if (Status read = read_to_end(file, text, filled); !read.ok()) return read.error();
  return text;
}

Result<FileText> in_place_text(std::string read, bool as_stored) {
  FileText file;
  if (is_gzip(read)) file.gzip_level = gzip_level_of(read);
  if (as_stored) {
    file.text = std::move(read);
    return file;
  }
  Result<std::string> text = inflated(std::move(read), file.inflated_share);
  if (!text.ok()) return text.error();
  file.text = std::move(text.value());
  return file;
}

}  // namespace p21dedup
