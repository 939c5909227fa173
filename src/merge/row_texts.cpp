// The rows as merging sees them: building the occurrences and hashes, keeping
// them current through rewrites, and the current texts: a body as parsing
// left it, with its occurrences written as they stand now.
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

RowTexts::RowTexts(EntityTable& table, uint64_t hash_mask, const std::vector<size_t>& chunk_bounds)
    : table_(table),
      id_index_(table.ids, table.removed, static_cast<unsigned>(chunk_bounds.size())),
      id_runs_(table.ids, static_cast<unsigned>(chunk_bounds.size())),
      trailer_(table.trailer, id_index_),
      original_bodies_(table.bodies),
      threads_(static_cast<unsigned>(chunk_bounds.size())),
      hashes_(table.ids.size(), hash_mask, random_seed()),
      marks_(std::move(table.removed)),
      occurrence_index_(id_index_.dense_id_count(), threads_) {
  const size_t rows = table.ids.size();
  reserve_large(first_occurrence_, rows + 1);
  first_occurrence_.resize(rows + 1);
  index_rows(chunk_bounds);
  unique_ids_ = id_index_.distinct() == id_index_.live();
  if (id_runs_.found()) table.ids = std::vector<int32_t>();
}

RowTexts::~RowTexts() {
  if (id_runs_.found()) {
    // Written again once the arrays read for each occurrence are gone, so
    // that the ids never stand beside them.
    occurrences_ = {};
    literal_before_occurrence_ = {};
    first_occurrence_ = {};
    id_runs_.write(table_.ids, threads_);
  }
  table_.removed = marks_.give_back(threads_);
}

// Rewrites the occurrence alone; gives its term before and after.
// The occurrence's row is given: it is found once by each caller.
std::pair<uint64_t, uint64_t> RowTexts::set_occurrence(uint32_t row, uint32_t occurrence, int32_t value) {
  const uint32_t position = occurrence - first_occurrence_[row];
  const uint64_t before = hashes_.occurrence_term(position, occurrence_text_id(occurrence));
  occurrences_[occurrence].value = value;
  return {before, hashes_.occurrence_term(position, OccurrenceTextId::of_value(value).bits())};
}

void RowTexts::rewrite_occurrence(uint32_t row, uint32_t occurrence, int32_t value) {
  marks_.mark_rewritten(row);
  const auto [before, after] = set_occurrence(row, occurrence, value);
  noncanonical_.clear(occurrence);
  hashes_.change(row, before, after);
}

void RowTexts::rewrite_occurrence_shared(uint32_t row, uint32_t occurrence, int32_t value) {
  marks_.mark_rewritten_shared(row);
  const auto [before, after] = set_occurrence(row, occurrence, value);
  noncanonical_.clear_shared(occurrence);
  hashes_.change_shared(row, before, after);
}

uint64_t RowTexts::occurrence_text_id(uint32_t occurrence) const {
  if (!noncanonical_(occurrence)) return OccurrenceTextId::of_value(occurrences_[occurrence].value).bits();
  return noncanonical_text_id_.at(occurrence);
}

// The one walk over a row's occurrences, for building, comparing and storing
// its text: the body as parsing left it, occurrence by occurrence, each
// occurrence's text read where its place says it stands (a far occurrence is
// found by scanning from the end of the one before), and before each occurrence
// the literal text since the occurrence before.
class RowTexts::OccurrenceCursor {
 public:
  // Before the first occurrence: `occurrence_` comes to it on the first next().
  OccurrenceCursor(const RowTexts& texts, uint32_t row)
      : texts_(texts),
        body_(texts.original_bodies_[row]),
        occurrence_(texts.first_occurrence_[row] - 1),
        end_(texts.first_occurrence_[row + 1]) {}
  std::string_view body() const { return body_; }

