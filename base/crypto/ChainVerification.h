#pragma once

#include "crypto/Handles.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vantrel::crypto {

struct VerifyOptions
{
    // The TLS server purpose and trust settings.
    bool sslServer = false;
    // A host name or an IP address (in text) the leaf must be valid for; empty checks none.
    // Partial wildcards ("www*.example") never match.
    std::string host;
    // Seconds since 1970 at which validity is checked; now when absent.
    std::optional<std::int64_t> time;
    // A certificate in the store is an anchor even when it is not self-signed.
    bool partialChain = false;
};

// Why a verification could not be run at all: no context (out of memory), the context refused the
// certificates or the options, or the host name was refused.
enum class VerifySetupFailure { noContext, contextInit, hostName };

struct ChainVerification
{
    std::optional<VerifySetupFailure> setupFailure;
    bool trusted = false;
    int error = X509_V_OK;   // X509_V_ERR_*; X509_V_OK when trusted
    int errorDepth = 0;      // where in the chain the error was found
    X509Handle failedCertificate; // the certificate the error is about, when there is one
    std::vector<X509Handle> chain; // as far as it was built, leaf first; ends at the anchor when trusted
};

// True for an IPv4 or IPv6 address in text form.
bool isIPAddress(const std::string& host);

// Builds and checks the leaf's chain to an anchor in `store`, with `intermediates` as candidates.
// Every object stays with its owner; the error queue is empty afterwards.
[[nodiscard]] ChainVerification verifyChain(X509* leaf, std::span<X509* const> intermediates, X509_STORE* store,
                                            const VerifyOptions& options);

} // namespace vantrel::crypto
