// The output text: header lines, one "#id=body" line per live row, the
// non-empty trailer lines; every line ended by a single line feed.
#include <charconv>

#include "exchange_file/exchange_file.h"
#include "platform/memory.h"

namespace p21dedup {

std::string render_output(const SectionedFile& file, const EntityTable& table) {
  size_t size = 0;
  for (const std::string_view line : file.header_lines) size += line.size() + 1;
  for (size_t r = 0; r < table.ids.size(); ++r) {
    if (table.ids[r] != kRemovedId) size += table.bodies[r].size() + 14;  // "#-2147483648=" "\n"
  }
  for (const std::string_view line : file.trailer_lines) size += line.size() + 1;

  std::string out;
  reserve_large(out, size);
  for (const std::string_view line : file.header_lines) {
    out.append(line);
    out.push_back('\n');
  }
  for (size_t r = 0; r < table.ids.size(); ++r) {
    if (table.ids[r] == kRemovedId) continue;
    char id[16];
    id[0] = '#';
    char* end = std::to_chars(id + 1, id + sizeof id, table.ids[r]).ptr;
    *end++ = '=';
    out.append(id, static_cast<size_t>(end - id));
    out.append(table.bodies[r]);
    out.push_back('\n');
  }
  for (const std::string_view line : file.trailer_lines) {
    if (line.empty()) continue;
    out.append(line);
    out.push_back('\n');
  }
  return out;
}

}  // namespace p21dedup
