// The output text: header lines, one "#id=body" line per live row, the
// non-empty trailer lines; every line ended by a single line feed. It is
// produced piece by piece, so that writing a large file needs no second
// copy of it in memory.
#include <charconv>

#include "exchange_file/exchange_file.h"

namespace p21dedup {

OutputText render_output(const SectionedFile& file, const EntityTable& table) { return OutputText(file, table); }

bool OutputText::append_next(std::string& out, size_t limit) {
  const size_t header = file_.header_lines.size();
  const size_t rows = table_.ids.size();
  const size_t trailer = file_.trailer_lines.size();
  while (next_ < header + rows + trailer) {
    if (out.size() >= limit) return true;
    const size_t item = next_++;
    if (item < header) {
      out.append(file_.header_lines[item]);
      out.push_back('\n');
    } else if (item < header + rows) {
      const size_t row = item - header;
      if (table_.ids[row] == kRemovedId) continue;
      char id[16];
      id[0] = '#';
      char* end = std::to_chars(id + 1, id + sizeof id, table_.ids[row]).ptr;
      *end++ = '=';
      out.append(id, static_cast<size_t>(end - id));
      out.append(table_.bodies[row]);
      out.push_back('\n');
    } else {
      const std::string_view line = file_.trailer_lines[item - header - rows];
      if (line.empty()) continue;
      out.append(line);
      out.push_back('\n');
    }
  }
  return !out.empty();
}

std::string OutputText::whole() {
  std::string out;
  append_next(out, SIZE_MAX);
  return out;
}

}  // namespace p21dedup
