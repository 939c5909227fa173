// The references in the lines after the data section (a further data
// section, an anchor section). Those lines are no instance: they are never
// compared or merged, but every merge rewrites the references in them as it
// rewrites those in every body, so that nothing there names a dropped
// instance.
#ifndef P21DEDUP_TRAILER_REFERENCES_H
#define P21DEDUP_TRAILER_REFERENCES_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "merge/id_index.h"

namespace p21dedup::merging {

class TrailerReferences {
 public:
  TrailerReferences(std::string_view text, const IdIndex& id_index);

  // What a merge does to the references whose value has the dense id
  // `dup_dense_id`: they become "#" and `keep_id`.
  void rewrite(uint32_t dup_dense_id, uint32_t keep_dense_id, int32_t keep_id);

  bool has_references() const { return !references_.empty(); }
  bool changed() const { return changed_; }
  // The text as it stands now; `text` is the one the object was made from.
  std::string current_text(std::string_view text) const;

 private:
  struct Reference {
    size_t begin, end;  // the "#", and just after the last digit
    int32_t value;
    bool rewritten;
  };
  std::vector<Reference> references_;
  // By the dense id of their current value: the references a merge may rewrite.
  std::unordered_map<uint32_t, std::vector<uint32_t>> by_dense_id_;
  std::vector<bool> canonical_;  // written as "#" and the value in decimal
  bool changed_ = false;
};

}  // namespace p21dedup::merging

#endif
