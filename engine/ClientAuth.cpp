/*
 * Handles client certificates in a TLS probe, from offering one to reporting how the server took
 * it. useClientIdentity has to run before the handshake so that the session has something to
 * offer; messageCallback notes during it that the server asked, and readAfterHandshake waits
 * briefly for a refusal that comes after it. clientAuthReport gathers the outcome, and
 * refusedCertificateDiagnosis words the case where the handshake broke off. A ClientIdentity owns
 * the loaded objects, while its certificate and chain are bare pointers into them.
 */
#include "engine/Describe.h"
#include "engine/Network.h"
#include "engine/Probe.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <cerrno>
#include <cstring>

namespace vantrel::engine {

namespace {

using protocol::EngineFailure;

constexpr double lateRefusalWait = 0.7;
constexpr int handshakeContentType = 22;    // RFC 8446, section 5.1
constexpr unsigned char certificateRequest = 13; // RFC 8446, section 4

} // namespace

// Gives null when there is no PEM. The first private key decides: the first certificate it fits is
// the one offered, wherever it stands in the PEM, and the others become the chain in their given
// order.
std::unique_ptr<ClientIdentity> TLSProbe::useClientIdentity(const std::optional<std::string>& pem, SSL* session)
{
    if (!pem)
        return nullptr;
    auto identity = std::make_unique<ClientIdentity>();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(pem->data());
    identity->loaded = Loaded::load(std::span<const std::uint8_t>(bytes, pem->size()), std::nullopt);

    const auto keys = identity->loaded.privateKeys();
    if (keys.empty())
        throw EngineError{EngineFailure(EngineFailure::Code::invalidInput, "The client identity has no private key.", {}),
                          false};
    EVP_PKEY* key = keys.front();
    const auto certificates = identity->loaded.certificates();
    for (X509* certificate : certificates) {
        if (!identity->certificate && X509_check_private_key(certificate, key) == 1)
            identity->certificate = certificate;
    }
    // A certificate that does not fit the key leaves an error in OpenSSL's queue. Cleared here, it
    // cannot turn up in the text of a later failure.
    ERR_clear_error();
    if (!identity->certificate)
        throw EngineError{EngineFailure(EngineFailure::Code::invalidInput,
                                        "The client identity's private key does not belong to any of its certificates.",
                                        {}),
                          false};
    for (X509* certificate : certificates)
        if (certificate != identity->certificate)
            identity->chain.push_back(certificate);

    if (SSL_use_certificate(session, identity->certificate) != 1 || SSL_use_PrivateKey(session, key) != 1) {
        std::string reason = libraryReason();
        throw EngineError{EngineFailure(EngineFailure::Code::internalError,
                                        "The client identity could not be installed: " + reason + ".", libraryErrors()),
                          false};
    }
    // The add1 form takes its own reference, so the identity keeps its ownership. These
    // certificates help the server build a path from the offered one to a CA it knows.
    for (X509* certificate : identity->chain)
        SSL_add1_chain_cert(session, certificate);
    return identity;
}

// OpenSSL calls this for messages in both directions; only incoming handshake messages count.
// Their first byte is the message type. `argument` must point to a ClientAuthObserver, whose flag
// is set here and not reset.
void TLSProbe::messageCallback(int writing, int, int contentType, const void* bytes, std::size_t length, SSL*,
                               void* argument)
{
    if (writing || contentType != handshakeContentType || !bytes || length < 1 || !argument)
        return;
    if (static_cast<const unsigned char*>(bytes)[0] == certificateRequest)
        static_cast<ClientAuthObserver*>(argument)->requested = true;
}

// In TLS 1.3 the client can finish its handshake before the server has judged the client
// certificate, so a refusal may show only at a later read. Gives its description, or nullopt when
// none was seen.
std::optional<std::string> TLSProbe::readAfterHandshake(SSL* session, int socket)
{
    // Created outside the loop, so that records without application data do not start the wait
    // anew.
    const Deadline deadline(lateRefusalWait);
    for (;;) {
        try {
            if (!network::waitReady(socket, net::readEvents, deadline))
                return std::nullopt;
        } catch (const EngineError&) {
            return std::nullopt;
        }
        char byte = 0;
        // Cleared before the call and copied right after it: an old value would pass for the
        // cause, and later calls may change it.
        errno = 0;
        // Peeking leaves the byte in the session for a later read. Application data means that the
        // server went on with the connection.
        const int rc = SSL_peek(session, &byte, 1);
        const int systemError = errno;
        if (rc > 0)
            return std::nullopt;
        std::optional<std::string> text;
        switch (SSL_get_error(session, rc)) {
        case SSL_ERROR_ZERO_RETURN:
            text = "the server closed the connection (close_notify)";
            break;
        case SSL_ERROR_SYSCALL:
            text = systemError != 0 ? "the server dropped the connection (" + libraryText(std::strerror(systemError)) + ")"
                                    : "the server dropped the connection";
            break;
        case SSL_ERROR_SSL:
            // OpenSSL can report an end of stream without close_notify as a protocol error, so it
            // is worded like the dropped connection above.
            text = lastErrorIsUnexpectedEOF() ? "the server dropped the connection" : libraryReason();
            break;
        case SSL_ERROR_WANT_READ:
        case SSL_ERROR_WANT_WRITE:
            // Records without application data (TLS 1.3 session tickets) came first; a refusal may
            // still follow within the wait.
            continue;
        default:
            break;
        }
        ERR_clear_error();
        return text;
    }
}

// Only picks the wording, by whether an identity was offered; the caller must already know that
// the server asked and that the handshake ended.
std::string TLSProbe::refusedCertificateDiagnosis(const ClientIdentity* identity)
{
    if (!identity)
        return "The server asked for a client certificate and ended the handshake when none was offered: it "
               "requires one.";
    return "The server asked for a client certificate and ended the handshake after “" +
           distinguishedName(X509_get_subject_name(identity->certificate)).oneLine +
           "” was offered: it refused that identity.";
}

protocol::ClientAuthReport TLSProbe::clientAuthReport(SSL* session, bool requested, const ClientIdentity* identity,
                                                      std::optional<std::string> alert)
{
    protocol::ClientAuthReport report;
    std::vector<const X509_NAME*> listed;
    if (const STACK_OF(X509_NAME)* names = SSL_get_client_CA_list(session)) {
        for (int i = 0; i < sk_X509_NAME_num(names); ++i)
            if (const X509_NAME* name = sk_X509_NAME_value(names, i))
                listed.push_back(name);
    }
    // A server may ask without naming a CA, so an empty list does not prove that it did not ask;
    // `requested` covers that case.
    report.requested = !listed.empty() || requested;
    for (const X509_NAME* name : listed)
        report.acceptableIssuers.push_back(distinguishedName(name).oneLine);
    if (identity) {
        report.identityOffered = true;
        report.identitySubject = distinguishedName(X509_get_subject_name(identity->certificate)).oneLine;
        report.identityIssuer = distinguishedName(X509_get_issuer_name(identity->certificate)).oneLine;
        if (!listed.empty()) {
            // A server lists the CAs it trusts, often the root above the identity's intermediate:
            // every name the identity's chain leads to may be the listed one.
            std::vector<const X509_NAME*> candidates{X509_get_issuer_name(identity->certificate)};
            // If Intermediate issued the identity, Root issued Intermediate and the server lists
            // Root, the match comes from the issuer name of the chain's certificate.
            for (X509* certificate : identity->chain) {
                candidates.push_back(X509_get_subject_name(certificate));
                candidates.push_back(X509_get_issuer_name(certificate));
            }
            bool accepted = false;
            for (const X509_NAME* name : listed)
                for (const X509_NAME* candidate : candidates)
                    accepted = accepted || X509_NAME_cmp(name, candidate) == 0;
            report.issuerAccepted = accepted;
        }
    }
    report.alertAfterHandshake = std::move(alert);
    report.requestedDuringRequest = false;
    return report;
}

} // namespace vantrel::engine
