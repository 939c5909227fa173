// The least any deduplicating pass must do with a file, on one thread, as
// a yardstick for the tool's run: read the file and check it is UTF-8 (the
// tool's own reading), find each line, hash the body of each instance line
// once, look its hash up in a table, and write the lines whose body was not
// met before, in pieces, through the tool's own durable write (a temporary
// file, then fsync, then rename over OUTPUT).
//
// It finds no reference, rewrites nothing and keeps no section apart, and
// it takes a body for one met before on its hash alone: its output is not
// a file to use, only its time counts. Time it against `cat` and the tool:
//   farm-bench --vs "sh -c 'cat IN > OUT2'" -- floor_pass IN OUT
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "merge/hashing.h"
#include "platform/memory.h"
#include "platform/text_file.h"

namespace {

// Open addressing over 64-bit hashes, on huge pages as the tool's tables
// are, at most 70 per cent full; 0 marks an empty place, and every hash
// put in is odd.
class HashSet {
 public:
  explicit HashSet(size_t expected) {
    size_t places = 16;
    while (places * 7 < expected * 10) places *= 2;
    p21dedup::reserve_large(places_, places);
    places_.assign(places, 0);
    mask_ = places - 1;
  }
  void prefetch(uint64_t hash) const { __builtin_prefetch(&places_[hash & mask_]); }
  // Whether the hash was there already; it is there afterwards.
  bool insert(uint64_t hash) {
    for (size_t i = hash & mask_;; i = (i + 1) & mask_) {
      if (places_[i] == hash) return true;
      if (places_[i] == 0) {
        places_[i] = hash;
        return false;
      }
    }
  }

 private:
  std::vector<uint64_t> places_;
  size_t mask_;
};

// The text's lines, a block at a time: each block's lines are found and
// hashed first and their table places fetched, then looked up. One at a
// time, every look would wait on memory, which no real pass lets happen.
class FloorPass {
 public:
  explicit FloorPass(std::string_view text)
      : text_(text), bodies_(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1) {
    block_.reserve(kBlock);
  }

  // Appends the lines kept from the next blocks, about `size` bytes of
  // them; false once the text is done.
  bool append_next(std::string& piece, size_t size) {
    if (at_ == text_.size()) return false;
    while (piece.size() < size && at_ < text_.size()) {
      find_block();
      for (const Line& line : block_) {
        if (line.hash != 0 && bodies_.insert(line.hash)) {
          ++dropped_;
        } else {
          piece.append(line.text);
        }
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
    uint64_t hash;  // 0: not an instance
  };

  void find_block() {
    block_.clear();
    while (block_.size() < kBlock && at_ < text_.size()) {
      const char* end_of_line = static_cast<const char*>(std::memchr(text_.data() + at_, '\n', text_.size() - at_));
      const size_t end = end_of_line == nullptr ? text_.size() : static_cast<size_t>(end_of_line - text_.data()) + 1;
      const std::string_view line = text_.substr(at_, end - at_);
      at_ = end;
      const size_t equals = line.size() > 1 && line[0] == '#' ? line.find('=') : std::string_view::npos;
      uint64_t hash = 0;
      if (equals != std::string_view::npos) {
        hash = p21dedup::hash_bytes(line.data() + equals + 1, line.size() - equals - 1, 0x9E3779B97F4A7C15ULL) | 1;
        bodies_.prefetch(hash);
      }
      block_.push_back(Line{line, hash});
    }
    lines_ += block_.size();
  }

  std::string_view text_;
  HashSet bodies_;
  std::vector<Line> block_;
  size_t at_ = 0, lines_ = 0, dropped_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: floor_pass INPUT OUTPUT\n");
    return 2;
  }
  p21dedup::Result<std::string> read = p21dedup::read_text_file(argv[1]);
  if (!read.ok()) {
    std::fprintf(stderr, "floor_pass: %s\n", read.error().description.c_str());
    return 1;
  }
  FloorPass pass(read.value());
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
