/*
 * Scans the text once into a list of references in text order, indexed by the dense id each one
 * names. A merge finds its references through that index and only marks them, leaving the text
 * alone. The new text is put together on request, so it must be given the same text the offsets
 * came from.
 */
#include "merge/trailer_references.h"

#include <utility>

#include "exchange_file/references.h"

namespace p21dedup::merging {

TrailerReferences::TrailerReferences(std::string_view text, const IdIndex& id_index) {
  ReferenceScanner references(text);
  for (auto ref = references.next(0); ref; ref = references.next(ref->end)) {
    const uint32_t dense_id = id_index.dense_id(ref->value);
    if (dense_id == IdIndex::kUntracked) continue;  // names no instance a merge can drop
    // Taken before the push below, the size is the new reference's own position.
    by_dense_id_[dense_id].push_back(static_cast<uint32_t>(references_.size()));
    references_.push_back(Reference{ref->begin, ref->end, ref->value, false});
    canonical_.push_back(ref->canonical);
  }
}

void TrailerReferences::rewrite(uint32_t dup_dense_id, uint32_t keep_dense_id, int32_t keep_id) {
  if (references_.empty()) return;
  const auto found = by_dense_id_.find(dup_dense_id);
  if (found == by_dense_id_.end()) return;
  if (dup_dense_id == keep_dense_id) {
    // Only references written with leading zeros or as "#-0" change: they
    // take the canonical form.
    for (const uint32_t k : found->second) {
      if (canonical_[k]) continue;
      references_[k].rewritten = true;
      canonical_[k] = true;
      changed_ = true;
    }
    return;
  }
  // Taken out before the erase destroys it, and before the lookup of the kept id can rehash the
  // map.
  std::vector<uint32_t> moved = std::move(found->second);
  by_dense_id_.erase(found);
  for (const uint32_t k : moved) {
    references_[k].value = keep_id;
    references_[k].rewritten = true;
    canonical_[k] = true;
  }
  changed_ = true;
  std::vector<uint32_t>& kept = by_dense_id_[keep_dense_id];
  // With 2 kept and 5 moved, only 2 are copied; order within a list does not matter.
  if (kept.size() < moved.size()) kept.swap(moved);  // the smaller list moves
  kept.insert(kept.end(), moved.begin(), moved.end());
}

std::string TrailerReferences::current_text(std::string_view text) const {
  std::string out;
  out.reserve(text.size() + 16);
  size_t from = 0;
  for (const Reference& ref : references_) {
    if (!ref.rewritten) continue;
    // Unmarked references are copied along with the text around them: "(#007,#12)" with only the
    // first marked gives "(", "#7", then ",#12)".
    out.append(text.substr(from, ref.begin - from));
    append_reference(out, ref.value);
    from = ref.end;
  }
  out.append(text.substr(from));
  return out;
}

}  // namespace p21dedup::merging
