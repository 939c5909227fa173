// The text of a new file as the file system now holds it, a piece at a
// time, through gzip when it was written compressed: what a check of the
// written file reads, before the file replaces the old one.
#ifndef P21DEDUP_READ_BACK_H
#define P21DEDUP_READ_BACK_H

#include <cstdint>
#include <string>

#include "p21dedup/result.h"
#include "platform/file_replacement.h"
#include "platform/gzip.h"

namespace p21dedup {

class ReadBack {
 public:
  // The file must stay open (not yet committed) while it is read.
  ReadBack(const FileReplacement& file, bool compressed) : file_(file), compressed_(compressed) {}

  // Appends the next piece of the text to `piece`; false at the end, or
  // after a failure, which status() then gives.
  bool next(std::string& piece);
  const Status& status() const { return status_; }

 private:
  static constexpr size_t kPieceBytes = size_t{4} << 20;
  const FileReplacement& file_;
  bool compressed_;
  GzipReader gzip_;
  std::string packed_;
  uint64_t offset_ = 0;
  bool ended_ = false;
  Status status_;
};

}  // namespace p21dedup

#endif
