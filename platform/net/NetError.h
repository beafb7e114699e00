#pragma once

#include "basics/Result.h"

#include <string>
#include <string_view>
#include <variant>

namespace vantrel::net {

using Done = std::monostate;

struct NetError
{
    enum class Kind {
        cancelled, // the stop token was triggered
        timeout,   // the deadline passed
        noRoute,   // no usable path to the server (unreachable network or host)
        failed,    // anything else: refused, reset, name not found, TLS refused ...
    };

    Kind kind = Kind::failed;
    std::string description; // one sentence, from the platform's text
    std::string detail;      // the full technical text
    int systemError = 0;     // the errno behind the error, 0 when none
    int lookupStatus = 0;    // getaddrinfo's status when the lookup failed, 0 otherwise

    static NetError timeout();
    static NetError cancelled();
    // From an errno value; ENETUNREACH, EHOSTUNREACH and ENETDOWN are `noRoute`.
    static NetError system(int code, std::string_view operation);
};

template <class T>
using NetResult = Result<T, NetError>;

} // namespace vantrel::net
