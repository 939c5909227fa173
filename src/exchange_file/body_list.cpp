#include "exchange_file/body_list.h"

#include "platform/memory.h"
#include "platform/parallel.h"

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

BodyList::BodyList(const std::vector<std::string_view>& views, unsigned threads) {
  reserve_large(packed_, views.size(), threads);
  packed_.resize(views.size());
  std::vector<uint8_t> part_has_aside(std::max(1u, threads), 0);
  for_each_part(views.size(), threads, [&](size_t begin, size_t end, unsigned part) {
    for (size_t row = begin; row < end; ++row) {
      packed_[row] = pack(views[row]);
      if (packed_[row] == kNotPacked) part_has_aside[part] = 1;
    }
  });
  for (const uint8_t has_aside : part_has_aside) {
    if (!has_aside) continue;
    for (size_t row = 0; row < views.size(); ++row) {
      if (packed_[row] == kNotPacked) packed_[row] = put_aside(views[row]);
    }
    break;
  }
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

void BodyList::shorten(size_t row, size_t length) {
  const std::string_view body = (*this)[row].substr(0, length);
  if ((packed_[row] >> kAddressBits) == kAside) {
    // Where the body was aside it stays, so that no other row's place moves.
    aside_[packed_[row] & kAddressMask] = body;
  } else {
    packed_[row] = pack(body);  // shorter, and at the same address: it packs
  }
}

}  // namespace p21dedup
