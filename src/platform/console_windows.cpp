// Messages on Windows: to a console as UTF-16 text (so that names in any
// script show as they are), to a file or pipe as the UTF-8 bytes.
#include "platform/console.h"
#include "platform/windows_text.h"

namespace p21dedup {
namespace {

// Descriptor numbers as in C: 1 is standard output, 2 standard error. Read anew by each
// print_message, so a switch affects only later messages.
int message_descriptor = 1;

HANDLE handle_for(int descriptor) {
  if (descriptor == 1) return ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (descriptor == 2) return ::GetStdHandle(STD_ERROR_HANDLE);
  return handle_of(descriptor);
}

// GetConsoleMode succeeds only on console handles, so a file, a pipe or an invalid handle answers
// false here.
bool is_console(HANDLE handle) {
  DWORD mode = 0;
  return ::GetConsoleMode(handle, &mode) != 0;
}

}  // namespace

void print_messages_to_standard_error() { message_descriptor = 2; }

bool is_standard_output(const std::string& path) {
  if (path.empty()) return false;
  const Handle named(open_for_attributes(path, true));
  if (!named.valid()) return false;
  const Result<FileStamp> a = stamp_of_handle(named.get());
  const Result<FileStamp> b = stamp_of_handle(::GetStdHandle(STD_OUTPUT_HANDLE));
  // An inode number is unique only within its device, so both must match; a stamp that could not
  // be taken counts as a different file.
  return a.ok() && b.ok() && a.value().device == b.value().device && a.value().inode == b.value().inode;
}

bool is_terminal(int descriptor) { return is_console(handle_for(descriptor)); }

void print_message(std::string_view message) { write_whole(message_descriptor, message); }

void write_whole(int descriptor, std::string_view message) {
  const HANDLE handle = handle_for(descriptor);
  // A process without a console or redirection can have a null standard handle.
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return;
  if (is_console(handle)) {
    const std::wstring text = wide_of(message);
    DWORD written = 0;
    (void)::WriteConsoleW(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    return;
  }
  const char* data = message.data();
  size_t left = message.size();
  while (left > 0) {
    DWORD written = 0;
    // WriteFile takes a 32-bit count, so the size is capped before the cast: 2.5 GiB goes as 1, 1
    // and 0.5 GiB when each write is complete.
    if (!::WriteFile(handle, data, static_cast<DWORD>(std::min<size_t>(left, DWORD{1} << 30)), &written, nullptr) ||
        written == 0) {
      // Without the test for zero bytes written, the loop would never end.
      return;
    }
    data += written;
    left -= written;
  }
}

}  // namespace p21dedup
