// Compressed STEP files (.stpz, .stp.gz): gzip, as the recommended practice
// for compressed exchange files has it. The backend is CMake's choice: zlib
// where the build found it (gzip_reader_zlib.cpp, gzip_writer_zlib.cpp),
// Node's zlib under Node (gzip_node.cpp), or none (gzip_none.cpp).
#ifndef P21DEDUP_GZIP_H
#define P21DEDUP_GZIP_H

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "p21dedup/result.h"
#include "platform/inflate_budget.h"
#include "platform/zip.h"

namespace p21dedup {

// True when the bytes begin with the gzip signature.
bool is_gzip(std::string_view bytes);

// True when a file of that name is written compressed: it ends in .stpz or
// .gz, in any case.
bool wants_gzip(std::string_view path);

// How gzip data fails: bytes other than zero padding after the last member
// (gzip_member.h), and a member that the data ends inside.
inline constexpr const char* kGzipTrailingGarbage = "corrupt compressed data (incorrect header check)";
inline constexpr const char* kGzipCutShort = "compressed data cut short (unexpected end of file)";

// The text of all the gzip members in `bytes`, one after another, as gzip
// reads them, and the zero padding after them passed over. Fails with "out
// of memory" once the text would need more than `share` can hold, and with
// a description of what is wrong for data that is corrupt or cut short.
// The share then holds the text's size.
Result<std::string> gunzip(std::string_view bytes, InflateShare& share);
// The same, the text at most `limit` bytes.
Result<std::string> gunzip(std::string_view bytes, size_t limit);

// How a compressed file is made: zlib's level (1 for the best speed to 9
// for the best ratio; 6 is gzip's default) and the threads that share the
// work.
struct GzipSettings {
  int level = kDefaultGzipLevel;
  unsigned threads = 1;
  static constexpr int kDefaultGzipLevel = 6;
};

// The level a gzip file says it was made for: its header's XFL byte marks
// the best ratio (9) or the best speed (1); anything else is the default.
int gzip_level_of(std::string_view compressed);

// Compresses a text that arrives in pieces into one gzip member. The text
// is cut into blocks of a fixed size, deflated side by side on the given
// threads (each block primed with the end of the one before, so the ratio
// stays gzip's, and ended by a full flush, so that the blocks join), and
// joined in order: the bytes made never depend on the pieces or threads.
//
// With `zip_entry`, the same deflate data is framed as a ZIP archive of
// that one entry in place of a gzip member.
class GzipWriter {
 public:
  explicit GzipWriter(GzipSettings settings = {}, std::optional<ZipEntryFrame> zip_entry = std::nullopt);
  ~GzipWriter();
  GzipWriter(const GzipWriter&) = delete;
  GzipWriter& operator=(const GzipWriter&) = delete;
  // Appends to `out` the compressed form of the text so far, as far as it
  // is ready; with `last`, the rest and the end of the member.
  Status compress(std::string_view piece, bool last, std::string& out);

 private:
  struct Stream;
  std::unique_ptr<Stream> stream_;
};

// Inflates gzip data as its bytes arrive, member after member as gzip
// reads them (zero padding after them passed over), so that a large
// compressed file is never held whole.
class GzipReader {
 public:
  GzipReader();
  ~GzipReader();
  GzipReader(const GzipReader&) = delete;
  GzipReader& operator=(const GzipReader&) = delete;
  // Appends to `out` the text of the next bytes of the data.
  Status inflate(std::string_view compressed, std::string& out);
  // After the last bytes: fails when they end inside a member. Appends to
  // `out` what is still held (under Node, the whole text: its zlib
  // inflates a file at once).
  Status finish(std::string& out) const;

 private:
  struct Stream;
  std::unique_ptr<Stream> stream_;
};

}  // namespace p21dedup

#endif
