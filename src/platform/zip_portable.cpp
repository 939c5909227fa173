// ZIP archives read by the tool's own reader of the directory and zlib:
// the backend of the builds that have zlib but no ZIP library (Windows).
#include "platform/zip_directory.h"

namespace p21dedup {

Result<std::vector<ZipEntry>> zip_entries(std::string_view archive) { return entries_of_directory(archive); }

Result<std::string> zip_first_entry_text(std::string_view archive, InflateShare& share) {
  return first_entry_text(archive, share, zlib_inflate_raw);
}

}  // namespace p21dedup
