// The stop on Windows: Ctrl-C, Ctrl-Break and the console's closing (and
// the session's end) reach a handler that the system runs on a thread of
// its own. It carries out the stop and ends the process as Ctrl-C ends a
// program, with STATUS_CONTROL_C_EXIT.
#include "platform/stop_signals.h"
#include "platform/stop_steps.h"
#include "platform/windows_text.h"

namespace p21dedup {
namespace {

// A temporary file is open while it is written (with FILE_SHARE_DELETE):
// removed now, it goes when the process ends, and its handle with it.
BOOL WINAPI carry_out_stop(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      break;
    default:
      return FALSE;
  }
  remove_temporaries_and_say_last_words();
  ::ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
}

}  // namespace

void remove_temporary_files_when_stopped() {
  prepare_stop();  // made before any stop can need it
  (void)::SetConsoleCtrlHandler(carry_out_stop, TRUE);
}

}  // namespace p21dedup
