// The stop of the Node command line (web/package/bin/p21dedup.js): the tool
// runs in a worker thread, and Node tells only the main thread of a signal.
// So each step that a stop must see whole is told to the main thread as it
// happens: StopHeld takes a lock that the main thread shares (Atomics on a
// SharedArrayBuffer), and the temporary files and the words to say go to it
// as messages, before the lock is given back. On a signal the main thread
// takes the lock for good, reads what was told, removes the files, says the
// words and ends by the signal. The library's own module (the page, the
// package's shrink()) has no such channel: there every call does nothing.
#include <emscripten/emscripten.h>

#include "platform/held_folder.h"
#include "platform/stop_signals.h"

namespace p21dedup {
namespace {

// clang-format off: JavaScript
EM_JS(void, node_stop_hold, (), {
  if (Module.p21dedupStop) Module.p21dedupStop.hold();
});
EM_JS(void, node_stop_release, (), {
  if (Module.p21dedupStop) Module.p21dedupStop.release();
});
// A temporary file's path as the module's file system hands it to Node.
EM_JS(void, node_stop_made, (double key, const char* path), {
  if (Module.p21dedupStop) Module.p21dedupStop.tell('made', key, UTF8ToString(path));
});
// What is said, as bytes.
EM_JS(void, node_stop_say, (double key, int descriptor, const char* text, size_t size), {
  if (Module.p21dedupStop) Module.p21dedupStop.tell('say', key, descriptor, HEAPU8.slice(text, text + size));
});
EM_JS(void, node_stop_forget, (const char* what, double key), {
  if (Module.p21dedupStop) Module.p21dedupStop.tell(UTF8ToString(what), key);
});
// clang-format on

uint64_t next_key = 0;  // the module has one thread

// Keys pass as doubles: exact below 2^53, and the largest key stays the
// largest.
double as_number(uint64_t key) { return static_cast<double>(key); }

}  // namespace

void remove_temporary_files_when_stopped() {}

StopHeld::StopHeld() { node_stop_hold(); }
StopHeld::~StopHeld() { node_stop_release(); }

// Node removes it by path: its folders are not held (held_folder_node.cpp).
uint64_t remember_temporary(std::shared_ptr<const HeldFolder> folder, const std::string& name) {
  const uint64_t key = next_key++;
  node_stop_made(as_number(key), (folder->path() + "/" + name).c_str());
  return key;
}

void forget_temporary(uint64_t key) { node_stop_forget("gone", as_number(key)); }

void say_when_stopped(uint64_t key, std::vector<StopWords> words) {
  node_stop_forget("unsay", as_number(key));
  for (const StopWords& said : words)
    node_stop_say(as_number(key), said.descriptor, said.text.data(), said.text.size());
}

void unsay_when_stopped(uint64_t key) { node_stop_forget("unsay", as_number(key)); }

}  // namespace p21dedup
