// Where the library's messages go: the caller decides (the command line
// prints each at once; a test records them).
#ifndef P21DEDUP_MESSAGE_SINK_H
#define P21DEDUP_MESSAGE_SINK_H

#include <functional>
#include <string_view>

namespace p21dedup {

// Receives each message whole, with its line feed: "ERROR - No equal sign
// found - ...\n", "ERROR - Invalid entity instance name - ...\n".
using MessageSink = std::function<void(std::string_view message)>;

}  // namespace p21dedup

#endif
