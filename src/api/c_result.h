// What a p21dedup_result holds, and the C options read as the library's
// policy: shared by the calls on bytes (c_interface.cpp) and on files
// (c_file_interface.cpp).
#ifndef P21DEDUP_C_RESULT_H
#define P21DEDUP_C_RESULT_H

#include <string>

#include "p21dedup/p21dedup_c.h"
#include "p21dedup/shrink.h"

struct p21dedup_result {
  int code = P21DEDUP_OK;
  std::string error;
  std::string messages;
  p21dedup::ShrunkBytes shrunk;
};

namespace p21dedup {

// The C codes are the library's, one up, so that 0 can mean success.
constexpr int c_code(ErrorCode code) { return static_cast<int>(code) + 1; }

// The options as the library takes them; NULL means the defaults.
ShrinkOptions shrink_policy(const p21dedup_options* given);

// The result of a call, or NULL when not even that could be made: `shrink`
// fills in what it did, and a failure, or running out of memory, becomes
// the result's code and message.
p21dedup_result* make_result(const std::function<Result<ShrunkBytes>(const MessageSink& messages)>& shrink);

}  // namespace p21dedup

#endif
