#pragma once

#include <chrono>
#include <functional>

namespace vantrel::app::termination {

// The last resort behind quitting on a termination signal: the event loop quits when it next runs,
// but a main thread busy with long work would keep the program alive until that work is done. A
// helper thread ends the process `grace` after the signal unless the main thread has begun to quit
// by then; once it has, it gets `quitting` more to save and end by itself. Before it ends the process,
// the helper runs the last words: they write what was kept ready for a busy main thread (the session
// as of the last change, the settings waiting to be written).
//
// Starts the helper once; later calls do nothing.
void startWatchdog(std::chrono::milliseconds grace, std::chrono::milliseconds quitting);
// From the signal handler: async-signal-safe, it only writes a byte.
void signalled();
// The main thread has begun to quit.
void quitStarted();
// Replaces the last words; they run on the helper thread, so they must not need the main thread.
void setLastWords(std::function<void()> work);

// For tests of a busy main thread: says "vantrel: busy" on standard error, then keeps the calling
// thread busy until the process ends.
[[noreturn]] void stayBusy();

} // namespace vantrel::app::termination
