#pragma once

#include "coding/Coding.h"
#include "protocol/EngineKind.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel::dns {

// The one failure value of all DNS work: a kind callers branch on, a sentence for the user and an
// optional technical detail (typically the platform error as text).
struct DNSFailure
{
    enum class Kind {
        timeout,
        network,
        malformed,
        idMismatch,
        questionMismatch,
        cancelled,
        noResolver,
        unsupportedTransport,
        invalidName,
        unexpectedAnswer,
    };

    Kind kind = Kind::network;
    std::string message;
    std::optional<std::string> detail;

    // The error text is the message itself.
    const std::string& errorDescription() const { return message; }

    // A fault found while decoding a received message: kind malformed, no detail, and the message
    // "The answer is not a valid DNS message: " followed by the check that failed.
    static DNSFailure malformed(std::string_view check);
    // A query stopped by its caller: "The query was cancelled."
    static DNSFailure cancelledQuery();

    // As the engine's failure record, for views that show both alike: code cancelled for a cancelled
    // query and network for every other kind; the detail, when present, as the one library error.
    protocol::EngineFailure engineFailure() const;

    friend bool operator==(const DNSFailure&, const DNSFailure&) = default;
};

std::string_view rawValue(DNSFailure::Kind kind);
std::optional<DNSFailure::Kind> fromRawValue(std::string_view text, coding::Tag<DNSFailure::Kind>);

constexpr auto codingFields(coding::Tag<DNSFailure>)
{
    return coding::fields(coding::field("kind", &DNSFailure::kind),
                          coding::field("message", &DNSFailure::message),
                          coding::field("detail", &DNSFailure::detail));
}

std::size_t hashValue(const DNSFailure& failure);

template <class T>
using DNSResult = Result<T, DNSFailure>;

} // namespace vantrel::dns

template <>
struct std::hash<vantrel::dns::DNSFailure>
{
    std::size_t operator()(const vantrel::dns::DNSFailure& v) const { return vantrel::dns::hashValue(v); }
};
