// The output text: header lines, one "#id=body" line per live row, the
// trailer (the non-empty lines after the data section); every line ended by
// a single line feed. It is
// produced piece by piece, so that writing a large file needs no second
// copy of it in memory.
#include <charconv>

#include "exchange_file/exchange_file.h"

namespace p21dedup {

OutputText render_output(const SectionedFile& file, const EntityTable& table) { return OutputText(file, table); }

bool OutputText::append_next(std::string& out, size_t limit) {
  const size_t header = file_.header_lines.size();
  const size_t rows = table_.ids.size();
  while (next_ < header + rows) {
    if (out.size() >= limit) return true;
    const size_t item = next_++;
    if (item < header) {
      out.append(file_.header_lines[item]);
      out.push_back('\n');
      continue;
    }
    const size_t row = item - header;
    if (table_.removed[row]) continue;
    char id[16];
    id[0] = '#';
    char* end = std::to_chars(id + 1, id + sizeof id, table_.ids[row]).ptr;
    *end++ = '=';
    out.append(id, static_cast<size_t>(end - id));
    out.append(table_.bodies[row]);
    out.push_back('\n');
  }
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

std::string OutputText::whole() {
  std::string out;
  append_next(out, SIZE_MAX);
  return out;
}

}  // namespace p21dedup
