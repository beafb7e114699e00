#pragma once

#include "xpc/Frame.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace vantrel::xpc {

// The engine's end of its session: a connected stream socket handed over as a file descriptor
// (3 when the application starts the engine). Frames are read on the thread that calls run();
// replies may be written from any thread.
class Listener final
{
public:
    enum class End {
        closed,        // the application closed its end
        protocolError, // a frame was malformed or too large
        readError,
    };

    // Fails, with the system's error text, when fd is not an open stream socket.
    [[nodiscard]] static Result<std::unique_ptr<Listener>, std::string> open(int fd);
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    // Hands every frame to handler, in arrival order, until the session ends.
    End run(const std::function<void(Frame)>& handler);

    // Writes one reply frame under the write lock. Fails only when the payload is too large for a
    // frame; a write to a session that has ended is dropped (the reader sees the end).
    [[nodiscard]] Result<bool, FrameError> reply(std::uint64_t id, std::string_view payload);

private:
    explicit Listener(int fd) : m_fd(fd) {}

    int m_fd;
    std::mutex m_writeLock;
};

} // namespace vantrel::xpc
