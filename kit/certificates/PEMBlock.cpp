/*
 * Classifies a PEM block by its label and hashes its contents. Labels are compared exactly, case
 * included, and the body is never decoded to confirm them. The classes overlap: every encrypted
 * private key also counts as a private key.
 */
#include "certificates/PEMBlock.h"

#include <functional>
#include <string_view>

namespace vantrel::certificates {

namespace {

bool endsWith(std::string_view text, std::string_view suffix)
{
    // The size test must come first: with a shorter text the unsigned subtraction would wrap and
    // substr would throw.
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

} // namespace

bool PEMBlock::isCertificate() const
{
    return label == "CERTIFICATE" || label == "X509 CERTIFICATE" || label == "TRUSTED CERTIFICATE";
}

bool PEMBlock::isCertificateRequest() const
{
    return label == "CERTIFICATE REQUEST" || label == "NEW CERTIFICATE REQUEST";
}

bool PEMBlock::isPrivateKey() const
{
    return endsWith(label, "PRIVATE KEY");
}

bool PEMBlock::isEncryptedPrivateKey() const
{
    if (label == "ENCRYPTED PRIVATE KEY")
        return true;
    // A traditional key keeps the same label when encrypted, so only its header tells.
    return isPrivateKey() && text.find("Proc-Type:") != std::string::npos;
}

bool PEMBlock::isPublicKey() const
{
    return label == "PUBLIC KEY" || label == "RSA PUBLIC KEY";
}

} // namespace vantrel::certificates

std::size_t std::hash<vantrel::certificates::PEMBlock>::operator()(
    const vantrel::certificates::PEMBlock& block) const noexcept
{
    std::size_t seed = 0;
    auto mix
        = [&seed](std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
    mix(std::hash<std::string> {}(block.label));
    mix(std::hash<std::string> {}(block.text));
    // Mixing in presence keeps an absent body distinct from an empty one, which equality also
    // tells apart.
    mix(block.der.has_value() ? 1 : 0);
    if (block.der) {
        std::string_view bytes(reinterpret_cast<const char*>(block.der->data()), block.der->size());
        mix(std::hash<std::string_view> {}(bytes));
    }
    return seed;
}
