// Messages on standard output, each written whole at the moment it happens.
#ifndef P21DEDUP_CONSOLE_H
#define P21DEDUP_CONSOLE_H

#include <string_view>

namespace p21dedup {

// Writes the whole message to standard output, unbuffered, so that messages
// interleave with nothing and survive whatever happens next. A standard
// output that cannot be written (closed, a broken pipe, a full disk) does
// not stop the run: the message is dropped and the conversion goes on.
void print_message(std::string_view message);

}  // namespace p21dedup

#endif
