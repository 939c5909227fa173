/*
 * Reads the written file in pieces from offset_ on, straight into the caller's string or through
 * packed_ and the gzip reader. The end and each failure set ended_, so later calls return false at
 * once.
 */
#include "platform/read_back.h"

namespace p21dedup {

bool ReadBack::next(std::string& piece) {
  if (ended_) return false;
  if (!file_.can_read_back()) {
    status_ = Error{"the written file cannot be read back (it was written in place, not beside the old one)"};
    ended_ = true;
    return false;
  }
  std::string& target = compressed_ ? packed_ : piece;
  if (compressed_) packed_.clear();
  const Result<size_t> got = file_.read_back(offset_, kPieceBytes, target);
  if (!got.ok()) {
    status_ = got.error();
    ended_ = true;
    return false;
  }
  offset_ += got.value();
  if (got.value() == 0) {
    ended_ = true;
    if (!compressed_) return false;
    // finish() may hand over text held until the end, so this last call can still return true.
    const size_t before = piece.size();
    status_ = gzip_.finish(piece);
    return status_.ok() && piece.size() > before;
  }
  if (compressed_) {
    if (Status inflated = gzip_.inflate(packed_, piece); !inflated.ok()) {
      status_ = inflated;
      ended_ = true;
      return false;
    }
  }
  return true;
}

}  // namespace p21dedup
