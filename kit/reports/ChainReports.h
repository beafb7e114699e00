#pragma once

// The report of one certificate chain as the Chain tool built it. Pure functions; they never fail.

#include "certificates/CertificateInfo.h"
#include "reports/ReportDocument.h"

#include <optional>
#include <string>
#include <vector>

namespace vantrel::reports {

// How far a chain is.
enum class ChainStageKind {
    needLeaf, // nothing in the chain yet
    needIssuer, // the stage's name is the missing issuer of the top
    completeWithRoot, // the top is self-signed
    completeViaSystem, // the stage's name is the system root that completes the chain
    completeWithDroppedRoot, // the stage's name is the dropped root, which the system may trust
};

// What the chain report shows.
struct ChainReportInput
{
    struct Step
    {
        certificates::CertificateInfo certificate;
        // "system trusted root", "cross-signed root", or empty.
        std::string trustStore;
    };
    struct Verdict
    {
        std::string message;
        bool isTrusted = false;
    };
    struct Key
    {
        std::string summary;
        bool matchesLeaf = false;
    };

    // From the server certificate upwards.
    std::vector<Step> steps;
    ChainStageKind stage = ChainStageKind::needLeaf;
    std::string stageName;
    bool rootInSystemStore = false;
    bool includeRoot = false;
    std::optional<Verdict> system;
    // How the chain's certificates relate to the system's roots, one line each.
    std::vector<std::string> rootLines;
    std::optional<Key> key;
    // The steps' PEM, then the root's when it is included.
    std::string pem;
};

// The issuer's common name, else its one-line name.
std::string chainIssuerName(const certificates::CertificateInfo& certificate);

namespace TextReport {

// Validity is judged at `now`, with 30 days as the expiring-soon threshold.
ReportDocument document(const ChainReportInput& chain, Date now);
std::string render(const ChainReportInput& chain, Date now);

} // namespace TextReport

} // namespace vantrel::reports
