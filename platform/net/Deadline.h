#pragma once

#include <chrono>
#include <string>

namespace vantrel::net {

// The time limit of one network operation, shared by every step of it (lookup, connect, TLS,
// reads and writes). `total` only serves messages; the remaining time may be negative.
class Deadline final
{
public:
    using Clock = std::chrono::steady_clock;

    // Ends `seconds` from now; NaN and infinities count as "very far".
    explicit Deadline(double seconds);
    explicit Deadline(Clock::duration length);

    Clock::time_point end() const { return m_end; }
    double total() const { return m_total; }
    // Seconds left; negative once the deadline has passed.
    double remaining() const;
    bool hasTimeLeft() const { return Clock::now() < m_end; }
    bool passed() const { return !hasTimeLeft(); }
    // `total` as whole seconds, truncated toward zero: 10.9 gives "10".
    std::string totalText() const;

private:
    Clock::time_point m_end;
    double m_total = 0;
};

} // namespace vantrel::net
