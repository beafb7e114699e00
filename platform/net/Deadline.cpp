#include "net/Deadline.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace vantrel::net {

Deadline::Deadline(double seconds) : m_total(seconds)
{
    const double bounded = std::isfinite(seconds) ? std::clamp(seconds, -1.0e9, 1.0e9) : 1.0e9;
    m_end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(bounded));
}

Deadline::Deadline(Clock::duration length)
    : m_end(Clock::now() + length), m_total(std::chrono::duration<double>(length).count())
{
}

double Deadline::remaining() const
{
    return std::chrono::duration<double>(m_end - Clock::now()).count();
}

std::string Deadline::totalText() const
{
    if (!std::isfinite(m_total))
        return "0";
    const double whole = std::trunc(std::clamp(m_total, -9.0e18, 9.0e18));
    return std::to_string(static_cast<std::int64_t>(whole));
}

} // namespace vantrel::net
