// The bodies of the rows: each a view of text held elsewhere (the input, or
// the store of rewritten bodies), kept in 8 bytes rather than a view's 16,
// since there is one for every instance. A body is packed as where it
// starts, in 48 bits (every address a process is given on the machines we
// build for), and its length, in 16; the rare body of 64 KiB or more, or
// one that starts beyond, is kept as a whole view on the side.
#ifndef P21DEDUP_BODY_LIST_H
#define P21DEDUP_BODY_LIST_H

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>
#include <vector>

#include "platform/bytes.h"

namespace p21dedup {

class BodyList {
 public:
  BodyList() = default;

  size_t size() const { return packed_.size(); }
  bool empty() const { return packed_.empty(); }

  std::string_view operator[](size_t row) const {
    const uint64_t bits = packed_[row];
    const size_t length = static_cast<size_t>(bits >> kAddressBits);
    if (length == kAside) return aside_[bits & kAddressMask];
    return std::string_view(reinterpret_cast<const char*>(static_cast<uintptr_t>(bits & kAddressMask)), length);
  }

  // Asks for the row's entry prefetched.
  void prefetch(size_t row) const { bytes::prefetch(&packed_[row]); }

  // Room for `rows` bodies, its pages made present on `threads` threads.
  void reserve(size_t rows, unsigned threads = 1);
  // Inline, as are set_if_packed and narrow: sectioning and parsing call
  // them for every instance.
  void push_back(std::string_view body) {
    const uint64_t bits = pack(body);
    packed_.push_back(bits == kNotPacked ? put_aside(body) : bits);
  }
  void resize(size_t rows) { packed_.resize(rows); }
  // Not on several threads at once.
  void set(size_t row, std::string_view body);
  // For filling on several threads, each its own rows: puts the body in
  // place if it packs; if it must go aside, writes nothing and returns
  // false, and set() then puts it there on one thread.
  bool set_if_packed(size_t row, std::string_view body) {
    const uint64_t bits = pack(body);
    if (bits == kNotPacked) return false;
    packed_[row] = bits;
    return true;
  }
  // The row's body becomes `length` bytes of it from `offset` on. Safe on
  // several threads at once for different rows: it never needs a new place
  // aside.
  void narrow(size_t row, size_t offset, size_t length) { move_down(row, (*this)[row].substr(offset, length)); }
  // The row's body becomes `body`, which is no longer than the old one and
  // starts at or before it (parsing closes the bodies up so). Safe on
  // several threads at once for different rows, as narrow is.
  void move_down(size_t row, std::string_view body) {
    if ((packed_[row] >> kAddressBits) == kAside) {
      // Where the body was aside it stays, so that no other row's place moves.
      aside_[packed_[row] & kAddressMask] = body;
    } else {
      packed_[row] = pack(body);  // no longer, and no higher: it packs as the old one did
    }
  }
  void shorten(size_t row, size_t length) { narrow(row, 0, length); }
  // Row `to` gets the body of row `from` (which then shares its place
  // aside, if it has one, until it is cut off by resize()).
  void copy_row(size_t to, size_t from) { packed_[to] = packed_[from]; }

  // The same texts, row for row.
  bool operator==(const BodyList& other) const;

  class const_iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = std::string_view;
    const_iterator(const BodyList& list, size_t row) : list_(&list), row_(row) {}
    std::string_view operator*() const { return (*list_)[row_]; }
    const_iterator& operator++() {
      ++row_;
      return *this;
    }
    bool operator==(const const_iterator& other) const { return row_ == other.row_; }

   private:
    const BodyList* list_;
    size_t row_;
  };
  const_iterator begin() const { return const_iterator(*this, 0); }
  const_iterator end() const { return const_iterator(*this, size()); }

 private:
  static constexpr int kAddressBits = 48;
  static constexpr uint64_t kAddressMask = (uint64_t{1} << kAddressBits) - 1;
  static constexpr size_t kAside = 0xFFFF;  // the length that says: the low bits number a view aside

  // Packed in place, or kNotPacked when the body must go aside.
  static constexpr uint64_t kNotPacked = UINT64_MAX;
  static uint64_t pack(std::string_view body) {
    const uint64_t address = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(body.data()));
    if (body.size() >= kAside || address > kAddressMask) return kNotPacked;
    return uint64_t{body.size()} << kAddressBits | address;
  }
  uint64_t put_aside(std::string_view body);

  std::vector<uint64_t> packed_;
  std::vector<std::string_view> aside_;
};

}  // namespace p21dedup

#endif
