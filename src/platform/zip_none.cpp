// A build with no ZIP library: an archive is found, and refused as such.
#include "platform/zip.h"

namespace p21dedup {

static const Error kNoZip{"a ZIP archive, and this build reads none", ErrorCode::kNoCompression};

Result<std::vector<ZipEntry>> zip_entries(std::string_view) { return kNoZip; }
Result<std::string> zip_first_entry_text(std::string_view, InflateShare&) { return kNoZip; }

}  // namespace p21dedup
