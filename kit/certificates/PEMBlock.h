#pragma once

#include "basics/Bytes.h"

#include <cstddef>
#include <optional>
#include <string>

namespace vantrel::certificates {

// One block found between a BEGIN and an END marker line.
struct PEMBlock
{
    std::string label; // the BEGIN line's label, blanks at both ends removed
    std::string text; // the normalised block: marker and body lines trimmed, LF-joined, LF-ended
    std::optional<Bytes> der; // the decoded body; absent for header lines or a body that is not Base64

    bool isCertificate() const;
    bool isCertificateRequest() const;
    bool isPrivateKey() const;
    // A PKCS#8 EncryptedPrivateKeyInfo, or a traditional key with RFC 1421 headers (Proc-Type).
    bool isEncryptedPrivateKey() const;
    bool isPublicKey() const;

    friend bool operator==(const PEMBlock&, const PEMBlock&) = default;
};

} // namespace vantrel::certificates

template <> struct std::hash<vantrel::certificates::PEMBlock>
{
    std::size_t operator()(const vantrel::certificates::PEMBlock& block) const noexcept;
};
