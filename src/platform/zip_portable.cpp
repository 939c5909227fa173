// ZIP archives read by the tool's own reader of the directory and zlib:
// the backend of the builds that have zlib but no ZIP library (Windows).
#include "platform/zip_directory.h"

namespace p21dedup {

Result<std::vector<ZipEntry>> zip_entries(std::string_view archive) {
  Result<std::vector<ZipEntryPlace>> places = read_zip_directory(archive);
  if (!places.ok()) return places.error();
  std::vector<ZipEntry> entries;
  for (ZipEntryPlace& place : places.value()) entries.push_back(std::move(place.entry));
  return entries;
}

Result<std::string> zip_first_entry_text(std::string_view archive, InflateShare& share) {
  return zlib_first_entry_text(archive, share);
}

}  // namespace p21dedup
