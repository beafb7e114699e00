#include "trust/TrustStore.h"

#include "crypto/ChainVerification.h"
#include "crypto/Encoded.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>

namespace vantrel::trust {

namespace {

using X509Ptr = crypto::X509Handle;
using NamePtr = crypto::X509NameHandle;

// A certificate from exactly these bytes; trailing bytes make it unreadable.
X509Ptr parse(const Der& der)
{
    if (der.empty())
        return nullptr;
    const unsigned char* p = der.data();
    X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
    ERR_clear_error();
    if (!cert || p != der.data() + der.size())
        return nullptr;
    return cert;
}

// The DER of an object; empty when the library cannot write it.
template <class T, class Encoder>
Der derOf(T* object, Encoder encode)
{
    if (!object)
        return {};
    auto der = crypto::encodedDER(object, encode);
    ERR_clear_error();
    return der ? std::move(*der) : Der();
}

Der toDer(X509* cert)
{
    return derOf(cert, i2d_X509);
}

Der nameDer(const X509_NAME* name)
{
    return derOf(name, i2d_X509_NAME);
}

Der keyDer(X509* cert)
{
    return derOf(X509_get_X509_PUBKEY(cert), i2d_X509_PUBKEY);
}

std::optional<std::string> nameEntry(const X509_NAME* name, int nid, bool last)
{
    int found = -1;
    for (int i = X509_NAME_get_index_by_NID(name, nid, -1); i >= 0; i = X509_NAME_get_index_by_NID(name, nid, i)) {
        found = i;
        if (!last)
            break;
    }
    if (found < 0)
        return std::nullopt;
    const ASN1_STRING* data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, found));
    unsigned char* utf8 = nullptr;
    const int n = ASN1_STRING_to_UTF8(&utf8, data);
    const crypto::Allocation<unsigned char> owned(utf8);
    if (n < 0)
        return std::nullopt;
    std::string text(reinterpret_cast<char*>(utf8), static_cast<std::size_t>(n));
    if (text.empty())
        return std::nullopt;
    return text;
}

std::optional<std::string> summaryOf(X509* cert)
{
    const X509_NAME* subject = X509_get_subject_name(cert);
    if (!subject)
        return std::nullopt;
    for (auto [nid, last] : {std::pair{NID_commonName, true}, std::pair{NID_pkcs9_emailAddress, false},
                             std::pair{NID_organizationalUnitName, false}, std::pair{NID_organizationName, false}}) {
        if (auto text = nameEntry(subject, nid, last))
            return text;
    }
    return std::nullopt;
}

// Every certificate of a PEM file, in file order.
void readPEMFile(const std::string& path, std::vector<X509Ptr>& out)
{
    const crypto::BIOHandle bio(BIO_new_file(path.c_str(), "r"));
    if (!bio) {
        ERR_clear_error();
        return;
    }
    while (X509Ptr cert{PEM_read_bio_X509_AUX(bio.get(), nullptr, nullptr, nullptr)})
        out.push_back(std::move(cert));
    ERR_clear_error();
}

std::vector<X509Ptr> loadAnchors(const StoreLocation& location)
{
    std::vector<X509Ptr> found;
    if (!location.file.empty())
        readPEMFile(location.file, found);
    if (!location.directory.empty()) {
        std::error_code ec;
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(location.directory, ec)) {
            if (entry.is_regular_file(ec))
                files.push_back(entry.path());
        }
        std::sort(files.begin(), files.end());
        for (const auto& file : files)
            readPEMFile(file.string(), found);
    }
    // The bundle and the hashed folder usually hold the same roots: keep the first of each.
    std::set<Der> seen;
    std::vector<X509Ptr> out;
    for (auto& cert : found) {
        if (seen.insert(toDer(cert.get())).second)
            out.push_back(std::move(cert));
    }
    return out;
}

