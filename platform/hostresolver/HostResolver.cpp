#include "hostresolver/HostResolver.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include <arpa/inet.h>
#include <arpa/nameser.h>
#include <netdb.h>
#include <netinet/in.h>
#include <resolv.h>

namespace vantrel::hostresolver {

namespace {

using Outcome = Result<Bytes, Error>;

Failure<Error> failure(ErrorKind kind, std::string message)
{
    return Failure{Error{kind, std::move(message)}};
}

Failure<Error> cancelled()
{
    return failure(ErrorKind::cancelled, "The query was cancelled.");
}

Failure<Error> timedOut()
{
    return failure(ErrorKind::timeout, "No answer from the host resolver within the timeout.");
}

// What a query's caller and its worker share. The first outcome stored is the query's; later ones
// are dropped, so the query finishes exactly once whoever gets there first.
struct Shared
{
    std::mutex mutex;
    std::condition_variable_any finished;
    std::optional<Outcome> outcome;

    // Whether this outcome is the one that counts.
    bool finish(Outcome value)
    {
        {
            std::lock_guard lock(mutex);
            if (outcome)
                return false;
            outcome.emplace(std::move(value));
        }
        finished.notify_all();
        return true;
    }
};

// Skips one possibly compressed name; whether it fitted.
bool skipName(std::span<const std::uint8_t> bytes, std::size_t& offset)
{
    while (offset < bytes.size()) {
        const std::uint8_t length = bytes[offset];
        if (length == 0) {
            offset += 1;
            return true;
        }
        if ((length & 0xC0) == 0xC0) {
            if (bytes.size() - offset < 2)
                return false;
            offset += 2;
            return true;
        }
        if ((length & 0xC0) != 0)
            return false;
        if (bytes.size() - offset - 1 < length)
            return false;
        offset += 1 + length;
    }
    return false;
}

std::uint16_t readU16(std::span<const std::uint8_t> bytes, std::size_t offset)
{
    return static_cast<std::uint16_t>(bytes[offset] << 8 | bytes[offset + 1]);
}

class ResolverState final
{
public:
    ResolverState() { std::memset(&m_state, 0, sizeof m_state); }
    ~ResolverState()
    {
        if (m_open)
            res_nclose(&m_state);
    }
    ResolverState(const ResolverState&) = delete;
    ResolverState& operator=(const ResolverState&) = delete;

