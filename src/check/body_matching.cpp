/*
 * Compares bodies without building the rewritten text: ReferenceReader cuts an input body into
 * references and the literal text between them, literals must agree byte for byte, and references
 * are looked up in the targets. One walk sets an input body against output text and gives the
 * offset where they part; the other steps through two input bodies together and compares where
 * their references lead. Neither changes the object, so the threads of a check can share one.
 */
#include "check/body_matching.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace p21dedup::checking {
namespace {

// Whether `text` holds `piece` at `at`.
bool holds_at(std::string_view text, size_t at, std::string_view piece) {
  // The order matters: with `at` past the end, the unsigned subtraction would wrap to a huge size
  // and memcmp would read outside the text.
  return at <= text.size() && text.size() - at >= piece.size() &&
         std::memcmp(text.data() + at, piece.data(), piece.size()) == 0;
}

}  // namespace

void BodyMatching::expect(std::string_view body, const FoundReference& reference, Expected& expected) const {
  // The caller reuses one Expected for a whole body, so what the last reference left is reset
  // first.
  expected.any_written = false;
  expected.text = body.substr(reference.begin, reference.end - reference.begin);
  const Target target = targets_.find(reference.value);
  if (target.kind == Target::kAmbiguous) {
    expected.any_written = true;
    return;
  }
  if (target.kind != Target::kMerged) return;  // names nothing, or a row written: as it was
  expected.rewritten[0] = '#';
  const auto written = std::to_chars(expected.rewritten + 1, expected.rewritten + sizeof expected.rewritten, target.id);
  // The view points into `expected` itself, so it holds only until the next call and would not
  // survive a copy of the struct. With #57 merged into #12 it reads "#12".
  expected.text = std::string_view(expected.rewritten, static_cast<size_t>(written.ptr - expected.rewritten));
}

bool BodyMatching::names_written_instance(int32_t id) const { return targets_.find(id).written; }

size_t BodyMatching::first_difference(std::string_view input, std::string_view output) const {
  ReferenceReader references(input);
  size_t from = 0;  // in the input, after the reference before
  size_t at = 0;    // where the output goes on
  const auto differs_at = [&](std::string_view piece) {
    // Counts the leading bytes that agree, stopping where either text ends. With `at` 10, piece
    // "=(1," and output "=(2,", two agree and the answer is 12.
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
      // Only a prefix is compared: "#12" also fits the start of "#123", but the "3" left over must
      // then match the input's next text.
      if (!holds_at(output, at, expected.text)) return differs_at(expected.text);
      at += expected.text.size();
      continue;
    }
    // Several texts are allowed here, so the token's length comes from the output and `at` moves
    // by that, not by the input's length.
    const size_t end = reference_token_end(output, at);
    if (end == std::string_view::npos) return at;
    const std::string_view token = output.substr(at, end - at);
    int32_t value = 0;
    if (token != expected.text && !(plain_reference(token, value) && names_written_instance(value))) return at;
    at = end;
  }
  const std::string_view rest = input.substr(from);
  if (output.substr(at) == rest) return std::string_view::npos;
  // Extra output after a matching rest lands here too; the answer is then the first surplus byte.
  return differs_at(rest);
}

namespace {

// Whether a reference's text is "#" and its value as written plainly (no
// leading zero, no "#-0").
bool plainly_written(std::string_view text) {
  // "#012" is not plain, but "#0" is: the size test spares a lone zero.
  if (text.size() > 2 && text[1] == '0') return false;
  if (text.size() > 2 && text[1] == '-' && text[2] == '0') return false;
  return true;
}

}  // namespace

bool BodyMatching::same_reference_once_rewritten(std::string_view a, const FoundReference& x, std::string_view b,
                                                 const FoundReference& y) const {
  const std::string_view x_text = a.substr(x.begin, x.end - x.begin);
  const std::string_view y_text = b.substr(y.begin, y.end - y.begin);
  const Target x_target = targets_.find(x.value);
  const Target y_target = targets_.find(y.value);
  if (x_target.kind == Target::kAmbiguous || y_target.kind == Target::kAmbiguous) return true;  // see expect()
  // A reference to no row keeps its text.
  if (x_target.kind == Target::kNothing || y_target.kind == Target::kNothing) {
    return x_target.kind == y_target.kind && x_text == y_text;
  }
  // The same row: rewritten texts are plain, texts kept as they were.
  if (x_target.id != y_target.id) return false;
  // Say #9 is merged into #7, which is written. Then "#9" equals "#7", since both end as "#7", but
  // not "#007", which keeps its zeros.
  const bool x_plain = x_target.kind == Target::kMerged || plainly_written(x_text);
  const bool y_plain = y_target.kind == Target::kMerged || plainly_written(y_text);
  return (x_plain && y_plain) || x_text == y_text;
}

bool BodyMatching::same_once_rewritten(std::string_view a, std::string_view b) const {
  // Rewriting is a function of the text: equal texts stay equal. Most
  // merged rows are such copies.
  if (a == b) return true;
  ReferenceReader a_references(a), b_references(b);
  size_t a_from = 0, b_from = 0;
  for (;;) {
    const std::optional<FoundReference> x = a_references.next();
    const std::optional<FoundReference> y = b_references.next();
    // Both bodies must run out of references in the same round, and the text after the last one
    // must agree as well.
    if (!x || !y) return !x && !y && a.substr(a_from) == b.substr(b_from);
    if (a.substr(a_from, x->begin - a_from) != b.substr(b_from, y->begin - b_from)) return false;
    if (!same_reference_once_rewritten(a, *x, b, *y)) return false;
    a_from = x->end;
    b_from = y->end;
  }
}

}  // namespace p21dedup::checking
