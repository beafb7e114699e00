#pragma once

#include <functional>

namespace vantrel::app {

class WindowManager;

struct LaunchHooks
{
    // Called once the first windows are open, before the event loop runs.
    std::function<void(WindowManager&)> launched;
};

// The whole application: one instance per user and data folder, start-up, the event loop.
// Returns the process's exit status.
int runApplication(int argc, char** argv, const LaunchHooks& hooks = {});

} // namespace vantrel::app
