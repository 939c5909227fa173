// What an input body must become in the output: its text with every
// reference to a merged instance naming the instance kept for it, and
// every other reference as it was written. Where ids repeat (a file that
// is not valid), which instance a reference means is not known: a
// reference to a repeated id, or to a merged instance, then matches a
// plain reference to any instance that is written, or its own text.
#ifndef P21DEDUP_CHECK_BODY_MATCHING_H
#define P21DEDUP_CHECK_BODY_MATCHING_H

#include <cstdint>
#include <span>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "check/id_rows.h"
#include "check/reference_reading.h"

namespace p21dedup::checking {

class BodyMatching {
 public:
  // `kept_rows` has been checked: the row kept for each row is written.
  BodyMatching(const std::vector<int32_t>& ids, const IdRows& id_rows, std::span<const uint32_t> kept_rows);

  // Whether `output` is `input` as rewritten.
  bool matches(std::string_view input, std::string_view output) const {
    return first_difference(input, output) == std::string_view::npos;
  }
  // Where in `output` it first differs from `input` as rewritten, or npos.
  size_t first_difference(std::string_view input, std::string_view output) const;
  // Whether two input bodies are the same once rewritten.
  bool same_once_rewritten(std::string_view a, std::string_view b) const;

 private:
  // What a reference of the input must read in the output.
  struct Expected {
    bool any_written = false;  // a plain reference to any instance written, or `text`
    std::string_view text;     // exactly this (when not any_written)
    char rewritten[16];        // the room for a rewritten reference's text
  };
  void expect(std::string_view body, const FoundReference& reference, Expected& expected) const;
  bool names_written_instance(int32_t id) const;

  const std::vector<int32_t>& ids_;
  const IdRows& id_rows_;
  std::span<const uint32_t> kept_rows_;
  std::unordered_set<int32_t> written_repeated_ids_;  // repeated ids that an instance written carries
};

}  // namespace p21dedup::checking

#endif
