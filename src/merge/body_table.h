// A hash table of bodies: open addressing with linear probing, each entry a
// 32-bit reference to a body (what it refers to is the caller's: a row, a
// class of rows) and the body's 32-bit hash, so that most mismatches are
// told apart without reading a body, and an entry is placed again (when
// the table grows, or closes the hole an erased entry leaves) without
// asking the caller: those are trips to memory far from the table. The
// caller says whether a body is the one it looks for.
#ifndef P21DEDUP_BODY_TABLE_H
#define P21DEDUP_BODY_TABLE_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/bytes.h"

namespace p21dedup::merging {

class BodyTable {
 public:
  static constexpr uint32_t kNoReference = UINT32_MAX;  // marks an empty bucket; never a reference

  // Room for `expected` entries before the table first grows; with
  // `most`, address space for that many is set aside, untouched, so that
  // the table grows where it stands, each growth taking only the new
  // places' memory.
  explicit BodyTable(size_t expected = 0, size_t most = 0);

  struct Bucket {
    size_t index;        // of the entry found, or the empty bucket where one belongs
    uint32_t reference;  // the entry found, or kNoReference
  };

  // The first entry in the hash's probe run whose hash matches and for
  // which same(reference) holds.
  template <class Same>
  Bucket find(uint32_t hash, Same&& same) const {
    for (size_t i = hash & mask_;; i = (i + 1) & mask_) {
      const Entry entry = entries_[i];
      if (entry.reference == kNoReference) return Bucket{i, kNoReference};
      if (entry.hash == hash && same(entry.reference)) return Bucket{i, entry.reference};
    }
  }

  // Where the entry of `reference`, whose hash is `hash`, stands; npos when
  // the table does not hold it.
  size_t bucket_of(uint32_t reference, uint32_t hash) const;

  // Puts an entry at the empty bucket that find() gave, since when the table
  // has not changed. Call make_room() before the find().
  void insert_at(size_t bucket, uint32_t hash, uint32_t reference) {
    entries_[bucket] = Entry{reference, hash};
    ++count_;
  }
  // The entry at `bucket` refers to the same body by another reference.
  void replace_at(size_t bucket, uint32_t reference) { entries_[bucket].reference = reference; }
  uint32_t reference_at(size_t bucket) const { return entries_[bucket].reference; }

  // Removes the entry at `bucket` without leaving a tombstone: later
  // entries of its probe run move back into the hole where their home
  // bucket allows.
  void erase_at(size_t bucket) {
    size_t hole = bucket;
    for (size_t i = (hole + 1) & mask_; entries_[i].reference != kNoReference; i = (i + 1) & mask_) {
      const size_t home = entries_[i].hash & mask_;
      const bool movable = hole <= i ? (home <= hole || home > i) : (home <= hole && home > i);
      if (movable) {
        entries_[hole] = entries_[i];
        hole = i;
      }
    }
    entries_[hole] = Entry{};
    --count_;
  }

  // Keeps the table at most 70 per cent full after one more entry, so that
  // probe runs stay short. Called before every insertion: the test is
  // inline, the growth is not.
  void make_room() {
    if ((count_ + 1) * 10 > entries_.size() * 7) grow();
  }

  // Asks for the hash's home bucket prefetched.
  void prefetch(uint32_t hash) const { bytes::prefetch(&entries_[hash & mask_]); }
  // The reference at the hash's home bucket (kNoReference when empty): the
  // entry a find() for it most likely gives, to prefetch its body.
  uint32_t reference_at_home(uint32_t hash) const { return entries_[hash & mask_].reference; }

  size_t size() const { return count_; }
  size_t capacity() const { return entries_.size(); }
  // Empties the table and sizes it as the constructor does for
  // `expected`, keeping its memory when that is enough.
  void reset(size_t expected);

 private:
  struct Entry {
    uint32_t reference = kNoReference;
    uint32_t hash = UINT32_MAX;
  };

  // Doubles the table where it stands and places every entry again.
  void grow();

  std::vector<Entry> entries_;
  size_t mask_ = 0;
  size_t count_ = 0;
};

}  // namespace p21dedup::merging

#endif
