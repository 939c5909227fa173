/*
 * Holds the less frequent paths of the packed list: storing a view aside, replacing a row's body,
 * and comparing two lists by text.
 */
#include "exchange_file/body_list.h"

#include "platform/memory.h"

namespace p21dedup {

uint64_t BodyList::put_aside(std::string_view body) {
  aside_.push_back(body);
  // The third view put aside gives 0xFFFF000000000002.
  return uint64_t{kAside} << kAddressBits | (aside_.size() - 1);
}

void BodyList::set(size_t row, std::string_view body) {
  const uint64_t bits = pack(body);
  if (bits != kNotPacked) {
    // A view the row had aside stays there unused, so the other rows' numbers remain valid.
    packed_[row] = bits;
  } else if ((packed_[row] >> kAddressBits) == kAside) {
    aside_[packed_[row] & kAddressMask] = body;  // its place aside is its own
  } else {
    packed_[row] = put_aside(body);
  }
}

void BodyList::reserve(size_t rows, unsigned threads) { reserve_large(packed_, rows, threads); }

bool BodyList::operator==(const BodyList& other) const {
  if (size() != other.size()) return false;
  for (size_t row = 0; row < size(); ++row) {
    if ((*this)[row] != other[row]) return false;
  }
  return true;
}

}  // namespace p21dedup
