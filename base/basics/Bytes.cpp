/*
 * Reads the system clock as fractional seconds since the Unix epoch.
 */
#include "basics/Bytes.h"

#include <chrono>

namespace vantrel {

Date Date::now()
{
    using namespace std::chrono;
    return Date{duration<double>(system_clock::now().time_since_epoch()).count()};
}

} // namespace vantrel
