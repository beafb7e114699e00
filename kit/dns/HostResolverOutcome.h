#pragma once

#include "dns/DNSMessage.h"
#include "hostresolver/HostResolver.h"

#include <string>
#include <variant>
#include <vector>

namespace vantrel::dns {

// How one question fared through the host resolver, the C library's resolver that every program
// on this computer asks (the resolver choice stored as "macos").
struct HostResolverOutcome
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

    // Reads the resolver's answer: NXDOMAIN is no such name, NOERROR without answers no such record,
    // any other response code or undecodable bytes an error.
    static HostResolverOutcome fromAnswer(const Result<Bytes, hostresolver::Error>& answer);

    friend bool operator==(const HostResolverOutcome&, const HostResolverOutcome&) = default;
};

} // namespace vantrel::dns
