#pragma once

#include <chrono>

namespace vantrel::app::termination {

// The last resort behind quitting on a termination signal: the event loop quits when it next runs,
// but a main thread busy with long work would keep the program alive until that work is done. A
// helper thread ends the process `grace` after the signal unless the main thread has begun to quit
// by then; once it has, it gets `quitting` more to save and end by itself. What the debounced saves
// wrote stays on disk either way.
//
// Starts the helper once; later calls do nothing.
void startWatchdog(std::chrono::milliseconds grace, std::chrono::milliseconds quitting);
// From the signal handler: async-signal-safe, it only writes a byte.
void signalled();
// The main thread has begun to quit.
void quitStarted();

} // namespace vantrel::app::termination
