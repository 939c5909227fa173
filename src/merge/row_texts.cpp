// The rows as merging sees them: building the slots and hashes, keeping
// them current through rewrites, and the current texts: a body as parsing
// left it, with its slots written as they stand now.
#include "merge/row_texts.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>
#include <random>

#include "exchange_file/references.h"
#include "merge/hashing.h"
#include "merge/merge_rules.h"
#include "platform/bytes.h"
#include "platform/memory.h"
#include "platform/parallel.h"

namespace p21dedup::merging {
namespace {

uint64_t random_seed() {
  try {
    std::random_device device;
    return (uint64_t{device()} << 32) ^ device();
  } catch (...) {
    return reinterpret_cast<uintptr_t>(&random_seed) ^ 0x5bd1e9955bd1e995ULL;
  }
}

}  // namespace

RowTexts::RowTexts(EntityTable& table, uint64_t hash_mask, const std::vector<size_t>& part_bounds)
    : table_(table),
      id_index_(table.ids, table.removed, static_cast<unsigned>(part_bounds.size())),
      trailer_(table.trailer, id_index_),
      original_bodies_(table.bodies),
      threads_(static_cast<unsigned>(part_bounds.size())),
      hashes_(table.ids.size(), hash_mask, random_seed()),
      marks_(std::move(table.removed)),
      slot_index_(id_index_.key_count(), threads_) {
  const size_t rows = table.ids.size();
  reserve_large(first_slot_, rows + 1);
  first_slot_.resize(rows + 1);
  index_rows(part_bounds);
  unique_ids_ = id_index_.distinct() == id_index_.live();
}

RowTexts::~RowTexts() { table_.removed = marks_.give_back(threads_); }

// Rewrites the slot alone; gives its term before and after.
std::pair<uint64_t, uint64_t> RowTexts::set_slot(uint32_t slot, int32_t value) {
  const uint32_t position = slot - first_slot_[slots_[slot].row()];
  const uint64_t before = hashes_.slot_term(position, slot_text_id(slot));
  slots_[slot].value = value;
  slots_[slot].row_and_odd_form.clear_flag();
  return {before, hashes_.slot_term(position, SlotTextId::of_value(value).bits())};
}

void RowTexts::rewrite_slot(uint32_t slot, int32_t value) {
  const uint32_t row = slots_[slot].row();
  marks_.mark_rewritten(row);
  const auto [before, after] = set_slot(slot, value);
  hashes_.change(row, before, after);
}

void RowTexts::rewrite_slot_shared(uint32_t slot, int32_t value) {
  const uint32_t row = slots_[slot].row();
  marks_.mark_rewritten_shared(row);
  const auto [before, after] = set_slot(slot, value);
  hashes_.change_shared(row, before, after);
}

uint64_t RowTexts::slot_text_id(uint32_t slot) const {
  if (!slots_[slot].noncanonical()) return SlotTextId::of_value(slots_[slot].value).bits();
  return noncanonical_text_id_.at(slot);
}

// The one walk over a row's slots, for building, comparing and storing its
// text: the body as parsing left it, slot by slot, each slot's text read
// where its place says it stands (a far slot is found by scanning from the
// end of the one before), and before each slot the literal text since the
// slot before.
class RowTexts::SlotCursor {
 public:
  // Before the first slot: `slot_` comes to it on the first next().
  SlotCursor(const RowTexts& texts, uint32_t row)
      : texts_(texts),
        body_(texts.original_bodies_[row]),
        slot_(texts.first_slot_[row] - 1),
        end_(texts.first_slot_[row + 1]) {}
  std::string_view body() const { return body_; }

  // Moves to the next slot; false when none is left, and rest() is then
  // the text after the last.
  bool next() {
    from_ = text_.end;
    if (++slot_ == end_) return false;
    const uint8_t literal = texts_.literal_before_slot_[slot_];
    if (literal == kFarSlot) {
      if (!references_) references_.emplace(body_);
      text_ = texts_.next_slot_text(*references_, from_);
    } else {
      text_ = Reference{from_ + literal, reference_end(body_, from_ + literal), 0, true};
    }
    return true;
  }
  // The literal text before the slot.
  std::string_view literal() const { return std::string_view(body_.data() + from_, text_.begin - from_); }
  // Once next() is false: the literal text after the last slot.
  std::string_view rest() const { return std::string_view(body_.data() + from_, body_.size() - from_); }
  uint32_t slot_index() const { return slot_; }
  const Slot& slot() const { return texts_.slots_[slot_]; }
  // The slot's text as parsing left it.
  std::string_view parsed_text() const { return std::string_view(body_.data() + text_.begin, text_.end - text_.begin); }

