// What every native stop shares: the temporary files and the words to say,
// behind the lock that StopHeld takes. How the system tells of a stop is
// the backend's: stop_signals_posix.cpp, stop_signals_windows.cpp (Node has
// its own whole: stop_signals_node.cpp).
#include "platform/stop_signals.h"

#include <map>
#include <mutex>

#include "platform/console.h"
#include "platform/held_folder.h"
#include "platform/stop_steps.h"

namespace p21dedup {
namespace {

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

}  // namespace

void prepare_stop() { stop_state(); }

void remove_temporaries_and_say_last_words() {
  StopState& state = stop_state();
  state.mutex.lock();
  for (const auto& [key, temporary] : state.temporaries) (void)temporary.folder->remove(temporary.name);
  for (const auto& [key, words] : state.words) {
    for (const StopWords& said : words) write_whole(said.descriptor, said.text);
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
