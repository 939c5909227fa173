// For the backends of the stop (stop_signals_posix.cpp, stop_signals_windows.cpp):
// what every stop does once the system has told of it.
#ifndef P21DEDUP_STOP_STEPS_H
#define P21DEDUP_STOP_STEPS_H

namespace p21dedup {

// Makes what a stop needs, before any stop can come.
void prepare_stop();

// Takes the lock of StopHeld for good (no temporary file is made or renamed
// from then on, so what is removed is all there is), removes every
// temporary file in the folder it was made in, and says the last words.
void remove_temporaries_and_say_last_words();

}  // namespace p21dedup

#endif
