// What an input body must become in the output: its text with every
// reference to a merged instance naming the instance kept for it, and
// every other reference as it was written. Where ids repeat (a file that
// is not valid), which instance a reference means is not known: a
// reference to a repeated id, or to a merged instance, then matches a
// plain reference to any instance that is written, or its own text.
#ifndef P21DEDUP_CHECK_BODY_MATCHING_H
#define P21DEDUP_CHECK_BODY_MATCHING_H

#include <cstdint>
#include <string_view>

#include "check/reference_reading.h"
#include "check/reference_targets.h"

namespace p21dedup::checking {

class BodyMatching {
 public:
  explicit BodyMatching(const ReferenceTargets& targets) : targets_(targets) {}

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
  // Whether two references read the same once rewritten, told by the rows
  // they come to.
  bool same_reference_once_rewritten(std::string_view a, const FoundReference& x, std::string_view b,
                                     const FoundReference& y) const;
  bool names_written_instance(int32_t id) const;

  const ReferenceTargets& targets_;
};

}  // namespace p21dedup::checking

#endif
