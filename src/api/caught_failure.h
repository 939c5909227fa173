// What the library's entry points, which never throw, give for what they
// caught.
#ifndef P21DEDUP_API_CAUGHT_FAILURE_H
#define P21DEDUP_API_CAUGHT_FAILURE_H

#include <exception>
#include <new>
#include <string>

#include "p21dedup/result.h"

namespace p21dedup {

// Called inside a catch block: the error the exception being handled
// stands for.
inline Error caught_failure() {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return Error{"out of memory", ErrorCode::kOutOfMemory};
  } catch (const std::exception& failure) {
    return Error{std::string("internal failure: ") + failure.what(), ErrorCode::kInternal};
  } catch (...) {
    return Error{"internal failure", ErrorCode::kInternal};
  }
}

}  // namespace p21dedup

#endif
