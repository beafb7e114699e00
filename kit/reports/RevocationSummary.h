#pragma once

// One line of text and a severity over the revocation answers of one certificate or of a chain.

#include "protocol/Revocation.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vantrel::reports {

struct RevocationSummary
{
    // Over a chain, bad outranks warning, which outranks good.
    enum class Severity { good, warning, bad };

    // One certificate of a chain, leaf first.
    struct Link
    {
        std::string name; // the display name; prefixes the text of every link but the first
        std::optional<protocol::RevocationResult> result;
        std::optional<std::string> problem; // why there is no result; ignored when there is one

        friend bool operator==(const Link&, const Link&) = default;
    };

    // What revoked a certificate, when one of its answers says so.
    struct RevokedSource
    {
        std::optional<Date> revokedAt;
        std::optional<std::string> reason;
        std::string source; // "OCSP" or "CRL"

        friend bool operator==(const RevokedSource&, const RevokedSource&) = default;
    };

    using DateText = std::function<std::string(Date)>;

    std::string text;
    Severity severity = Severity::warning;

    RevocationSummary(std::string text, Severity severity);
    // Answers that are not current at `now` are judged stale.
    RevocationSummary(const protocol::RevocationResult& result, const DateText& date, Date now);
    RevocationSummary(const std::vector<Link>& chain, const DateText& date, Date now);

    // A revoked answer, the first with a verified signature, else the first; OCSP before CRL.
    static std::optional<RevokedSource> revokedSource(const protocol::RevocationResult& result);
    // The text with its first letter lowered, unless it opens with two capitals ("OCSP: …").
    static std::string lowercasedLead(const std::string& text);

    friend bool operator==(const RevocationSummary&, const RevocationSummary&) = default;
};

} // namespace vantrel::reports