std::string capitalised(std::string text)
{
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z')
        text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

// Why a chain failed, as one sentence.
std::string failureReason(const crypto::ChainVerification& result, std::string_view host)
{
    const int error = result.error;
    if (error == X509_V_OK)
        return "";
    X509* current = result.failedCertificate.get();
    const std::string name = current ? summaryOf(current).value_or("?") : "?";
    switch (error) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
        return "“" + name + "” has expired.";
    case X509_V_ERR_CERT_NOT_YET_VALID:
        return "“" + name + "” is not yet valid.";
    case X509_V_ERR_HOSTNAME_MISMATCH:
        return "The certificate is not valid for the host name “" + std::string(host) + "”.";
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
        return "The certificate is not valid for the address “" + std::string(host) + "”.";
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        return "The issuer of “" + name + "” is not a trusted root and was not sent.";
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        return "The chain ends at the self-signed certificate “" + name + "”, which is not a trusted root.";
    case X509_V_ERR_INVALID_PURPOSE:
        return "“" + name + "” may not be used for a TLS server.";
    default:
        return capitalised(X509_verify_cert_error_string(error)) + ".";
    }
}

struct Evaluation
{
    bool built = false; // false: the evaluation could not be set up
    bool trusted = false;
    std::vector<Der> chain;
    std::optional<std::string> rootSummary;
    std::string reason;
};

Evaluation evaluate(const std::vector<X509Ptr>& certificates, const std::vector<X509Ptr>& anchors, bool serverPolicy,
                    std::string_view host, bool partialChain, std::optional<std::int64_t> at)
{
    Evaluation out;
    crypto::X509StoreHandle store(X509_STORE_new());
    if (!store)
        return out;
    for (const auto& anchor : anchors)
        X509_STORE_add_cert(store.get(), anchor.get());
    ERR_clear_error(); // duplicates are reported and harmless
    std::vector<X509*> intermediates;
    for (std::size_t i = 1; i < certificates.size(); ++i)
        intermediates.push_back(certificates[i].get());
    crypto::VerifyOptions options;
    options.sslServer = serverPolicy;
    if (serverPolicy)
        options.host = std::string(host);
    options.time = at;
    options.partialChain = partialChain;
    const auto result = crypto::verifyChain(certificates.front().get(), intermediates, store.get(), options);
    if (result.setupFailure)
        return out;
    out.built = true;
    out.trusted = result.trusted;
    if (out.trusted) {
        for (const auto& cert : result.chain)
            out.chain.push_back(toDer(cert.get()));
        if (!result.chain.empty())
            out.rootSummary = summaryOf(result.chain.back().get());
    } else {
        out.reason = failureReason(result, host);
    }
    return out;
}

std::vector<X509Ptr> parseAll(const std::vector<Der>& ders)
{
    std::vector<X509Ptr> out;
    for (const Der& der : ders) {
        if (auto cert = parse(der))
            out.push_back(std::move(cert));
    }
    return out;
}

} // namespace

struct TrustStore::Index
{
    std::vector<AnchorEntry> entries;
    std::vector<NamePtr> subjects; // parallel to entries, for the library's normalized comparison
};

StoreLocation StoreLocation::systemDefault()
{
    StoreLocation location;
    const char* fileEnv = std::getenv(X509_get_default_cert_file_env());
    const char* dirEnv = std::getenv(X509_get_default_cert_dir_env());
    location.file = fileEnv ? fileEnv : X509_get_default_cert_file();
    location.directory = dirEnv ? dirEnv : X509_get_default_cert_dir();
    // With a readable bundle the folder only repeats it; reading one is enough.
    std::error_code ec;
    if (std::filesystem::is_regular_file(location.file, ec))
        location.directory.clear();
    return location;
}

std::optional<std::string> subjectSummary(const Der& certificate)
{
    auto cert = parse(certificate);
    if (!cert)
        return std::nullopt;
    return summaryOf(cert.get());
}

TrustStore::TrustStore(Options options) : m_options(std::move(options)) {}

TrustStore::~TrustStore() = default;

std::shared_ptr<TrustStore> TrustStore::system()
{
    static const std::shared_ptr<TrustStore> store = std::make_shared<TrustStore>(Options{});
    return store;
}

std::vector<Der> TrustStore::anchors() const
{
    std::vector<Der> out;
    for (const auto& cert : loadAnchors(m_options.location))
        out.push_back(toDer(cert.get()));
    return out;
}

