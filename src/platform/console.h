// Messages on standard output, each written whole at the moment it happens.
#ifndef P21DEDUP_CONSOLE_H
#define P21DEDUP_CONSOLE_H

#include <string>
#include <string_view>

namespace p21dedup {

// Writes the whole message to standard output, unbuffered, so that messages
// interleave with nothing and survive whatever happens next. A standard
// output that cannot be written (closed, a broken pipe, a full disk) does
// not stop the run: the message is dropped and the conversion goes on.
void print_message(std::string_view message);

// The same, to a descriptor of the caller's choosing (the in-place report
// to standard output, its failures to standard error).
void write_whole(int descriptor, std::string_view message);

// From now on messages go to standard error: for a run whose output file is
// standard output, where they would be mixed into the data.
void print_messages_to_standard_error();

// True when `path` names the same file as standard output (the same file
// or device, or the same pipe, reached through /dev/stdout or otherwise).
bool is_standard_output(const std::string& path);

// Whether the descriptor is a terminal (where a progress line belongs).
bool is_terminal(int descriptor);

}  // namespace p21dedup

#endif
