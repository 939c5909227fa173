// The stop on POSIX systems: SIGINT, SIGTERM and SIGHUP are held back on
// every thread and waited for on a thread of their own, which carries out
// the stop and ends the process by the same signal.
#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <system_error>
#include <thread>

#include "platform/stop_signals.h"
#include "platform/stop_steps.h"

namespace p21dedup {
namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

[[noreturn]] void carry_out_stop(int signal_number) {
  remove_temporaries_and_say_last_words();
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
  prepare_stop();  // made before any signal can need it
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

}  // namespace p21dedup
