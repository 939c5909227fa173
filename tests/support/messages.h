// The tool's own texts that several tests expect whole.
#ifndef P21DEDUP_TESTS_MESSAGES_H
#define P21DEDUP_TESTS_MESSAGES_H

#include <string>

namespace p21dedup::testing {

// -h and --help: the usage line as it always was, then the list of options.
inline const std::string kHelpText =
    "\nUSAGE: p21dedup <--help> --input input_file_path --output output_file_path\n\n"
    "Options:\n"
    "  -i, --input PATH   the file to convert, read when met (- for standard input, ./- for a file named -)\n"
    "  -o, --output PATH  the file to write, replaced safely (- for standard output)\n"
    "  --threads N        threads for the stages that split cleanly (default: every processor)\n"
    "  --stats            after the run, one line: bytes and instances before and after, the share saved\n"
    "  --version          print the version and end\n"
    "  --in-place PATH... (first) shrink files and folders of them in place; see the manual page\n"
    "  -h, --help         print this text\n\n";

}  // namespace p21dedup::testing

#endif