 private:
  const RowTexts& texts_;
  std::string_view body_;
  uint32_t slot_;
  const uint32_t end_;
  size_t from_ = 0;   // where the slot before ends
  Reference text_{};  // the slot's text; before the first, an empty one at 0
  std::optional<ReferenceScanner> references_;
};

// Every slot begins with a "#": the count of them in each part of the rows
// bounds that part's slots, so the parts are read side by side, each into
// its own stretch of one slot array, which is then closed up. The lists of
// slots by id are linked afterwards in slot order, as a single pass would
// link them.
void RowTexts::index_rows(const std::vector<size_t>& part_bounds) {
  const size_t rows = marks_.size();
  const unsigned parts = static_cast<unsigned>(part_bounds.size());
  std::vector<size_t> part_start(parts + 1, 0);
  for (unsigned p = 0; p < parts; ++p) part_start[p + 1] = part_start[p] + part_bounds[p];
  reserve_large(slots_, part_start[parts]);
  slots_.resize(part_start[parts]);
  reserve_large(literal_before_slot_, part_start[parts]);
  literal_before_slot_.resize(part_start[parts]);
  std::vector<size_t> part_used(parts, 0);
  for_each_part(rows, parts, [&](size_t begin, size_t end, unsigned part) {
    size_t next = part_start[part];
    for (size_t row = begin; row < end; ++row) next = index_row(static_cast<uint32_t>(row), next);
    part_used[part] = next - part_start[part];
  });
  // Close up the gaps between the parts' stretches.
  size_t filled = part_used.empty() ? 0 : part_used[0];
  for (unsigned p = 1; p < parts; ++p) {
    const size_t shift = part_start[p] - filled;
    if (shift > 0) {
      std::memmove(&slots_[filled], &slots_[part_start[p]], part_used[p] * sizeof(Slot));
      std::memmove(&literal_before_slot_[filled], &literal_before_slot_[part_start[p]], part_used[p]);
      const size_t begin = rows * p / parts, end = rows * (p + 1) / parts;
      for (size_t row = begin; row < end; ++row) first_slot_[row] -= static_cast<uint32_t>(shift);
    }
    filled += part_used[p];
  }
  slots_.resize(filled);
  release_unused_room(slots_);
  literal_before_slot_.resize(filled);
  release_unused_room(literal_before_slot_);
  first_slot_[rows] = static_cast<uint32_t>(filled);
  // Each slot's `next` holds its id's key until here. The text of a rare
  // noncanonical slot is found by walking its row's slots once, however
  // many such slots the row holds.
  uint32_t walked_row = kNone;
  std::optional<SlotCursor> walked;
  for (uint32_t slot = 0; slot < filled; ++slot) {
    Slot& s = slots_[slot];
    const uint32_t key = s.next_or_key;
    if (!s.noncanonical()) {
      slot_index_.add(slots_, key, slot);
      continue;
    }
    s.next_or_key = kNone;
    slot_index_.add_odd(key, slot);
    if (walked_row != s.row()) {
      walked_row = s.row();
      walked.emplace(*this, walked_row);
      walked->next();
    }
    while (walked->slot_index() < slot) walked->next();
    noncanonical_text_id_[slot] = noncanonical_text_id(walked->parsed_text());
  }
}

Reference RowTexts::next_slot_text(ReferenceScanner& original_body, size_t from) const {
  for (auto ref = original_body.next(from); ref; ref = original_body.next(ref->end)) {
    if (id_index_.key(ref->value) != IdIndex::kUntracked) return *ref;
  }
  // Not reached: the row's slots were read from this very text.
  const size_t end = original_body.body().size();
  return Reference{end, end, 0, true};
}

uint64_t RowTexts::noncanonical_text_id(std::string_view text) const {
  return SlotTextId::of_odd_text(hashes_.odd_text_hash(text)).bits();
}

// Reads one row's references into slots from `next` on; returns where the
// next row's slots begin. Writes only the row's own places.
size_t RowTexts::index_row(uint32_t row, size_t next) {
  first_slot_[row] = static_cast<uint32_t>(next);
  hashes_.set(row, 0);  // kept for a row that is never compared
  if (removed(row)) return next;
  const std::string_view body = original_bodies_[row];

  // The hash is a sum of terms, one for each stretch of literal text and one
  // for each slot, each mixed with its place, so that a rewritten slot
  // changes one term only.
  uint64_t terms = 0;
  size_t literal_from = 0;
  uint32_t position = 0;
  ReferenceScanner references(body);
  for (auto ref = references.next(0); ref; ref = references.next(ref->end)) {
    const uint32_t key = id_index_.key(ref->value);
    if (key == IdIndex::kUntracked) continue;
    literal_before_slot_[next] = static_cast<uint8_t>(std::min<size_t>(ref->begin - literal_from, kFarSlot));
    slots_[next++] = Slot{ref->value, key, RowAndFlag(row, !ref->canonical)};
    const uint64_t text_id = ref->canonical ? SlotTextId::of_value(ref->value).bits()
                                            : noncanonical_text_id(body.substr(ref->begin, ref->end - ref->begin));
    terms += hashes_.literal_term(std::string_view(body.data() + literal_from, ref->begin - literal_from), position);
    literal_from = ref->end;
    terms += hashes_.slot_term(position++, text_id);
  }
  if (holds_unmergeable_keyword(body)) return next;  // rewritten, never compared
  terms += hashes_.literal_term(std::string_view(body.data() + literal_from, body.size() - literal_from), position);
  hashes_.set(row, terms);
  marks_.allow_merging(row);
  return next;
}

// Gives the row's current text to `piece` in order, piece by piece: the
// literal text before each slot, the slot's text as it stands now, the
// literal text after the last; stops early when `piece` returns false.
template <class Piece>
bool RowTexts::each_current_piece(uint32_t row, Piece&& piece) const {
  SlotCursor cursor(*this, row);
  char written[kReferenceTextLimit];
  while (cursor.next()) {
    if (!piece(cursor.literal())) return false;
    const Slot& s = cursor.slot();
    if (!piece(s.noncanonical() ? cursor.parsed_text() : std::string_view(written, write_reference(written, s.value))))
      return false;
  }
  return piece(cursor.rest());
}

void RowTexts::append_current_text(uint32_t row, std::string& out) const {
  each_current_piece(row, [&](std::string_view piece) {
    out.append(piece);
    return true;
  });
}

namespace {

// Whether `text` holds "#" and `value` as write_reference writes them at
// `at`, which then moves past them. A literal piece after a reference never
// starts with a digit, so a longer run of digits in `text` fails at the
// piece that follows, or at the end.
bool reference_written_at(std::string_view text, size_t& at, int32_t value) {
  char written[kReferenceTextLimit];
  const std::string_view reference(written, write_reference(written, value));
  if (!bytes::same_bytes(text.substr(at, reference.size()), reference)) return false;
  at += reference.size();
  return true;
}

}  // namespace

// Whether the row's current text is `text`, read piece by piece without
// building it.
bool RowTexts::current_text_is(uint32_t row, std::string_view text) const {
  SlotCursor cursor(*this, row);
  size_t at = 0;
  const auto literal_matches = [&](std::string_view piece) {
    if (!bytes::same_bytes(text.substr(at, piece.size()), piece)) return false;
    at += piece.size();
    return true;
  };
  while (cursor.next()) {
    if (!literal_matches(cursor.literal())) return false;
    if (cursor.slot().noncanonical()) {
      if (!literal_matches(cursor.parsed_text())) return false;
    } else if (!reference_written_at(text, at, cursor.slot().value)) {
      return false;
    }
  }
  return literal_matches(cursor.rest()) && at == text.size();
}

// Compares the current texts piece by piece: the literal text between
// slots, then the texts of the slots, without building either text.
bool RowTexts::same_text(uint32_t a, uint32_t b) const {
  if (!rewritten(a) && !rewritten(b)) return bytes::same_bytes(original_bodies_[a], original_bodies_[b]);
  // A later copy of a part of the model, once rewritten, is mostly
  // compared with the first copy, whose text is as parsed.
  if (!rewritten(b)) return current_text_is(a, original_bodies_[b]);
  if (!rewritten(a)) return current_text_is(b, original_bodies_[a]);
  // Equal texts are read into the same references, so bodies with a
  // different number of slots differ.
  if (slot_count(a) != slot_count(b)) return false;
  SlotCursor x(*this, a), y(*this, b);
  while (x.next()) {
    y.next();  // as many slots as x
    if (!bytes::same_bytes(x.literal(), y.literal())) return false;
    const Slot& x_slot = x.slot();
    const Slot& y_slot = y.slot();
    if (x_slot.noncanonical() || y_slot.noncanonical()) {
      // Texts of different kinds can never be equal: a plain form is the
      // only way to write its value plainly.
      if (!x_slot.noncanonical() || !y_slot.noncanonical() || !bytes::same_bytes(x.parsed_text(), y.parsed_text()))
        return false;
    } else if (x_slot.value != y_slot.value) {
      return false;
    }
  }
  y.next();
  return bytes::same_bytes(x.rest(), y.rest());
}

void RowTexts::name_instead_elsewhere(uint32_t dropped, uint32_t kept) {
  const uint32_t key = id_index_.key(table_.ids[dropped]);
  const int32_t kept_id = table_.ids[kept];
  trailer_.rewrite(key, id_index_.key(kept_id), kept_id);
  for (const uint32_t slot : slot_index_.take_odd(key)) noncanonical_text_id_.erase(slot);
}

// Writes the row's current text, built in `scratch`, over its own bytes
// when it is no longer than they are.
bool RowTexts::rewrite_in_place(uint32_t row, std::string& scratch) {
  const std::string_view body = original_bodies_[row];
  scratch.clear();
  append_current_text(row, scratch);
  if (scratch.size() > body.size()) return false;
  // The bytes belong to the input text, which the table's owner gave over
  // to be rewritten; no other row's text is built from them.
  char* const base = const_cast<char*>(body.data());
  std::memcpy(base, scratch.data(), scratch.size());
  table_.bodies.shorten(row, scratch.size());
  return true;
}

void RowTexts::store_rewritten_bodies(FilledLater<uint32_t>* kept_rows) {
  // Only the slots are needed from here on: what merging alone used goes
  // first, so that the texts are not built on top of it.
  if (kept_rows != nullptr) {
    *kept_rows = hashes_.take_kept_rows(marks_);
  } else {
    hashes_.release();
  }
  slot_index_.release();
  if (trailer_.changed()) table_.trailer = trailer_.current_text(table_.trailer);
  // Most rewritten bodies fit in their own bytes (a kept instance comes
  // earlier, and exporters number instances in order, so its id is seldom
  // longer): those are rewritten where they stand, on a thread for each
  // part of the rows, and the others go to the store.
  const unsigned parts = std::max(1u, threads_);
  std::vector<std::vector<uint32_t>> part_to_store(parts);
  for_each_part(marks_.size(), parts, [&](size_t begin, size_t end, unsigned part) {
    std::string scratch;
    for (size_t row = begin; row < end; ++row) {
      const uint32_t r = static_cast<uint32_t>(row);
      if (!rewritten(r) || removed(r) || rewrite_in_place(r, scratch)) continue;
      part_to_store[part].push_back(r);
    }
  });
  const std::vector<uint32_t> to_store = joined(std::move(part_to_store));
  size_t estimate = 64;
  for (const uint32_t row : to_store) {
    estimate += original_bodies_[row].size() + size_t{12} * slot_count(row);
  }
  std::string& store = table_.rewritten_bodies;
  reserve_large(store, estimate);
  std::vector<std::pair<uint32_t, size_t>> starts;
  for (const uint32_t row : to_store) {
    starts.emplace_back(row, store.size());
    append_current_text(row, store);
  }
  // Views are taken only now that the store has stopped growing, and the
  // bodies replaced only now that no text is built from them any more.
  for (size_t i = 0; i < starts.size(); ++i) {
    const size_t end = i + 1 < starts.size() ? starts[i + 1].second : store.size();
    table_.bodies.set(starts[i].first, std::string_view(store).substr(starts[i].second, end - starts[i].second));
  }
}

}  // namespace p21dedup::merging
