#include "net/NetError.h"

#include <cerrno>
#include <cstring>

namespace vantrel::net {

namespace {

std::string errnoName(int code)
{
    const char* name = strerrorname_np(code);
    return name ? name : "errno " + std::to_string(code);
}

std::string errnoText(int code)
{
    char buffer[256];
    return strerror_r(code, buffer, sizeof buffer);
}

} // namespace

NetError NetError::timeout()
{
    return NetError{Kind::timeout, "The operation timed out.", ""};
}

NetError NetError::cancelled()
{
    return NetError{Kind::cancelled, "The operation was cancelled.", ""};
}

NetError NetError::system(int code, std::string_view operation)
{
    const bool noRoute = code == ENETUNREACH || code == EHOSTUNREACH || code == ENETDOWN;
    NetError error{noRoute ? Kind::noRoute : Kind::failed, errnoText(code) + ".",
                   std::string(operation) + ": " + errnoName(code) + " (" + std::to_string(code) + "): "
                       + errnoText(code)};
    error.systemError = code;
    return error;
}

} // namespace vantrel::net
