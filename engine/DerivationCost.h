#pragma once

#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <cstdint>
#include <string>

namespace vantrel::engine {

// What deriving keys from a passphrase may cost for one input. An input names its own costs
// (iteration counts, scrypt parameters), so a small file could otherwise keep the engine busy for
// hours. The limits lie far above what common tools write (OpenSSL 2,048 iterations, Java 10,000,
// password managers up to about 650,000; scrypt N·r·p of 131,072 by OpenSSL's default).
struct DerivationLimits
{
    std::uint64_t iterations = 2'000'000; // one PBKDF2, PKCS#12 key derivation or MAC
    std::uint64_t totalIterations = 8'000'000; // all derivations of one input together
    std::uint64_t scryptWork = std::uint64_t{1} << 22; // N·r·p of one scrypt derivation
};

// Counts the derivations one input asks for, each as often as it is run and before it runs (scrypt
// work N·r·p counts as that many rounds), and throws EngineError (unsupported) with a text that
// names the limit as soon as one derivation, or all of them together, would pass it. What it does
// not recognise costs nothing here: the library refuses that itself.
class DerivationBudget
{
public:
    // `object` names the input in the refusal: "PKCS#12 file", "private key".
    explicit DerivationBudget(std::string object, DerivationLimits limits = {});

    // A password-based encryption algorithm: PBES2 (PBKDF2 or scrypt), PKCS#12 or PKCS#5 v1.5 PBE.
    void chargeEncryption(const X509_ALGOR* algorithm, int attempts = 1);
    // The iterations of a PKCS#12 integrity MAC (absent: one).
    void chargeMAC(const PKCS12* pkcs12, int attempts = 1);
    std::uint64_t charged() const { return m_total; }

private:
    void chargeIterations(std::uint64_t iterations, int attempts);
    void addToTotal(std::uint64_t rounds, int attempts);

    std::string m_object;
    DerivationLimits m_limits;
    std::uint64_t m_total = 0;
};

} // namespace vantrel::engine
