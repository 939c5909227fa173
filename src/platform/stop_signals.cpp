#include "platform/stop_signals.h"

#if !defined(__EMSCRIPTEN__)  // Node has its own: stop_signals_node.cpp

#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/console.h"
#include "platform/held_folder.h"

namespace p21dedup {
namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Never destroyed: a signal may come while the process exits, after the
// destructors of statics have begun.
struct StopState {
  std::mutex mutex;  // held by every StopHeld, and for good once a stop begins
  struct Temporary {
    std::shared_ptr<const HeldFolder> folder;
    std::string name;
  };
  std::map<uint64_t, Temporary> temporaries;
  uint64_t next_key = 0;
  std::map<uint64_t, std::vector<StopWords>> words;
};
StopState& stop_state() {
  static StopState* const state = new StopState;
  return *state;
}

[[noreturn]] void carry_out_stop(int signal_number) {
  StopState& state = stop_state();
  // Taken and never given back: no temporary file is made or renamed
  // from now on, so what is removed here is all there is.
  state.mutex.lock();
  for (const auto& [key, temporary] : state.temporaries) (void)temporary.folder->remove(temporary.name);
  for (const auto& [key, words] : state.words) {
    for (const StopWords& said : words) write_whole(said.descriptor, said.text);
  }
  ::signal(signal_number, SIG_DFL);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, signal_number);
  pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  ::raise(signal_number);
  ::_exit(128 + signal_number);  // not reached: the signal ends the process
}

}  // namespace

void remove_temporary_files_when_stopped() {
  sigset_t waited;
  sigemptyset(&waited);
  bool any = false;
  for (const int s : kStopSignals) {
    struct sigaction current;
    if (::sigaction(s, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
    sigaddset(&waited, s);
    any = true;
  }
  if (!any) return;
  stop_state();  // made before any signal can need it
  pthread_sigmask(SIG_BLOCK, &waited, nullptr);
  try {
    std::thread([waited] {
      int signal_number = 0;
      while (sigwait(&waited, &signal_number) != 0) {
      }
      carry_out_stop(signal_number);
    }).detach();
  } catch (const std::system_error&) {
    // No thread to wait with (a build without threads): a stop then ends
    // the run as it would end any program.
    pthread_sigmask(SIG_UNBLOCK, &waited, nullptr);
  }
}

StopHeld::StopHeld() { stop_state().mutex.lock(); }
StopHeld::~StopHeld() { stop_state().mutex.unlock(); }

uint64_t remember_temporary(std::shared_ptr<const HeldFolder> folder, const std::string& name) {
  StopState& state = stop_state();
  const uint64_t key = state.next_key++;
  state.temporaries.emplace(key, StopState::Temporary{std::move(folder), name});
  return key;
}

void forget_temporary(uint64_t key) { stop_state().temporaries.erase(key); }

void say_when_stopped(uint64_t key, std::vector<StopWords> words) {
  stop_state().words.insert_or_assign(key, std::move(words));
}

void unsay_when_stopped(uint64_t key) { stop_state().words.erase(key); }

}  // namespace p21dedup

#endif
