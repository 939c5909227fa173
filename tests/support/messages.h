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
    "  -o, --output PATH  the file to write, replaced safely (- for standard output; .stpz or .gz: compressed)\n"
    "  --threads N        threads for each file's stages that split cleanly (default: every processor; in place 1)\n"
    "  --level N          gzip level of compressed output, 1 (fastest) to 9 (smallest); default 6, in place the file's "
    "own\n"
    "  --stats            after the run, one line: bytes and instances before and after, the share saved\n"
    "  --verify           check the written file, read back, against its input before it replaces anything\n"
    "  --version          print the version and end\n"
    "  -h, --help         print this text\n"
    "\n"
    "  --in-place PATH... (the first argument) shrink files, and the STEP files in folders, where they are;\n"
    "  --output-dir DIR PATH... (the first argument) or write them, shrunk, into DIR at their paths below the\n"
    "                     folders named, unchanged ones copied, the originals left as they are:\n"
    "  --jobs N           files side by side (default: every processor)\n"
    "  --dry-run          write nothing; say what each file would become\n"
    "  --check            write nothing; exit 1 when any file would shrink\n"
    "  -q                 print only failures (and, with --check, the files that would shrink)\n"
    "  --follow-links     follow symbolic links met inside folders (by default they are left)\n\n";

}  // namespace p21dedup::testing

#endif
