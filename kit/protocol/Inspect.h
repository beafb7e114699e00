#pragma once

#include "certificates/CertificateInfo.h"
#include "certificates/Keys.h"
#include "coding/Coding.h"

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace vantrel::protocol {

struct InspectRequest
{
    Bytes data; // the input exactly as read, dropped or pasted
    std::optional<std::string> passphrase;
};

constexpr auto codingFields(coding::Tag<InspectRequest>)
{
    return coding::fields(coding::field("data", &InspectRequest::data),
                          coding::field("passphrase", &InspectRequest::passphrase));
}

// One object the engine found in an input.
using InspectedObject = std::variant<coding::Case<"certificate", certificates::CertificateInfo>,
                                     coding::Case<"privateKey", certificates::KeyInfo>,
                                     coding::Case<"certificateRequest", certificates::CSRInfo>,
                                     coding::Case<"publicKey", certificates::PublicKeyInfo>>;

// The line that names the object in a list: the subject's common name (even empty), else its one-line
// text; for keys the algorithm name followed by " private key" or " public key".
std::string title(const InspectedObject& object);
// "Certificate", "Private Key", "Certificate Request" or "Public Key".
std::string_view kindName(const InspectedObject& object);
// The object's own PEM text.
const std::string& pem(const InspectedObject& object);

} // namespace vantrel::protocol
