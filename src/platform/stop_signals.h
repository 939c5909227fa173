// A run stopped by SIGINT, SIGTERM or SIGHUP removes the temporary files it
// has made, says its last words, and ends by the same signal.
//
// The stop is carried out on a thread of its own that waits for the
// signals (they are held back on every other thread), so it may take locks:
// a temporary file comes into being and is remembered, or is renamed into
// place and forgotten, while a StopHeld is alive, and the stop waits for
// that step to end. After a stop has begun no such step begins again, so no
// new file is left behind and no rename is cut off halfway.
//
// Under Node (the WebAssembly command line) the same calls reach the
// command's main thread, which waits for the signals while the tool runs
// in a worker thread: stop_signals_node.cpp.
#ifndef P21DEDUP_STOP_SIGNALS_H
#define P21DEDUP_STOP_SIGNALS_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace p21dedup {

// Starts the thread that carries out a stop. Call it before any other
// thread is started: the threads started later inherit the held signals.
// A signal the caller chose to ignore (nohup) stays ignored.
void remove_temporary_files_when_stopped();

// While one is alive on any thread, a stop waits. Not to be nested.
class StopHeld {
 public:
  StopHeld();
  ~StopHeld();
  StopHeld(const StopHeld&) = delete;
  StopHeld& operator=(const StopHeld&) = delete;
};

class HeldFolder;

// The temporary files that a stop removes, each by its name in the folder
// it was made in (held until it is forgotten), wherever that folder's path
// leads by then; both calls with a StopHeld alive. remember_temporary
// returns the key that forget_temporary takes.
uint64_t remember_temporary(std::shared_ptr<const HeldFolder> folder, const std::string& name);
void forget_temporary(uint64_t key);

// What a stop says once the temporary files are gone, before the process
// ends: the words kept under each key, in the order of the keys (the
// in-place report's lines of the files done or replaced and not yet told).
// Both calls with a StopHeld alive; a key said again replaces its words.
struct StopWords {
  int descriptor;  // standard output or standard error
  std::string text;
};
void say_when_stopped(uint64_t key, std::vector<StopWords> words);
void unsay_when_stopped(uint64_t key);

}  // namespace p21dedup

#endif
