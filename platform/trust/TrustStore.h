#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::trust {

using Der = std::vector<std::uint8_t>;

// Where the trusted roots live: a PEM bundle and/or a folder of PEM files.
struct StoreLocation
{
    std::string file;
    std::string directory;

    // OpenSSL's default paths (SSL_CERT_FILE and SSL_CERT_DIR when set); on Debian the bundle
    // that ca-certificates maintains.
    static StoreLocation systemDefault();
};

struct TrustVerdict
{
    bool isTrusted = false;
    std::string message;
    std::optional<Der> anchorDER; // the root of the chain that was built; absent when not trusted
    friend bool operator==(const TrustVerdict&, const TrustVerdict&) = default;
};

struct ChainVerdict
{
    bool isTrusted = false;
    std::string message;
    std::optional<std::string> systemRootName;
    std::optional<Der> systemRootDER;
    friend bool operator==(const ChainVerdict&, const ChainVerdict&) = default;
};

// One trusted root as the index keeps it.
struct AnchorEntry
{
    Der der;
    std::string name; // subject summary, "?" when it has none
    Der subject;      // DER of the subject name
    Der key;          // DER of the SubjectPublicKeyInfo
    friend bool operator==(const AnchorEntry&, const AnchorEntry&) = default;
};

// The short name of a certificate's subject: its common name, else its e-mail address, unit or
// organisation; none for an unreadable certificate or an empty subject.
std::optional<std::string> subjectSummary(const Der& certificate);

// Judges certificates against a set of trusted roots. Every evaluation reads the roots afresh;
// the anchor index is built once, at first need, and kept. Safe to use from several threads.
class TrustStore final
{
public:
    struct Options
    {
        StoreLocation location = StoreLocation::systemDefault();
        // Seconds since 1970 at which validity is checked; now when absent.
        std::optional<std::int64_t> verificationTime;
    };

    explicit TrustStore(Options options);
    ~TrustStore();
    TrustStore(const TrustStore&) = delete;
    TrustStore& operator=(const TrustStore&) = delete;

    // The process-wide store over the system's roots.
    static std::shared_ptr<TrustStore> system();

    // The DER of every root, in the store's order, duplicates removed; empty when unreadable.
    std::vector<Der> anchors() const;

    // A server's chain (leaf first) for a host name (or an IP address), under the TLS server
    // policy, against the given anchors only when some are given, else against the store.
    TrustVerdict evaluateServer(const std::vector<Der>& chain, std::string_view host,
                                const std::optional<std::vector<Der>>& anchors = std::nullopt) const;

    // A dropped chain (leaf first) against the store, with no purpose and no host name.
    ChainVerdict evaluateChain(const std::vector<Der>& chain) const;

    // The anchor index; the first call builds it and concurrent callers wait for that build.
    const std::vector<AnchorEntry>& anchorIndex() const;
    // The first root whose subject matches the certificate's issuer name (names only).
    std::optional<Der> systemIssuer(const Der& certificate) const;
    // The first root with exactly this DER.
    std::optional<AnchorEntry> anchorWithDER(const Der& certificate) const;
    // The first root with the same subject name and the same public key as the certificate.
    std::optional<AnchorEntry> anchorWithSameSubjectAndKey(const Der& certificate) const;

private:
    struct Index;

    Options m_options;
    mutable std::once_flag m_indexOnce;
    mutable std::unique_ptr<Index> m_index;
};

} // namespace vantrel::trust
