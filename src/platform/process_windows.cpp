// windows.h before shellapi.h, which needs its types.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on
#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "platform/process.h"
#include "platform/stop_signals.h"
#include "platform/windows_text.h"

namespace p21dedup {

std::vector<std::string> start_process(int, char**) {
  // Bytes in and out as they are: no carriage return added before a line
  // feed, none taken away, no Ctrl-Z read as the end.
  for (FILE* stream : {stdin, stdout, stderr}) (void)::_setmode(::_fileno(stream), _O_BINARY);
  // The progress line redraws itself with the terminal's escape codes.
  const HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (::GetConsoleMode(error, &mode)) (void)::SetConsoleMode(error, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  remove_temporary_files_when_stopped();
  // The arguments as the user typed them, in any script: the narrow argv
  // holds only what the console's code page can say.
  std::vector<std::string> arguments;
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(utf8_of(wide[i]));
  ::LocalFree(wide);
  return arguments;
}

}  // namespace p21dedup
