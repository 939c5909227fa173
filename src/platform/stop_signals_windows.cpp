// The stop on Windows: Ctrl-C, Ctrl-Break and the console's closing (and
// the session's end) reach a handler that the system runs on a thread of
// its own. It removes the temporary files, says the last words and ends the
// process as Ctrl-C ends a program, with STATUS_CONTROL_C_EXIT.
#include <map>
#include <mutex>

#include "platform/stop_signals.h"
#include "platform/windows_text.h"

namespace p21dedup {
namespace {

// Never destroyed: a stop may come while the process exits.
struct StopState {
  std::mutex mutex;  // held by every StopHeld, and for good once a stop begins
  std::map<uint64_t, std::string> temporaries;
  uint64_t next_key = 0;
  std::function<void()> last_words;
};
StopState& stop_state() {
  static StopState* const state = new StopState;
  return *state;
}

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
  StopState& state = stop_state();
  // Taken and never given back: no temporary file is made or renamed
  // from now on, so what is removed here is all there is.
  state.mutex.lock();
  for (const auto& [key, path] : state.temporaries) ::DeleteFileW(wide_path(path).c_str());
  if (state.last_words) state.last_words();
  ::ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
}

}  // namespace

void remove_temporary_files_when_stopped() {
  stop_state();  // made before any stop can need it
  (void)::SetConsoleCtrlHandler(carry_out_stop, TRUE);
}

StopHeld::StopHeld() { stop_state().mutex.lock(); }
StopHeld::~StopHeld() { stop_state().mutex.unlock(); }

uint64_t remember_temporary(const std::string& path) {
  StopState& state = stop_state();
  const uint64_t key = state.next_key++;
  state.temporaries.emplace(key, path);
  return key;
}

void forget_temporary(uint64_t key) { stop_state().temporaries.erase(key); }

LastWordsOnStop::LastWordsOnStop(std::function<void()> words) {
  const StopHeld held;
  stop_state().last_words = std::move(words);
}

LastWordsOnStop::~LastWordsOnStop() {
  const StopHeld held;
  stop_state().last_words = nullptr;
}

}  // namespace p21dedup
