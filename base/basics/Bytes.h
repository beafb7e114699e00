#pragma once

#include <cstdint>
#include <vector>

namespace vantrel {

using Bytes = std::vector<std::uint8_t>;

// A point in time as seconds since 1970-01-01T00:00:00Z (may be fractional and negative).
struct Date
{
    double secondsSince1970 = 0;

    static Date now();
    friend auto operator<=>(const Date&, const Date&) = default;
};

} // namespace vantrel