TrustVerdict TrustStore::evaluateServer(const std::vector<Der>& chain, std::string_view host,
                                        const std::optional<std::vector<Der>>& anchors) const
{
    const auto certificates = parseAll(chain);
    if (certificates.empty())
        return {false, "No certificate to evaluate.", std::nullopt};
    const std::string source = anchors ? "the given anchor" : "the system";
    const auto roots = anchors ? parseAll(*anchors) : loadAnchors(m_options.location);
    // A given anchor is trusted as it stands, even when it is not self-signed.
    const Evaluation result =
        evaluate(certificates, roots, true, host, anchors.has_value(), m_options.verificationTime);
    if (!result.built)
        return {false, "The chain could not be evaluated.", std::nullopt};
    if (!result.trusted) {
        const std::string reason = result.reason.empty() ? "Not trusted." : result.reason;
        return {false, "Not trusted by " + source + ": " + reason, std::nullopt};
    }
    std::string message =
        "Trusted by " + source + " — " + std::to_string(result.chain.size()) + "-certificate chain";
    if (result.rootSummary)
        message += " to “" + *result.rootSummary + "”";
    std::optional<Der> anchor;
    if (!result.chain.empty())
        anchor = result.chain.back();
    return {true, message, anchor};
}

ChainVerdict TrustStore::evaluateChain(const std::vector<Der>& chain) const
{
    const auto certificates = parseAll(chain);
    if (certificates.empty())
        return {false, "No certificate to evaluate.", std::nullopt, std::nullopt};
    const Evaluation result =
        evaluate(certificates, loadAnchors(m_options.location), false, {}, false, m_options.verificationTime);
    if (!result.built)
        return {false, "The chain could not be evaluated.", std::nullopt, std::nullopt};
    if (!result.trusted)
        return {false, result.reason.empty() ? "not trusted" : result.reason, std::nullopt, std::nullopt};
    if (result.chain.empty() || std::find(chain.begin(), chain.end(), result.chain.back()) != chain.end())
        return {true, "Trusted by the system; the root you provided is itself trusted.", std::nullopt, std::nullopt};
    return {true, "Trusted by the system through the system root “" + result.rootSummary.value_or("?") + "”.",
            result.rootSummary, result.chain.back()};
}

const std::vector<AnchorEntry>& TrustStore::anchorIndex() const
{
    std::call_once(m_indexOnce, [this] {
        auto index = std::make_unique<Index>();
        for (const auto& cert : loadAnchors(m_options.location)) {
            const X509_NAME* subject = X509_get_subject_name(cert.get());
            Der key = keyDer(cert.get());
            if (!subject || key.empty())
                continue;
            NamePtr name(X509_NAME_dup(subject));
            if (!name)
                continue;
            index->entries.push_back(
                {toDer(cert.get()), summaryOf(cert.get()).value_or("?"), nameDer(subject), std::move(key)});
            index->subjects.push_back(std::move(name));
        }
        ERR_clear_error();
        m_index = std::move(index);
    });
    return m_index->entries;
}

std::optional<Der> TrustStore::systemIssuer(const Der& certificate) const
{
    auto cert = parse(certificate);
    if (!cert)
        return std::nullopt;
    const X509_NAME* issuer = X509_get_issuer_name(cert.get());
    if (!issuer)
        return std::nullopt;
    const auto& entries = anchorIndex();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (X509_NAME_cmp(m_index->subjects[i].get(), issuer) == 0)
            return entries[i].der;
    }
    return std::nullopt;
}

std::optional<AnchorEntry> TrustStore::anchorWithDER(const Der& certificate) const
{
    for (const auto& entry : anchorIndex()) {
        if (entry.der == certificate)
            return entry;
    }
    return std::nullopt;
}

std::optional<AnchorEntry> TrustStore::anchorWithSameSubjectAndKey(const Der& certificate) const
{
    auto cert = parse(certificate);
    if (!cert)
        return std::nullopt;
    const X509_NAME* subject = X509_get_subject_name(cert.get());
    const Der key = keyDer(cert.get());
    if (!subject || key.empty())
        return std::nullopt;
    const auto& entries = anchorIndex();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].key == key && X509_NAME_cmp(m_index->subjects[i].get(), subject) == 0)
            return entries[i];
    }
    return std::nullopt;
}

} // namespace vantrel::trust
