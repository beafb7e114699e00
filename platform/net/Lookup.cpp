#include "net/Lookup.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace vantrel::net {

namespace {

// Shared by the waiting caller and the lookup thread, which may outlive the wait.
struct Pending
{
    std::mutex mutex;
    int eventFd = -1;
    int status = 0;
    int savedErrno = 0;
    std::vector<Address> addresses;

    ~Pending()
    {
        if (eventFd >= 0)
            close(eventFd);
    }
};

std::vector<Address> collect(const addrinfo* list)
{
    std::vector<Address> addresses;
    for (const addrinfo* entry = list; entry; entry = entry->ai_next) {
        if (entry->ai_family != AF_INET && entry->ai_family != AF_INET6)
            continue;
        if (entry->ai_addrlen > sizeof(sockaddr_storage))
            continue;
        Address address;
        std::memcpy(&address.storage, entry->ai_addr, entry->ai_addrlen);
        address.length = entry->ai_addrlen;
        addresses.push_back(address);
    }
    return addresses;
}

NetError lookupError(int status, int savedErrno)
{
    NetError error;
    if (status == EAI_SYSTEM) {
        error = NetError::system(savedErrno, "getaddrinfo");
    } else {
        std::string text = gai_strerror(status);
        error = NetError{NetError::Kind::failed, text + ".", "getaddrinfo (" + std::to_string(status) + "): " + text};
    }
    error.lookupStatus = status;
    return error;
}

NetError noAddressError()
{
    return NetError{NetError::Kind::failed, "The host name has no IPv4 or IPv6 address.", ""};
}

} // namespace

std::string Address::text() const
{
    char buffer[INET6_ADDRSTRLEN] = {};
    if (family() == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&storage);
        inet_ntop(AF_INET, &v4->sin_addr, buffer, sizeof buffer);
    } else if (family() == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&storage);
        inet_ntop(AF_INET6, &v6->sin6_addr, buffer, sizeof buffer);
    }
    return buffer;
}

std::string Address::scopedText() const
{
    char host[NI_MAXHOST] = {};
    if (getnameinfo(socketAddress(), length, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0)
        return "?";
    return host;
}

bool isAddressLiteral(std::string_view host)
{
    std::string text(host);
    in_addr v4;
    if (inet_pton(AF_INET, text.c_str(), &v4) == 1)
        return true;
    if (auto percent = text.find('%'); percent != std::string::npos)
        text.resize(percent);
    in6_addr v6;
    return inet_pton(AF_INET6, text.c_str(), &v6) == 1;
}

NetResult<std::vector<Address>> resolve(const std::string& host, std::uint16_t port, const LookupOptions& options,
                                        const Deadline& deadline, const Canceller& canceller)
{
    if (canceller.isCancelled())
        return Failure{NetError::cancelled()};
    const std::string service = std::to_string(port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = options.stream ? SOCK_STREAM : SOCK_DGRAM;
    hints.ai_protocol = options.stream ? IPPROTO_TCP : IPPROTO_UDP;
    hints.ai_flags = AI_NUMERICSERV;

    if (isAddressLiteral(host)) {
        hints.ai_flags |= AI_NUMERICHOST;
        addrinfo* list = nullptr;
        const int status = getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
        if (status != 0)
            return Failure{lookupError(status, errno)};
        auto addresses = collect(list);
        freeaddrinfo(list);
        if (addresses.empty())
            return Failure{noAddressError()};
        return addresses;
    }

    auto pending = std::make_shared<Pending>();
    pending->eventFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (pending->eventFd < 0)
        return Failure{NetError::system(errno, "eventfd")};
    if (options.configuredFamiliesOnly)
        hints.ai_flags |= AI_ADDRCONFIG;
    NameLookup lookup = options.function ? options.function : NameLookup(::getaddrinfo);
    try {
        std::thread([pending, lookup, host, service, hints] {
            addrinfo* list = nullptr;
            const int status = lookup(host.c_str(), service.c_str(), &hints, &list);
            const int savedErrno = errno;
            {
                std::lock_guard guard(pending->mutex);
                pending->status = status;
                pending->savedErrno = savedErrno;
                if (status == 0)
                    pending->addresses = collect(list);
            }
            if (list)
                freeaddrinfo(list);
            std::uint64_t one = 1;
            (void)!write(pending->eventFd, &one, sizeof one);
        }).detach();
    } catch (const std::system_error& error) {
        return Failure{NetError::system(error.code().value(), "thread")};
    }

    if (auto waited = canceller.wait(pending->eventFd, readEvents, deadline); !waited.ok())
        return Failure{waited.error()};
    std::lock_guard guard(pending->mutex);
    if (pending->status != 0)
        return Failure{lookupError(pending->status, pending->savedErrno)};
    if (pending->addresses.empty())
        return Failure{noAddressError()};
    return std::move(pending->addresses);
}

} // namespace vantrel::net
