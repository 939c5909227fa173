// What every gzip backend shares: the signature, the file names that are
// written compressed, and the level a file's header marks.
#include "platform/gzip.h"

#include "platform/file_names.h"
#include "platform/gzip_member.h"

namespace p21dedup {

bool is_gzip(std::string_view bytes) {
  return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == kGzipId1 &&
         static_cast<unsigned char>(bytes[1]) == kGzipId2;
}

bool wants_gzip(std::string_view path) { return ends_with_any_case(path, ".stpz") || ends_with_any_case(path, ".gz"); }

Result<std::string> gunzip(std::string_view bytes, size_t limit) {
  InflateBudget budget(limit);
  InflateShare share(budget);
  return gunzip(bytes, share);
}

int gzip_level_of(std::string_view compressed) {
  if (!is_gzip(compressed) || compressed.size() < kGzipHeaderBytes) return GzipSettings::kDefaultGzipLevel;
  return gzip_level_of_xfl(static_cast<unsigned char>(compressed[kGzipXflAt]));
}

}  // namespace p21dedup
