// The process made ready for the tool: what the system must be told before
// any file is touched, and the arguments as UTF-8.
#ifndef P21DEDUP_PROCESS_H
#define P21DEDUP_PROCESS_H

#include <string>
#include <vector>

namespace p21dedup {

// Called first in main, before any thread is started. On POSIX systems a
// closed standard output or a file size limit shows up as a failed write
// (SIGPIPE, SIGXFSZ ignored) and the arguments are taken as they are; on
// Windows they are read from the wide command line, and the standard
// streams pass bytes unchanged. Everywhere a stop (stop_signals.h) removes
// the temporary files.
std::vector<std::string> start_process(int argc, char** argv);

}  // namespace p21dedup

#endif
