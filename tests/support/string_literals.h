// Checks that a converted file kept every string of its input: names,
// descriptions and file paths are the user's data, and a reader of the
// format drops line breaks, so a string wrapped over lines is the same
// string as the one on a single line.
#ifndef P21DEDUP_TESTS_STRING_LITERALS_H
#define P21DEDUP_TESTS_STRING_LITERALS_H

#include <string>
#include <string_view>
#include <vector>

namespace p21dedup::testing {

// The text as a reader sees it: every line end (a line feed, and a carriage
// return right before one) taken out.
std::string without_line_breaks(std::string_view text);

// The closed string literals of a text without line breaks, apostrophes
// included, in order; an apostrophe inside a comment starts none.
std::vector<std::string> string_literals(std::string_view text);

// True when a carriage return stands anywhere but right before a line feed.
// It has no place in an exchange file, and one kept at the end of a line
// would read, written before the line feed, as part of the line end.
bool has_lone_carriage_return(std::string_view text);

// False when a "DATA;" or "ENDSEC;" line of `text` starts or ends inside a
// string or a comment: the sections are cut on lines, so the strings of
// such a file cannot be compared one for one.
bool sections_cut_outside_strings(std::string_view text);

// The strings of `input` that `output` does not hold, each named once.
std::vector<std::string> missing_strings(std::string_view input, std::string_view output);

}  // namespace p21dedup::testing

#endif