  // Moves to the next occurrence; false when none is left, and rest() is then
  // the text after the last.
  bool next() {
    from_ = text_.end;
    if (++occurrence_ == end_) return false;
    const uint8_t literal = texts_.literal_before_occurrence_[occurrence_];
    if (literal == kFarOccurrence) {
      if (!references_) references_.emplace(body_);
      text_ = texts_.next_occurrence_text(*references_, from_);
    } else {
      text_ = Reference{from_ + literal, reference_end(body_, from_ + literal), 0, true};
    }
    return true;
  }
  // The literal text before the occurrence.
  std::string_view literal() const { return std::string_view(body_.data() + from_, text_.begin - from_); }
  // Once next() is false: the literal text after the last occurrence.
  std::string_view rest() const { return std::string_view(body_.data() + from_, body_.size() - from_); }
  uint32_t occurrence_number() const { return occurrence_; }
  const Occurrence& occurrence() const { return texts_.occurrences_[occurrence_]; }
  bool noncanonical() const { return texts_.noncanonical_(occurrence_); }
  // The occurrence's text as parsing left it.
  std::string_view parsed_text() const { return std::string_view(body_.data() + text_.begin, text_.end - text_.begin); }

 private:
  const RowTexts& texts_;
  std::string_view body_;
  uint32_t occurrence_;
  const uint32_t end_;
  size_t from_ = 0;   // where the occurrence before ends
  Reference text_{};  // the occurrence's text; before the first, an empty one at 0
  std::optional<ReferenceScanner> references_;
};

// Every occurrence begins with a "#": the count of them in each chunk of the
// rows bounds that chunk's occurrences, so the chunks are read side by side,
// each into its own stretch of one occurrence array, which is then closed up.
// The lists of occurrences by id are linked afterwards in occurrence order, as
// a single pass would link them.
void RowTexts::index_rows(const std::vector<size_t>& chunk_bounds) {
  const size_t rows = marks_.size();
  const unsigned chunks = static_cast<unsigned>(chunk_bounds.size());
  std::vector<size_t> chunk_start(chunks + 1, 0);
  for (unsigned p = 0; p < chunks; ++p) chunk_start[p + 1] = chunk_start[p] + chunk_bounds[p];
  reserve_large(occurrences_, chunk_start[chunks]);
  occurrences_.resize(chunk_start[chunks]);
  reserve_large(literal_before_occurrence_, chunk_start[chunks]);
  literal_before_occurrence_.resize(chunk_start[chunks]);
  std::vector<size_t> chunk_used(chunks, 0);
  std::vector<std::vector<NoncanonicalAt>> chunk_noncanonical(chunks);
  for_each_chunk(rows, chunks, [&](size_t begin, size_t end, unsigned chunk) {
    size_t next = chunk_start[chunk];
    for (size_t row = begin; row < end; ++row)
      next = index_row(static_cast<uint32_t>(row), next, chunk_noncanonical[chunk]);
    chunk_used[chunk] = next - chunk_start[chunk];
  });
  // Close up the gaps between the chunks' stretches.
  size_t filled = chunk_used.empty() ? 0 : chunk_used[0];
  for (unsigned p = 1; p < chunks; ++p) {
    const size_t shift = chunk_start[p] - filled;
    if (shift > 0) {
      std::memmove(&occurrences_[filled], &occurrences_[chunk_start[p]], chunk_used[p] * sizeof(Occurrence));
      std::memmove(&literal_before_occurrence_[filled], &literal_before_occurrence_[chunk_start[p]], chunk_used[p]);
      const size_t begin = rows * p / chunks, end = rows * (p + 1) / chunks;
      for (size_t row = begin; row < end; ++row) first_occurrence_[row] -= static_cast<uint32_t>(shift);
      for (NoncanonicalAt& at : chunk_noncanonical[p]) at.first -= static_cast<uint32_t>(shift);
    }
    filled += chunk_used[p];
  }
  occurrences_.resize(filled);
  release_unused_room(occurrences_);
  literal_before_occurrence_.resize(filled);
  release_unused_room(literal_before_occurrence_);
  first_occurrence_[rows] = static_cast<uint32_t>(filled);
  occurrence_rows_ = OccurrenceRows(first_occurrence_.data(), static_cast<uint32_t>(rows), chunks);
  const std::vector<NoncanonicalAt> noncanonical = joined(std::move(chunk_noncanonical));
  noncanonical_.mark(filled, noncanonical);
  // Each occurrence's `next` holds its id's dense id until here. The text of a
  // rare noncanonical occurrence is found by walking its row's occurrences
  // once, however many such occurrences the row holds.
  auto next_noncanonical = noncanonical.begin();
  uint32_t walked_row = kNone;
  std::optional<OccurrenceCursor> walked;
  for (uint32_t occurrence = 0; occurrence < filled; ++occurrence) {
    Occurrence& s = occurrences_[occurrence];
    const uint32_t dense_id = s.next_or_dense_id;
    if (next_noncanonical == noncanonical.end() || next_noncanonical->first != occurrence) {
      occurrence_index_.add(occurrences_, dense_id, occurrence);
      continue;
    }
    const uint32_t row = next_noncanonical++->second;
    s.next_or_dense_id = kNone;
    occurrence_index_.add_noncanonical(dense_id, occurrence);
    if (walked_row != row) {
      walked_row = row;
      walked.emplace(*this, walked_row);
      walked->next();
    }
    while (walked->occurrence_number() < occurrence) walked->next();
    noncanonical_text_id_[occurrence] = noncanonical_text_id(walked->parsed_text());
  }
}