    bool open()
    {
        m_open = res_ninit(&m_state) == 0;
        return m_open;
    }
    res_state get() { return &m_state; }

private:
    struct __res_state m_state;
    bool m_open = false;
};

std::string describeHErrno(int code)
{
    switch (code) {
    case HOST_NOT_FOUND:
        return "the name does not exist";
    case TRY_AGAIN:
        return "no server answered";
    case NO_RECOVERY:
        return "the server could not handle the query";
    case NO_DATA:
        return "the name has no record of this type";
    default:
        return "resolver error " + std::to_string(code);
    }
}

// The blocking part, on the worker thread: one res_nquery with a state of its own.
Outcome ask(const Question& question, Deadline deadline, const Configuration& configuration)
{
    ResolverState resolver;
    if (!resolver.open())
        return failure(ErrorKind::refused, "The host resolver refused the query (its configuration could not be read).");
    res_state state = resolver.get();

    if (!configuration.servers.empty()) {
        const std::size_t count = std::min<std::size_t>(configuration.servers.size(), MAXNS);
        for (std::size_t i = 0; i < count; ++i) {
            const Server& server = configuration.servers[i];
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(server.port);
            if (inet_pton(AF_INET, server.address.c_str(), &address.sin_addr) != 1)
                return failure(ErrorKind::refused,
                               "The host resolver refused the query (" + server.address + " is not an IPv4 address).");
            state->nsaddr_list[i] = address;
        }
        state->nscount = static_cast<int>(count);
    }

    // One try per server, each given what is left of the deadline in whole seconds (at least one,
    // as the C library counts), so the worker ends soon after its caller gave up.
    const auto left = std::chrono::ceil<std::chrono::seconds>(deadline - std::chrono::steady_clock::now()).count();
    state->retrans = static_cast<int>(std::clamp<long long>(left, 1, 30));
    state->retry = 1;

    Bytes buffer(4096);
    for (;;) {
        std::fill(buffer.begin(), buffer.end(), 0);
        const int length = res_nquery(state, question.name.c_str(), question.dnsClass, question.type, buffer.data(),
                                      static_cast<int>(buffer.size()));
        if (length >= 0) {
            // A longer answer than the buffer was cut to fit; ask again with room for all of it.
            if (static_cast<std::size_t>(length) > buffer.size() && buffer.size() < 65535) {
                buffer.resize(std::min(static_cast<std::size_t>(length), std::size_t{65535}));
                continue;
            }
            buffer.resize(std::min(static_cast<std::size_t>(length), buffer.size()));
            return buffer;
        }
        const int code = state->res_h_errno;
        // On NXDOMAIN, NODATA and other response codes res_nquery fails but leaves the response it
        // accepted in the buffer, without saying how long it is.
        if (code == HOST_NOT_FOUND || code == NO_DATA || code == NO_RECOVERY) {
            const std::size_t size = messageLength(buffer);
            const bool isResponse = size > 0 && (buffer[2] & 0x80) != 0;
            if (isResponse) {
                buffer.resize(size);
                return buffer;
            }
        }
        if (code == TRY_AGAIN)
            return failure(ErrorKind::noAnswer, "The host resolver gave up: no answer.");
        if (code == NO_RECOVERY)
            return failure(ErrorKind::refused, "The host resolver refused the query (" + describeHErrno(code) + ").");
        return failure(ErrorKind::failed, "The host resolver reported an error: " + describeHErrno(code) + ".");
    }
}

} // namespace

std::size_t messageLength(std::span<const std::uint8_t> bytes)
{
    constexpr std::size_t headerSize = 12;
    if (bytes.size() < headerSize)
        return 0;
    std::size_t offset = headerSize;
    const std::uint16_t questions = readU16(bytes, 4);
    for (std::uint16_t i = 0; i < questions; ++i) {
        if (!skipName(bytes, offset) || bytes.size() - offset < 4)
            return 0;
        offset += 4;
    }
    const unsigned records = unsigned{readU16(bytes, 6)} + readU16(bytes, 8) + readU16(bytes, 10);
    for (unsigned i = 0; i < records; ++i) {
        if (!skipName(bytes, offset) || bytes.size() - offset < 10)
            return 0;
        const std::uint16_t dataLength = readU16(bytes, offset + 8);
        offset += 10;
        if (bytes.size() - offset < dataLength)
            return 0;
        offset += dataLength;
    }
    return offset;
}

Result<Bytes, Error> query(const Question& question, Deadline deadline, std::stop_token stop,
                           const Configuration& configuration)
{
    if (stop.stop_requested())
        return cancelled();
    if (std::chrono::steady_clock::now() >= deadline)
        return timedOut();

    auto shared = std::make_shared<Shared>();
    // The worker keeps the shared record alive; it may outlive this call.
    try {
        std::thread([shared, question, deadline, configuration] {
            Outcome outcome = ask(question, deadline, configuration);
            // The C library's own time-out ends just after the deadline; when the caller wakes late
            // it may find this outcome first, and it must read as the time-out it is.
            if (!outcome.ok() && outcome.error().kind == ErrorKind::noAnswer
                && std::chrono::steady_clock::now() >= deadline)
                outcome = timedOut();
            shared->finish(std::move(outcome));
        }).detach();
    } catch (const std::system_error& error) {
        return failure(ErrorKind::failed, std::string("The host resolver could not start: ") + error.what() + ".");
    }

    std::unique_lock lock(shared->mutex);
    const bool answered = shared->finished.wait_until(lock, stop, deadline, [&] { return shared->outcome.has_value(); });
    if (answered)
        return std::move(*shared->outcome);
    lock.unlock();
    // The caller's outcome is stored too, so an answer arriving now is dropped.
    Outcome outcome = stop.stop_requested() ? Outcome(cancelled()) : Outcome(timedOut());
    if (!shared->finish(outcome)) {
        lock.lock();
        return std::move(*shared->outcome);
    }
    return outcome;
}

} // namespace vantrel::hostresolver
