// The least any deduplicating pass must do with a file, on one thread, as
// a yardstick for the tool's run: read the file and check it is UTF-8 (the
// tool's own reading), find each line, hash the body of each instance line
// once, look its hash up in the tool's own table of bodies, and write the
// lines whose body was not met before, in pieces, through the tool's own
// durable write (a temporary file, then fsync, then rename over OUTPUT).
//
// It finds no reference, rewrites nothing and keeps no section apart, and
// it takes a body for one met before on its 32-bit hash alone (a thousand
// or so of four million lines wrongly): its output is not a file to use,
// only its time counts. Time it against `cat` and the tool:
//   hyperfine "sh -c 'cat IN > OUT2'" "floor_pass IN OUT"
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "merge/body_table.h"
#include "merge/hashing.h"
#include "platform/file_replacement.h"
#include "platform/text_file.h"

namespace p21dedup {
namespace {

// The text's lines, a block at a time: each block's lines are found and
// hashed first and their table buckets fetched, then looked up. One at a
// time, every look would wait on memory, which no real pass lets happen.
class FloorPass {
 public:
  explicit FloorPass(std::string_view text)
      // Room for a bucket for each line, the table at most 70 per cent full,
      // so that it never grows.
      : text_(text), bodies_((static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1) * 10 / 7 + 1) {
    block_.reserve(kBlock);
  }

  // Appends the lines kept from the next blocks, about `size` bytes of
  // them; false once the text is done.
  bool append_next(std::string& piece, size_t size) {
    if (at_ == text_.size()) return false;
    while (piece.size() < size && at_ < text_.size()) {
      find_block();
      for (const Line& line : block_) {
        if (line.instance) {
          // Met before when its hash is there: no body is compared.
          bodies_.make_room();
          const merging::BodyTable::Bucket bucket = bodies_.find(line.hash, [](uint32_t) { return true; });
          if (bucket.reference != merging::BodyTable::kNoReference) {
            ++dropped_;
            continue;
          }
          bodies_.insert_at(bucket.index, line.hash, 0);
        }
        piece.append(line.text);
      }
    }
    return true;
  }
  size_t lines() const { return lines_; }
  size_t dropped() const { return dropped_; }

 private:
  static constexpr size_t kBlock = 256;
  struct Line {
    std::string_view text;
    bool instance;
    uint32_t hash;
  };

  void find_block() {
    block_.clear();
    while (block_.size() < kBlock && at_ < text_.size()) {
      const char* end_of_line = static_cast<const char*>(std::memchr(text_.data() + at_, '\n', text_.size() - at_));
      const size_t end = end_of_line == nullptr ? text_.size() : static_cast<size_t>(end_of_line - text_.data()) + 1;
      const std::string_view line = text_.substr(at_, end - at_);
      at_ = end;
      const size_t equals = line.size() > 1 && line[0] == '#' ? line.find('=') : std::string_view::npos;
      const bool instance = equals != std::string_view::npos;
      uint32_t hash = 0;
      if (instance) {
        hash = static_cast<uint32_t>(
            hash_bytes(line.data() + equals + 1, line.size() - equals - 1, 0x9E3779B97F4A7C15ULL));
        bodies_.prefetch(hash);
      }
      block_.push_back(Line{line, instance, hash});
    }
    lines_ += block_.size();
  }

  std::string_view text_;
  merging::BodyTable bodies_;
  std::vector<Line> block_;
  size_t at_ = 0, lines_ = 0, dropped_ = 0;
};

}  // namespace
}  // namespace p21dedup

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: floor_pass INPUT OUTPUT\n");
    return 2;
  }
  p21dedup::Result<std::string> read = p21dedup::read_file_bytes(argv[1]);
  if (!read.ok()) {
    std::fprintf(stderr, "floor_pass: %s\n", read.error().description.c_str());
    return 1;
  }
  p21dedup::FloorPass pass(read.value());
  // Pieces of the size the tool writes.
  const p21dedup::Status written =
      p21dedup::write_text_file(argv[2], [&](std::string& piece) { return pass.append_next(piece, size_t{4} << 20); });
  if (!written.ok()) {
    std::fprintf(stderr, "floor_pass: %s\n", written.error().description.c_str());
    return 1;
  }
  std::fprintf(stderr, "floor_pass: %zu lines, %zu dropped\n", pass.lines(), pass.dropped());
  return 0;
}
