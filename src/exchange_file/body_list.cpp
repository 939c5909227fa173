#include "exchange_file/body_list.h"

#include "platform/memory.h"

namespace p21dedup {

uint64_t BodyList::pack(std::string_view body) {
  const uint64_t address = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(body.data()));
  if (body.size() >= kAside || address > kAddressMask) return kNotPacked;
  return uint64_t{body.size()} << kAddressBits | address;
}

uint64_t BodyList::put_aside(std::string_view body) {
  aside_.push_back(body);
  return uint64_t{kAside} << kAddressBits | (aside_.size() - 1);
}

void BodyList::push_back(std::string_view body) {
  const uint64_t bits = pack(body);
  packed_.push_back(bits == kNotPacked ? put_aside(body) : bits);
}

void BodyList::set(size_t row, std::string_view body) {
  const uint64_t bits = pack(body);
  if (bits != kNotPacked) {
    packed_[row] = bits;
  } else if ((packed_[row] >> kAddressBits) == kAside) {
    aside_[packed_[row] & kAddressMask] = body;  // its place aside is its own
  } else {
    packed_[row] = put_aside(body);
  }
}

bool BodyList::set_if_packed(size_t row, std::string_view body) {
  const uint64_t bits = pack(body);
  if (bits == kNotPacked) return false;
  packed_[row] = bits;
  return true;
}

void BodyList::narrow(size_t row, size_t offset, size_t length) {
  const std::string_view body = (*this)[row].substr(offset, length);
  if ((packed_[row] >> kAddressBits) == kAside) {
    // Where the body was aside it stays, so that no other row's place moves.
    aside_[packed_[row] & kAddressMask] = body;
  } else {
    packed_[row] = pack(body);  // shorter, and inside the old one: it packs as the old one did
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
