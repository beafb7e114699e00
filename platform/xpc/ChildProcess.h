#pragma once

#include "basics/Result.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace vantrel::xpc {

// The folder of the running executable (from /proc/self/exe); empty when it cannot be read.
std::filesystem::path executableDirectory();

struct SpawnedChild
{
    pid_t pid = -1;
    int socket = -1; // our end of the session socketpair, close-on-exec
};

// Starts program (an absolute path, never looked up through PATH) with one end of a fresh
// socketpair(AF_UNIX, SOCK_STREAM) as its descriptor 3. The child keeps standard input, output and
// error and no other descriptor of ours. The error is the system's text.
[[nodiscard]] Result<SpawnedChild, std::string> spawnWithSession(const std::filesystem::path& program,
                                                                 const std::vector<std::string>& arguments = {});

// Ends a child: SIGTERM, SIGKILL when it has not exited after grace, then reaps it. Returns the
// wait status.
int endChild(pid_t pid, std::chrono::milliseconds grace);

// Waits up to timeout for a child to exit and reaps it; the wait status, or nothing on time-out.
std::optional<int> waitForExit(pid_t pid, std::chrono::milliseconds timeout);

} // namespace vantrel::xpc
