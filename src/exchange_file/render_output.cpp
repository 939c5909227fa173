// The output text: header lines, one "#id=body" line per live row, the
// trailer (the non-empty lines after the data section); every line ended by
// a single line feed. It is produced piece by piece, so that writing a
// large file needs no second copy of it in memory.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "exchange_file/exchange_file.h"
#include "exchange_file/name_codes.h"
#include "platform/parallel.h"

namespace p21dedup {

OutputText render_output(const SectionedFile& file, const EntityTable& table, unsigned threads) {
  return OutputText(file, table, threads);
}

namespace {

size_t append_id(char* out, int32_t id) {
  out[0] = '#';
  char* end = std::to_chars(out + 1, out + 16, id).ptr;
  *end++ = '=';
  return static_cast<size_t>(end - out);
}

// The length of "#", the id and "=", as append_id writes them, counted
// without writing them: every row's is counted before any is written.
size_t id_length(int32_t id) {
  size_t length = id < 0 ? 4 : 3;  // "#", "=", a digit, and the sign
  for (uint64_t rest = id < 0 ? -int64_t{id} : id; rest >= 10; rest /= 10) ++length;
  return length;
}

}  // namespace

// The bytes that a header line or a row adds to the text.
size_t OutputText::item_size(size_t item) const {
  const size_t header = file_.header_lines.size();
  if (item < header) return file_.header_lines[item].size() + 1;
  const size_t row = item - header;
  if (table_.removed[row]) return 0;
  return id_length(table_.ids[row]) + body_text(table_.bodies[row]).size() + 1;
}

OutputText::OutputText(const SectionedFile& file, const EntityTable& table, unsigned threads)
    : file_(file), table_(table) {
  const size_t blocks = (items() + kItemsPerBlock - 1) / kItemsPerBlock;
  block_start_.assign(blocks + 1, 0);
  for_each_chunk(blocks, std::max(1u, threads), [&](size_t begin, size_t end, unsigned) {
    for (size_t block = begin; block < end; ++block) {
      uint64_t bytes = 0;
      const size_t last = std::min(items(), (block + 1) * kItemsPerBlock);
      for (size_t item = block * kItemsPerBlock; item < last; ++item) bytes += item_size(item);
      block_start_[block + 1] = bytes;
    }
  });
  for (size_t block = 0; block < blocks; ++block) block_start_[block + 1] += block_start_[block];
}

OutputText::Stretch OutputText::stretch_from(Stretch from, uint64_t bytes) const {
  // A limit of all there is (the whole text at once) must not wrap.
  const uint64_t target = bytes > UINT64_MAX - from.offset ? UINT64_MAX : from.offset + bytes;
  // The last block that starts before the target, or from's own.
  const size_t from_block = from.item / kItemsPerBlock;
  const auto after =
      std::lower_bound(block_start_.begin() + static_cast<ptrdiff_t>(from_block) + 1, block_start_.end(), target);
  const size_t block = static_cast<size_t>(after - block_start_.begin()) - 1;
  Stretch end = block * kItemsPerBlock > from.item ? Stretch{block * kItemsPerBlock, block_start_[block]} : from;
  while (end.item < items() && end.offset < target) end.offset += item_size(end.item++);
  end.item = std::min(end.item, items());
  return end;
}

void OutputText::append_items(Stretch begin, Stretch end, std::string& out) const {
  // The bytes are known: the room is made once and the lines are copied
  // into it, with no check of the room for each.
  const size_t old_size = out.size();
  out.resize(old_size + (end.offset - begin.offset));
  char* at = out.data() + old_size;
  char* const stop = out.data() + out.size();
  const size_t header = file_.header_lines.size();
  for (size_t item = begin.item; item < end.item; ++item) {
    const size_t size = item_size(item);
    // Never past the room, whatever the sizes counted before said.
    if (size > static_cast<size_t>(stop - at)) throw std::logic_error("output line longer than counted");
    if (item < header) {
      const std::string_view line = file_.header_lines[item];
      std::memcpy(at, line.data(), line.size());
      at[line.size()] = '\n';
    } else if (size > 0) {
      const size_t row = item - header;
      const BodyText body = body_text(table_.bodies[row]);
      const size_t id = append_id(at, table_.ids[row]);
      std::memcpy(at + id, body.head.data(), body.head.size());
      std::memcpy(at + id + body.head.size(), body.rest.data(), body.rest.size());
      at[id + body.size()] = '\n';
    }
    at += size;
  }
  if (at != stop) throw std::logic_error("output shorter than counted");
}

bool OutputText::append_next(std::string& out, size_t limit) {
  if (next_.item < items() && out.size() < limit) {
    const Stretch end = stretch_from(next_, limit - out.size());
    append_items(next_, end, out);
    next_ = end;
  }
  if (next_.item < items()) return true;
  // The trailer may hold whole further data sections: it goes out in
  // pieces of whole lines too.
  const std::string_view trailer = table_.trailer;
  while (trailer_from_ < trailer.size()) {
    if (out.size() >= limit) return true;
    const size_t want = trailer_from_ + (limit - out.size());
    const size_t line_end = want >= trailer.size() ? std::string_view::npos : trailer.find('\n', want - 1);
    const size_t until = line_end == std::string_view::npos ? trailer.size() : line_end + 1;
    out.append(trailer.substr(trailer_from_, until - trailer_from_));
    trailer_from_ = until;
  }
  return !out.empty();
}

bool OutputText::append_next_pieces(std::vector<std::string>& pieces, size_t limit) {
  const size_t items = this->items();
  if (next_.item >= items || pieces.size() < 2) {
    // The trailer, or a single piece: as one call would give it.
    return !pieces.empty() && append_next(pieces[0], limit);
  }
  // Where each piece ends, found from the bytes of the blocks; then the
  // pieces are built side by side.
  std::vector<Stretch> ends{next_};
  for (size_t piece = 0; piece < pieces.size() && ends.back().item < items; ++piece) {
    const size_t held = pieces[piece].size();
    ends.push_back(stretch_from(ends.back(), held < limit ? limit - held : 0));
  }
  for_each_chunk(ends.size() - 1, static_cast<unsigned>(ends.size() - 1), [&](size_t begin, size_t end, unsigned) {
    for (size_t piece = begin; piece < end; ++piece) append_items(ends[piece], ends[piece + 1], pieces[piece]);
  });
  next_ = ends.back();
  return true;
}

std::string OutputText::whole() {
  std::string out;
  append_next(out, SIZE_MAX);
  return out;
}

}  // namespace p21dedup
