#pragma once

#include "certificates/Keys.h"
#include "basics/Bytes.h"
#include "crypto/Handles.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vantrel::engine {

// The library objects read from one input, in input order, with the warnings about PEM blocks that
// were skipped. The container owns every object; the views below lend them out, so keep the
// container alive while you use what they return. Every reader throws EngineError (surveyable
// false) when the input cannot be read; a reader that throws frees whatever it had read.
class Loaded final
{
public:
    struct Certificate
    {
        crypto::X509Handle object;
    };
    struct PrivateKey
    {
        crypto::PKeyHandle object;
        certificates::KeyInfo::Encoding encoding = certificates::KeyInfo::Encoding::traditional;
        bool wasEncrypted = false;
    };
    struct CertificateRequest
    {
        crypto::X509ReqHandle object;
    };
    struct PublicKey
    {
        crypto::PKeyHandle object;
    };
    using Item = std::variant<Certificate, PrivateKey, CertificateRequest, PublicKey>;

    // The most objects one input may hold: one reply describes them all, and real bundles hold a
    // few hundred at most.
    static constexpr std::size_t maxItems = 10'000;

    std::vector<Item> items;
    std::vector<std::string> warnings;

    // Any supported input: PEM text when it holds a BEGIN marker, else DER, PKCS#12 or JKS.
    // At least one item on return.
    [[nodiscard]] static Loaded load(std::span<const std::uint8_t> bytes,
                                     const std::optional<std::string>& passphrase);
    [[nodiscard]] static Loaded loadPEM(std::span<const std::uint8_t> bytes,
                                        const std::optional<std::string>& passphrase);
    [[nodiscard]] static Loaded loadDER(std::span<const std::uint8_t> bytes,
                                        const std::optional<std::string>& passphrase);
    // The caller keeps and frees the PKCS#12 object.
    [[nodiscard]] static Loaded loadPKCS12(PKCS12* pkcs12, const std::optional<std::string>& passphrase);
    [[nodiscard]] static Loaded loadJKS(std::span<const std::uint8_t> bytes,
                                        const std::optional<std::string>& passphrase);

    // Throws `unsupported` when this engine cannot use the passphrase for PKCS#12 (korvex: any
    // character outside ASCII). Also checked before a PKCS#12 file is written.
    static void checkPKCS12Passphrase(const std::optional<std::string>& passphrase);
    // Whether the file's integrity MAC verifies; an empty password is also tried as no password.
    [[nodiscard]] static bool pkcs12MACMatches(PKCS12* pkcs12, std::string_view password);
    // Appends the certificates of a signedData (or signedAndEnvelopedData) bundle, each with a
    // reference of its own; returns how many.
    static std::size_t addCertificates(PKCS7* pkcs7, Loaded& into);

    // Borrowed views, in item order. Public keys appear in none of them.
    std::vector<X509*> certificates() const;
    std::vector<EVP_PKEY*> privateKeys() const;
    std::vector<X509_REQ*> certificateRequests() const;
};

// A new memory buffer holding a copy of the bytes. Throws EngineError (internalError) when the
// library cannot allocate one.
[[nodiscard]] crypto::BIOHandle memoryBIO(std::span<const std::uint8_t> bytes);
[[nodiscard]] crypto::BIOHandle memoryBIO(std::string_view text);

// The password callback of the library's PEM key reader; `user` is the passphrase as a
// NUL-terminated UTF-8 text. Gives 0 (no password) for an empty passphrase or one that does not fit.
int pemPassphraseCallback(char* buffer, int size, int rwflag, void* user);

} // namespace vantrel::engine
