#pragma once

#include "crypto/Handles.h"
#include "engine/EngineError.h"
#include "engine/Loaded.h"
#include "engine/Network.h"
#include "protocol/EngineMessages.h"
#include "protocol/TLSProbeRequest.h"
#include "protocol/TLSSessionReport.h"

#include <openssl/ssl.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vantrel::engine {


// Set by the message callback when the server asks for a client certificate. Read and written on
// the probe's own thread only (the callback runs inside the library's calls).
struct ClientAuthObserver
{
    bool requested = false;
};

// The client identity installed in a session: the container that owns everything, the certificate
// that matches the first private key, and the container's other certificates (sent as its chain).
struct ClientIdentity
{
    Loaded loaded;
    X509* certificate = nullptr;
    std::vector<X509*> chain;
};

// One TLS probe: one TCP connection and one handshake as a client, then what the session shows.
class TLSProbe final
{
public:
    explicit TLSProbe(protocol::TLSProbeRequest request) : m_request(std::move(request)) {}

    // The report of the probe, or throws EngineError. A surveyable handshake failure carries the
    // legacy survey's diagnosis. The handshake has the request's time-out; the probe with its second
    // attempt and survey at most twice that.
    //   invalidInput "The host “<name>” holds a control character, which a host name cannot contain."
    //   (likewise "The server name", "The address to connect to"), "The HTTP path …", "The HTTP
    //   method …" (a space or a control character) and "The content type …" (a control character)
    [[nodiscard]] protocol::TLSSessionReport run() const;
    // The same with the first handshake under `deadline`, and a second attempt and the survey (each
    // at most that deadline's total) only while `budget` has time left.
    [[nodiscard]] protocol::TLSSessionReport run(const Deadline& deadline, const Deadline& budget) const;

    // Drives SSL_connect on a session bound to a non-blocking socket until the handshake is done.
    //   "TLS handshake failed: the server did not answer within <total> s."  (tls, not surveyable)
    //   "TLS handshake failed: <detail>."  (tls, library lines, surveyable unless the server's
    //   certificate message went over the 16 MB limit)
    static void handshake(SSL* session, int socket, const Deadline& deadline);

    // Verdicts on a finished session (Verdict.cpp). None of them fails.
    [[nodiscard]] static protocol::KeyExchangeGroup keyExchangeGroup(SSL* session);
    [[nodiscard]] static std::optional<protocol::PeerSignature> peerSignature(SSL* session);
    // Against request.anchorsDER only; never against the system's roots.
    [[nodiscard]] static protocol::EngineVerifyResult verifyChain(X509* leaf, const std::vector<X509*>& chain,
                                                                  const protocol::TLSProbeRequest& request);
    // An IPv4 or IPv6 literal is matched against IP address entries only, any other name as a host.
    [[nodiscard]] static bool checkHost(X509* leaf, const std::string& name);
    [[nodiscard]] static protocol::OCSPStapleInfo stapledOCSP(std::span<const std::uint8_t> bytes);

    // Client authentication (ClientAuth.cpp).
    // Installs the identity of the PEM text in the session; none without text. Throws EngineError.
    [[nodiscard]] static std::unique_ptr<ClientIdentity> useClientIdentity(const std::optional<std::string>& pem,
                                                                           SSL* session);
    // SSL_set_msg_callback's signature; `argument` is a ClientAuthObserver.
    static void messageCallback(int writing, int version, int contentType, const void* bytes, std::size_t length,
                                SSL* session, void* argument);
    // Waits up to 0.7 s after the handshake for a refusal from the server; its text, or none.
    [[nodiscard]] static std::optional<std::string> readAfterHandshake(SSL* session, int socket);
    // Why a handshake failed after the server asked for a client certificate: none was offered,
    // or the one offered was refused.
    [[nodiscard]] static std::string refusedCertificateDiagnosis(const ClientIdentity* identity);
    [[nodiscard]] static protocol::ClientAuthReport clientAuthReport(SSL* session, bool requested,
                                                                     const ClientIdentity* identity,
                                                                     std::optional<std::string> alert);

    // The legacy handshake survey (LegacySurvey.cpp). Never throws.
    [[nodiscard]] static std::optional<std::string> surveyLegacyHandshake(const protocol::TLSProbeRequest& request,
                                                                          const Deadline& deadline);
    [[nodiscard]] static std::string diagnosis(const std::string& version, const std::string& cipher,
                                               std::optional<int> dhBits);
    [[nodiscard]] static std::string secondAttemptText(const std::string& message);

private:
    protocol::TLSSessionReport attempt(const Deadline& deadline, bool legacyProtocols) const;

    protocol::TLSProbeRequest m_request;
};

// The `probe` worker.
protocol::EngineResponse handleProbe(const protocol::TLSProbeRequest& request);

} // namespace vantrel::engine
