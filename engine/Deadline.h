#pragma once

#include <chrono>
#include <string>

namespace vantrel::engine {

// The time limit of one network operation, shared by every step of it (resolving, connecting,
// STARTTLS, the handshake, HTTP). `total` only serves messages; the remaining time may be negative.
class Deadline final
{
public:
    using Clock = std::chrono::steady_clock;

    // Ends `seconds` from now. Enforces no minimum; see forRequest.
    explicit Deadline(double seconds);
    // The deadline of one request: the larger of its time-out and 1 second.
    static Deadline forRequest(double timeoutSeconds);

    Clock::time_point end() const { return m_end; }
    double total() const { return m_total; }
    // Seconds left; negative once the deadline has passed.
    double remaining() const;
    bool hasTimeLeft() const { return remaining() > 0; }
    // `total` as whole seconds, truncated toward zero: 10.9 gives "10".
    std::string totalText() const;

private:
    Clock::time_point m_end;
    double m_total = 0;
};

} // namespace vantrel::engine
