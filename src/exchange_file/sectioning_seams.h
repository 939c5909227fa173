// What the tests set of sectioning, to hold its quick ways against the
// general ones: not for the tool's own use.
#ifndef P21DEDUP_SECTIONING_SEAMS_H
#define P21DEDUP_SECTIONING_SEAMS_H

#include <cstddef>
#include <string>

#include "exchange_file/exchange_file.h"

namespace p21dedup {

// How the data section's lines are read: the lines that are each one whole
// statement, nearly all of them, at one look (`quick`), or every line the
// general way, which the quick one is checked against. The result is the
// same.
enum class LineReading { quick, general };

// split_sections with chunks of about `chunk_bytes` (small chunks, so that
// cuts fall everywhere) and the lines read as asked; the result is the same
// for every count, size and reading.
SectionedFile split_sections(std::string text, unsigned threads, size_t chunk_bytes,
                             LineReading reading = LineReading::quick);

}  // namespace p21dedup

#endif
