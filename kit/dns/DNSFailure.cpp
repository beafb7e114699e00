/*
 * Builds failures with fixed wording and converts a failure to the engine's record, to raw-value
 * text and to a hash. One table pairs kinds with their texts; the raw-value conversions are
 * generated from it, and hashValue uses them in turn.
 */
#include "dns/DNSFailure.h"

#include "dns/HashCombine.h"

#include <array>

namespace vantrel::dns {

namespace {

// The size is written out, so a new kind needs a row and a higher number; an eleventh row alone
// does not compile.
constexpr std::array<coding::CaseName<DNSFailure::Kind>, 10> kindNames = {{
    {DNSFailure::Kind::network, "network"},
    {DNSFailure::Kind::timeout, "timeout"},
    {DNSFailure::Kind::malformed, "malformed"},
    {DNSFailure::Kind::idMismatch, "idMismatch"},
    {DNSFailure::Kind::questionMismatch, "questionMismatch"},
    {DNSFailure::Kind::cancelled, "cancelled"},
    {DNSFailure::Kind::noResolver, "noResolver"},
    {DNSFailure::Kind::unsupportedTransport, "unsupportedTransport"},
    {DNSFailure::Kind::invalidName, "invalidName"},
    {DNSFailure::Kind::unexpectedAnswer, "unexpectedAnswer"},
}};

} // namespace

DNSFailure DNSFailure::malformed(std::string_view check)
{
    return {Kind::malformed, "The answer is not a valid DNS message: " + std::string(check), std::nullopt};
}

DNSFailure DNSFailure::cancelledQuery()
{
    return {Kind::cancelled, "The query was cancelled.", std::nullopt};
}

protocol::EngineFailure DNSFailure::engineFailure() const
{
    // Stays empty when there is no detail.
    std::vector<std::string> libraryErrors;
    if (detail)
        libraryErrors.push_back(*detail);
    auto code = kind == Kind::cancelled ? protocol::EngineFailure::Code::cancelled
                                        : protocol::EngineFailure::Code::network;
    return protocol::EngineFailure(code, message, std::move(libraryErrors));
}

VANTREL_RAW_VALUES_BY_TABLE(DNSFailure::Kind, kindNames)

std::size_t hashValue(const DNSFailure& failure)
{
    std::size_t seed = 0;
    detail::hashCombine(seed, std::hash<std::string_view>{}(rawValue(failure.kind)));
    detail::hashCombine(seed, std::hash<std::string>{}(failure.message));
    // Presence is mixed in before the text, so a missing detail and an empty one feed the hash
    // differently, just as they compare unequal.
    detail::hashCombine(seed, failure.detail.has_value());
    if (failure.detail)
        detail::hashCombine(seed, std::hash<std::string>{}(*failure.detail));
    return seed;
}

} // namespace vantrel::dns
