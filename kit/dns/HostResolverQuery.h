#pragma once

#include "dns/DNSMessage.h"
#include "dns/Resolver.h"
#include "hostresolver/HostResolver.h"

#include <stop_token>
#include <string>
#include <variant>
#include <vector>

namespace vantrel::dns {

// The resolver choice stored as "macos", shown as the host resolver: the C library's resolver that
// every program on this computer asks, with this computer's configuration. It sends its own
// message, so there is no raw query or response to show, only what the answer says.
struct HostResolverQuery
{
    struct Outcome
    {
        // The answer section in the order received; never empty.
        struct Records
        {
            std::vector<DNSResourceRecord> records;
            friend bool operator==(const Records&, const Records&) = default;
        };
        // A complete sentence for the user.
        struct Error
        {
            std::string message;
            friend bool operator==(const Error&, const Error&) = default;
        };
        struct NoSuchName
        {
            friend bool operator==(const NoSuchName&, const NoSuchName&) = default;
        };
        // The name exists but has no record of the asked type.
        struct NoSuchRecord
        {
            friend bool operator==(const NoSuchRecord&, const NoSuchRecord&) = default;
        };

        std::variant<Records, Error, NoSuchName, NoSuchRecord> value;

        friend bool operator==(const Outcome&, const Outcome&) = default;
    };

    // Asks on a worker thread of its own and blocks the calling thread at most `timeout`; returns
    // promptly with an error once `stop` is requested. Never fails: every problem is an outcome.
    [[nodiscard]] static Outcome query(const DNSQuestion& question, Duration timeout, std::stop_token stop = {},
                                       const hostresolver::Configuration& configuration = {});

    // Reads the resolver's answer: NXDOMAIN is no such name, NOERROR without answers no such record,
    // any other response code or undecodable bytes an error.
    static Outcome outcome(const Result<Bytes, hostresolver::Error>& answer);
};

} // namespace vantrel::dns
