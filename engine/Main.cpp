#include "engine/Engine.h"
#include "engine/EngineBuild.h"
#include "engine/Providers.h"

#include <csignal>
#include <cstdlib>
#include <string>

#include <unistd.h>

// The engine process: its session socket is descriptor 3, handed over by the application.
int main()
{
    using namespace vantrel;
    std::signal(SIGPIPE, SIG_IGN);

    const std::string service(protocol::serviceBundleIdentifier(engine::builtKind));
    auto listener = xpc::Listener::open(3);
    if (!listener.ok()) {
        const std::string line = "engine: cannot start XPC listener for " + service + ": " + listener.error() + "\n";
        [[maybe_unused]] auto written = ::write(STDERR_FILENO, line.data(), line.size());
        return 1;
    }
    engine::loadProviders();
    engine::Engine engine(**listener);
    engine.serve();
    // The session is over: a request still running has no one left to answer.
    std::_Exit(0);
}
