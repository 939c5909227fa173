// The fields that merging packs to stay under the bound on memory (twice
// the input), each in one small type, so that no shift or mask stands at
// the places of use (as LLVM's PointerIntPair keeps a pointer and a flag).
#ifndef P21DEDUP_PACKED_FIELDS_H
#define P21DEDUP_PACKED_FIELDS_H

#include <cstddef>
#include <cstdint>

namespace p21dedup::merging {

// Rows are numbered below this: the top bit of a 32-bit word is free for a
// mark beside a row.
inline constexpr size_t kRowLimit = 0x80000000u;

// What a table of bodies holds for each text: a row, or a class of rows
// whose texts are identical (where ids repeat), told apart by the top bit.
class RowOrClass {
 public:
  static RowOrClass row(uint32_t row) { return RowOrClass(row); }
  static RowOrClass of_class(uint32_t index) { return RowOrClass(index | kClassBit); }
  static RowOrClass from_bits(uint32_t bits) { return RowOrClass(bits); }
  bool is_class() const { return (bits_ & kClassBit) != 0; }
  uint32_t index() const { return bits_ & ~kClassBit; }  // the row, or the class
  uint32_t bits() const { return bits_; }

 private:
  explicit RowOrClass(uint32_t bits) : bits_(bits) {}
  static constexpr uint32_t kClassBit = 0x80000000u;
  static_assert(kClassBit == kRowLimit, "rows are numbered below the class bit");
  uint32_t bits_;
};

// What an occurrence's text is, for its row's hash: a reference written as "#"
// and its value is the value itself (below 2^32); one written otherwise
// (leading zeros, "#-0") is a hash of its text with the top bit set, so
// that the two never meet.
class OccurrenceTextId {
 public:
  static OccurrenceTextId of_value(int32_t value) { return OccurrenceTextId(static_cast<uint32_t>(value)); }
  static OccurrenceTextId of_noncanonical_text(uint64_t text_hash) {
    return OccurrenceTextId(text_hash | kNoncanonicalText);
  }
  uint64_t bits() const { return bits_; }
  bool noncanonical_text() const { return (bits_ & kNoncanonicalText) != 0; }

 private:
  explicit OccurrenceTextId(uint64_t bits) : bits_(bits) {}
  static constexpr uint64_t kNoncanonicalText = uint64_t{1} << 63;
  uint64_t bits_;
};

}  // namespace p21dedup::merging

#endif
