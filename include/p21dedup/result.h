// The outcome of every step that can fail: a value, or the error that the
// user is told. [[nodiscard]], so that no failure is dropped unread.
#ifndef P21DEDUP_RESULT_H
#define P21DEDUP_RESULT_H

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace p21dedup {

// What kind of failure an Error is, so that a caller need not match text.
enum class ErrorCode {
  kFailed,               // any other failure: a file or the system said no (see the description)
  kOutOfMemory,          // "out of memory"
  kNotUtf8,              // "stream did not contain valid UTF-8"
  kInvalidInstanceName,  // "invalid entity instance name"
  kInternal,             // a fault of the library itself; the description says what was caught
  kOutputMismatch,       // "the written file does not match its input (instance #N)"
  kNotExchangeFile,      // "not an ISO 10303-21 file; left as it is" (an empty input too)
  kCorruptCompressed,    // "corrupt compressed data (...)", "compressed data cut short (unexpected end of file)"
  kNoCompression,        // "compressed input, and this build has no zlib" (and the same for output)
  kUnsupportedArchive,   // a ZIP archive that is not one entry, stored or deflated, unencrypted
};

// The code's name as every binding gives it: "NOT_UTF8", "CORRUPT_COMPRESSED", ...
// (the C interface's p21dedup_error_name, the JavaScript ShrinkError's .code).
constexpr const char* error_code_name(ErrorCode code) {
  switch (code) {
    case ErrorCode::kFailed: return "FAILED";
    case ErrorCode::kOutOfMemory: return "OUT_OF_MEMORY";
    case ErrorCode::kNotUtf8: return "NOT_UTF8";
    case ErrorCode::kInvalidInstanceName: return "INVALID_INSTANCE_NAME";
    case ErrorCode::kInternal: return "INTERNAL";
    case ErrorCode::kOutputMismatch: return "OUTPUT_MISMATCH";
    case ErrorCode::kNotExchangeFile: return "NOT_EXCHANGE_FILE";
    case ErrorCode::kCorruptCompressed: return "CORRUPT_COMPRESSED";
    case ErrorCode::kNoCompression: return "NO_COMPRESSION";
    case ErrorCode::kUnsupportedArchive: return "UNSUPPORTED_ARCHIVE";
  }
  return "FAILED";
}

struct Error {
  // As it stands in the messages: "No such file or directory (os error 2)",
  // "stream did not contain valid UTF-8", ...
  std::string description;
  ErrorCode code = ErrorCode::kFailed;
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::move(value)) {}
  Result(Error error) : state_(std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  T& value() { return std::get<0>(state_); }
  const T& value() const { return std::get<0>(state_); }
  const Error& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, Error> state_;
};

// A step that has no value to give: success, or an error.
class [[nodiscard]] Status {
 public:
  Status() = default;
  Status(Error error) : error_(std::move(error)) {}

  bool ok() const { return !error_.has_value(); }
  const Error& error() const { return *error_; }

 private:
  std::optional<Error> error_;
};

}  // namespace p21dedup

#endif