Reference RowTexts::next_occurrence_text(ReferenceScanner& original_body, size_t from) const {
  for (auto ref = original_body.next(from); ref; ref = original_body.next(ref->end)) {
    if (id_index_.dense_id(ref->value) != IdIndex::kUntracked) return *ref;
  }
  // Not reached: the row's occurrences were read from this very text.
  const size_t end = original_body.body().size();
  return Reference{end, end, 0, true};
}

uint64_t RowTexts::noncanonical_text_id(std::string_view text) const {
  return OccurrenceTextId::of_noncanonical_text(hashes_.noncanonical_text_hash(text)).bits();
}

// Reads one row's references into occurrences from `next` on; returns where the
// next row's occurrences begin. Writes only the row's own places.
size_t RowTexts::index_row(uint32_t row, size_t next, std::vector<NoncanonicalAt>& noncanonical) {
  first_occurrence_[row] = static_cast<uint32_t>(next);
  hashes_.set(row, 0);  // kept for a row that is never compared
  if (removed(row)) return next;
  const std::string_view body = original_bodies_[row];

  // The hash is a sum of terms, one for each stretch of literal text and one
  // for each occurrence, each mixed with its place, so that a rewritten
  // occurrence changes one term only.
  uint64_t terms = 0;
  size_t literal_from = 0;
  uint32_t position = 0;
  ReferenceScanner references(body);
  for (auto ref = references.next(0); ref; ref = references.next(ref->end)) {
    const uint32_t dense_id = id_index_.dense_id(ref->value);
    if (dense_id == IdIndex::kUntracked) continue;
    literal_before_occurrence_[next] =
        static_cast<uint8_t>(std::min<size_t>(ref->begin - literal_from, kFarOccurrence));
    if (!ref->canonical) noncanonical.emplace_back(static_cast<uint32_t>(next), row);
    occurrences_[next++] = Occurrence{ref->value, dense_id};
    const uint64_t text_id = ref->canonical ? OccurrenceTextId::of_value(ref->value).bits()
                                            : noncanonical_text_id(body.substr(ref->begin, ref->end - ref->begin));
    terms += hashes_.literal_term(std::string_view(body.data() + literal_from, ref->begin - literal_from), position);
    literal_from = ref->end;
    terms += hashes_.occurrence_term(position++, text_id);
  }
  if (holds_unmergeable_keyword(body)) return next;  // rewritten, never compared
  terms += hashes_.literal_term(std::string_view(body.data() + literal_from, body.size() - literal_from), position);
  hashes_.set(row, terms);
  marks_.allow_merging(row);
  return next;
}

