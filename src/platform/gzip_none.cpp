// gzip in a build without zlib: the tool builds, and says so for a
// compressed file.
#include "platform/gzip.h"

namespace p21dedup {

Result<std::string> gunzip(std::string_view, InflateShare&) {
  return Error{"compressed input, and this build has no zlib", ErrorCode::kNoCompression};
}

struct GzipWriter::Stream {};
GzipWriter::GzipWriter(GzipSettings, std::optional<ZipEntryFrame>) : stream_(std::make_unique<Stream>()) {}
GzipWriter::~GzipWriter() = default;
Status GzipWriter::compress(std::string_view, bool, std::string&) {
  return Error{"compressed output, and this build has no zlib", ErrorCode::kNoCompression};
}

struct GzipReader::Stream {};
GzipReader::GzipReader() : stream_(std::make_unique<Stream>()) {}
GzipReader::~GzipReader() = default;
Status GzipReader::inflate(std::string_view, std::string&) {
  return Error{"compressed input, and this build has no zlib", ErrorCode::kNoCompression};
}
Status GzipReader::finish(std::string&) const { return {}; }

}  // namespace p21dedup
