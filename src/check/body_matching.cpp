#include "check/body_matching.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace p21dedup::checking {
namespace {

// Whether `text` holds `piece` at `at`.
bool holds_at(std::string_view text, size_t at, std::string_view piece) {
  return at <= text.size() && text.size() - at >= piece.size() &&
         std::memcmp(text.data() + at, piece.data(), piece.size()) == 0;
}

}  // namespace

BodyMatching::BodyMatching(const std::vector<int32_t>& ids, const IdRows& id_rows, std::span<const uint32_t> kept_rows)
    : ids_(ids), id_rows_(id_rows), kept_rows_(kept_rows) {
  if (!id_rows.any_repeated()) return;
  for (uint32_t row = 0; row < kept_rows.size(); ++row) {
    if (kept_rows[row] == row && id_rows.find(ids[row]).repeated) written_repeated_ids_.insert(ids[row]);
  }
}

void BodyMatching::expect(std::string_view body, const FoundReference& reference, Expected& expected) const {
  expected.any_written = false;
  expected.text = body.substr(reference.begin, reference.end - reference.begin);
  const IdRows::Found found = id_rows_.find(reference.value);
  if (found.row == IdRows::kNoRow) return;  // names nothing: never rewritten
  const uint32_t kept = kept_rows_[found.row];
  // With ids repeated, a reference is rewritten by the first merge that
  // drops a row of its id, and again by merges that drop a row of the
  // id it then names: which row it ends at depends on their order.
  if (id_rows_.any_repeated() && (found.repeated || kept != found.row)) {
    expected.any_written = true;
    return;
  }
  if (kept == found.row) return;
  expected.rewritten[0] = '#';
  const auto written =
      std::to_chars(expected.rewritten + 1, expected.rewritten + sizeof expected.rewritten, ids_[kept]);
  expected.text = std::string_view(expected.rewritten, static_cast<size_t>(written.ptr - expected.rewritten));
}

bool BodyMatching::names_written_instance(int32_t id) const {
  const IdRows::Found found = id_rows_.find(id);
  if (found.row == IdRows::kNoRow) return false;
  if (found.repeated) return written_repeated_ids_.count(id) != 0;
  return kept_rows_[found.row] == found.row;
}

size_t BodyMatching::first_difference(std::string_view input, std::string_view output) const {
  ReferenceReader references(input);
  size_t from = 0;  // in the input, after the reference before
  size_t at = 0;    // where the output goes on
  const auto differs_at = [&](std::string_view piece) {
    const size_t common =
        std::mismatch(piece.begin(), piece.end(), output.begin() + static_cast<ptrdiff_t>(at), output.end()).first -
        piece.begin();
    return at + common;
  };
  Expected expected;
  while (const std::optional<FoundReference> reference = references.next()) {
    const std::string_view literal = input.substr(from, reference->begin - from);
    if (!holds_at(output, at, literal)) return differs_at(literal);
    at += literal.size();
    from = reference->end;
    expect(input, *reference, expected);
    if (!expected.any_written) {
      if (!holds_at(output, at, expected.text)) return differs_at(expected.text);
      at += expected.text.size();
      continue;
    }
    const size_t end = reference_token_end(output, at);
    if (end == std::string_view::npos) return at;
    const std::string_view token = output.substr(at, end - at);
    int32_t value = 0;
    if (token != expected.text && !(plain_reference(token, value) && names_written_instance(value))) return at;
    at = end;
  }
  const std::string_view rest = input.substr(from);
  if (output.substr(at) == rest) return std::string_view::npos;
  return differs_at(rest);
}

bool BodyMatching::same_once_rewritten(std::string_view a, std::string_view b) const {
  ReferenceReader a_references(a), b_references(b);
  size_t a_from = 0, b_from = 0;
  Expected a_expected, b_expected;
  for (;;) {
    const std::optional<FoundReference> x = a_references.next();
    const std::optional<FoundReference> y = b_references.next();
    if (!x || !y) return !x && !y && a.substr(a_from) == b.substr(b_from);
    if (a.substr(a_from, x->begin - a_from) != b.substr(b_from, y->begin - b_from)) return false;
    expect(a, *x, a_expected);
    expect(b, *y, b_expected);
    if (!a_expected.any_written && !b_expected.any_written && a_expected.text != b_expected.text) return false;
    a_from = x->end;
    b_from = y->end;
  }
}

}  // namespace p21dedup::checking