// Gives the row's current text to `piece` in order, piece by piece: the literal
// text before each occurrence, the occurrence's text as it stands now, the
// literal text after the last; stops early when `piece` returns false.
template <class Piece>
bool RowTexts::each_current_piece(uint32_t row, Piece&& piece) const {
  OccurrenceCursor cursor(*this, row);
  char written[kReferenceTextLimit];
  while (cursor.next()) {
    if (!piece(cursor.literal())) return false;
    if (!piece(cursor.noncanonical() ? cursor.parsed_text()
                                     : std::string_view(written, write_reference(written, cursor.occurrence().value))))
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
  OccurrenceCursor cursor(*this, row);
  size_t at = 0;
  const auto literal_matches = [&](std::string_view piece) {
    if (!bytes::same_bytes(text.substr(at, piece.size()), piece)) return false;
    at += piece.size();
    return true;
  };
  while (cursor.next()) {
    if (!literal_matches(cursor.literal())) return false;
    if (cursor.noncanonical()) {
      if (!literal_matches(cursor.parsed_text())) return false;
    } else if (!reference_written_at(text, at, cursor.occurrence().value)) {
      return false;
    }
  }
  return literal_matches(cursor.rest()) && at == text.size();
}

// Compares the current texts piece by piece: the literal text between
// occurrences, then the texts of the occurrences, without building either text.
bool RowTexts::same_text(uint32_t a, uint32_t b) const {
  if (!rewritten(a) && !rewritten(b)) return bytes::same_bytes(original_bodies_[a], original_bodies_[b]);
  // A later copy of a chunk of the model, once rewritten, is mostly
  // compared with the first copy, whose text is as parsed.
  if (!rewritten(b)) return current_text_is(a, original_bodies_[b]);
  if (!rewritten(a)) return current_text_is(b, original_bodies_[a]);
  // Equal texts are read into the same references, so bodies with a
  // different number of occurrences differ.
  if (occurrence_count(a) != occurrence_count(b)) return false;
  OccurrenceCursor x(*this, a), y(*this, b);
  while (x.next()) {
    y.next();  // as many occurrences as x
    if (!bytes::same_bytes(x.literal(), y.literal())) return false;
    const bool x_noncanonical = x.noncanonical(), y_noncanonical = y.noncanonical();
    if (x_noncanonical || y_noncanonical) {
      // Texts of different kinds can never be equal: the canonical form is the
      // only way to write its value canonically.
      if (!x_noncanonical || !y_noncanonical || !bytes::same_bytes(x.parsed_text(), y.parsed_text())) return false;
    } else if (x.occurrence().value != y.occurrence().value) {
      return false;
    }
  }
  y.next();
  return bytes::same_bytes(x.rest(), y.rest());
}

void RowTexts::name_instead_elsewhere(uint32_t dropped, uint32_t kept) {
  const uint32_t dense_id = id_index_.dense_id(id(dropped));
  const int32_t kept_id = id(kept);
  trailer_.rewrite(dense_id, id_index_.dense_id(kept_id), kept_id);
  for (const uint32_t occurrence : occurrence_index_.take_noncanonical(dense_id))
    noncanonical_text_id_.erase(occurrence);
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
  // Only the occurrences are needed from here on: what merging alone used goes
  // first, so that the texts are not built on top of it.
  if (kept_rows != nullptr) {
    *kept_rows = hashes_.take_kept_rows(marks_);
  } else {
    hashes_.release();
  }
  occurrence_index_.release();
  if (trailer_.changed()) table_.trailer = trailer_.current_text(table_.trailer);
  // Most rewritten bodies fit in their own bytes (a kept instance comes
  // earlier, and exporters number instances in order, so its id is seldom
  // longer): those are rewritten where they stand, on a thread for each
  // chunk of the rows, and the others go to the store.
  const unsigned chunks = std::max(1u, threads_);
  std::vector<std::vector<uint32_t>> chunk_to_store(chunks);
  for_each_chunk(marks_.size(), chunks, [&](size_t begin, size_t end, unsigned chunk) {
    std::string scratch;
    for (size_t row = begin; row < end; ++row) {
      const uint32_t r = static_cast<uint32_t>(row);
      if (!rewritten(r) || removed(r) || rewrite_in_place(r, scratch)) continue;
      chunk_to_store[chunk].push_back(r);
    }
  });
  const std::vector<uint32_t> to_store = joined(std::move(chunk_to_store));
  size_t estimate = 64;
  for (const uint32_t row : to_store) {
    estimate += original_bodies_[row].size() + size_t{12} * occurrence_count(row);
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
