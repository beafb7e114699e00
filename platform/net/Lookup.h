#pragma once

#include "net/Canceller.h"
#include "net/Deadline.h"
#include "net/NetError.h"

#include <netdb.h>
#include <sys/socket.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::net {

struct Address
{
    sockaddr_storage storage{};
    socklen_t length = 0;

    int family() const { return storage.ss_family; }
    const sockaddr* socketAddress() const { return reinterpret_cast<const sockaddr*>(&storage); }
    // Numeric text; an IPv6 address without its zone suffix.
    std::string text() const;
    // Numeric text as getnameinfo writes it (an IPv6 zone kept); "?" when it cannot be written.
    std::string scopedText() const;
};

// An IPv4 or IPv6 address literal (an IPv6 one may carry a "%zone" suffix).
bool isAddressLiteral(std::string_view host);

// getaddrinfo's signature. Tests pass a slow one; the list it returns is freed with freeaddrinfo.
using NameLookup = std::function<int(const char* host, const char* service, const addrinfo* hints, addrinfo** result)>;

struct LookupOptions
{
    bool stream = true;                  // TCP addresses, else UDP
    bool configuredFamiliesOnly = false; // AI_ADDRCONFIG
    NameLookup function;                 // getaddrinfo when empty
};

// The IPv4 and IPv6 addresses of `host` for `port`, in the resolver's order. A literal is read at
// once, on this thread. A name goes to the lookup function on a helper thread; when the deadline
// passes or stop is requested first, the wait ends and the abandoned thread frees its late answer
// itself. Errors: timeout, cancelled; failed with `lookupStatus` set when the lookup failed, or
// with neither code set when it found no address.
[[nodiscard]] NetResult<std::vector<Address>> resolve(const std::string& host, std::uint16_t port,
                                                      const LookupOptions& options, const Deadline& deadline,
                                                      const Canceller& canceller);

} // namespace vantrel::net
