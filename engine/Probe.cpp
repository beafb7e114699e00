/*
 * Makes a TLS connection to a server and reports what was negotiated, which certificates came and,
 * if asked, how an HTTP request was answered. run validates the input and calls attempt, which
 * connects, does any STARTTLS dialogue, sets up the session, drives handshake and then collects
 * the report. The surveyable flag of EngineError links these steps: handshake sets it where other
 * protocol versions might explain the failure, attempt clears it when the server had asked for a
 * client certificate, and run reads it to decide on a legacy attempt and a survey.
 */
#include "engine/Probe.h"

#include "engine/Describe.h"
#include "engine/EngineBuild.h"
#include "engine/HttpExchange.h"
#include "engine/Network.h"
#include "engine/Starttls.h"
#include "engine/Url.h"
#include "engine/Workers.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/opensslv.h>
#include <openssl/tls1.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace vantrel::engine {

namespace {

using protocol::EngineFailure;
using Clock = std::chrono::steady_clock;

// What the engine reads of the server's certificate message at most.
constexpr long maxCertificateList = 16L * 1024 * 1024;
// What the engine describes of the server's certificates at most; real chains have fewer than ten.
constexpr std::size_t maxPeerCertificates = 32;
// Starts from the library's default list; a cipher removed with an exclamation mark cannot be
// added back later in the string. The list governs TLS 1.2 and older, as TLS 1.3 suites are
// configured separately.
constexpr const char* cipherList = "DEFAULT:!RC4:!3DES:!DES:!MD5:!EXP:!eNULL:!aNULL";
// Elliptic-curve groups alone, so a session limited to them offers no hybrid post-quantum key
// exchange.
constexpr const char* classicalGroups = "X25519:P-256:P-384:P-521";

// surveyable defaults to false, so a failure leads to further handshakes only where the code asks
// for that explicitly.
EngineError failure(EngineFailure::Code code, std::string message, std::vector<std::string> lines,
                    bool surveyable = false)
{
    return EngineError{EngineFailure(code, std::move(message), std::move(lines)), surveyable};
}

// The steady clock is unaffected by changes to the system time. The cast truncates, so 1.9 ms is
// reported as 1.
std::int64_t millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// The ALPN extension carries each name behind one length byte (RFC 7301, section 3.1).
void checkALPN(const std::vector<std::string>& names)
{
    for (const auto& name : names)
        if (name.empty() || name.size() > 255)
            throw failure(EngineFailure::Code::invalidInput,
                          "The ALPN protocol name “" + libraryText(name) + "” must be 1 to 255 bytes long.", {});
}

// Names and the HTTP request go into the client hello, the STARTTLS dialogue and the request head
// as they are: a NUL would cut them, a line break would start a header or a request of its own.
void checkTexts(const protocol::TLSProbeRequest& request)
{
    const auto refuse = [](std::string_view what, const std::string& value, std::string_view cannot) {
        throw failure(EngineFailure::Code::invalidInput,
                      std::string(what) + " “" + visibleText(value) + "” holds " + std::string(cannot) + ".", {});
    };
    // The names and their labels are matched by index, so an entry added to one array needs its
    // partner at the same place in the other.
    const std::string names[] = {request.host, request.effectiveServerName(), request.dialHost()};
    const char* labels[] = {"The host", "The server name", "The address to connect to"};
    for (std::size_t i = 0; i < std::size(names); ++i)
        if (hasControlCharacter(names[i]))
            refuse(labels[i], names[i], "a control character, which a host name cannot contain");
    // Spaces separate the parts of an HTTP request line, so the path and the method may not hold
    // one. The content type is checked for control characters alone, since a value such as
    // text/html; charset=utf-8 has a legitimate space.
    if (request.httpPath && hasUnsafeCharacter(*request.httpPath))
        refuse("The HTTP path", *request.httpPath, "a space or a control character, which a request target cannot contain");
    if (hasUnsafeCharacter(request.httpMethod))
        refuse("The HTTP method", request.httpMethod, "a space or a control character, which a method cannot contain");
    if (request.httpContentType && hasControlCharacter(*request.httpContentType))
        refuse("The content type", *request.httpContentType, "a control character, which a header cannot contain");
}

// Relies on checkALPN having run: a name over 255 bytes would have its length cut by the cast. The
// names h2 and http/1.1 become 2, h2, 8, http/1.1, which is 12 bytes in all.
Bytes alpnWire(const std::vector<std::string>& names)
{
    Bytes wire;
    for (const auto& name : names) {
        wire.push_back(static_cast<std::uint8_t>(name.size()));
        wire.insert(wire.end(), name.begin(), name.end());
    }
    return wire;
}

// Everything one attempt holds, released in reverse order of acquisition: observer and identity,
// then session, context and socket.
struct Held
{
    Connection connection;
    crypto::SSLContextHandle context;
    crypto::SSLHandle session;
    std::unique_ptr<ClientIdentity> identity;
    std::unique_ptr<ClientAuthObserver> observer;
    // Set once attempt has switched the socket, so that after an earlier failure, such as in
    // STARTTLS, the destructor leaves the socket mode alone.
    bool nonBlocking = false;

    ~Held()
    {
        observer.reset();
        identity.reset();
        session.reset();
        context.reset();
        if (nonBlocking && connection.socket)
            net::setBlocking(connection.socket.get(), true);
    }
};

// The verdict on a chain longer than what is described: it is not checked, and says how many
// certificates were left out.
protocol::EngineVerifyResult omittedPeerCertificates(std::size_t sent)
{
    // Needs sent to be above maxPeerCertificates, or the unsigned subtraction would wrap. With 40
    // certificates sent, the message says that 8 were left out.
    return {-1, "The server sent " + groupedDigits(sent) + " certificates; the " +
                    groupedDigits(sent - maxPeerCertificates) + " after the first " +
                    std::to_string(maxPeerCertificates) + " were left out, and the chain was not checked."};
}

} // namespace

// Repeats SSL_connect on a non-blocking socket until it succeeds. When the library wants to read
// or write, the loop waits for that direction within the deadline and makes the same call again;
// other outcomes throw.
void TLSProbe::handshake(SSL* session, int socket, const Deadline& deadline)
{
    for (;;) {
        // errno is cleared before the call and saved straight after it, because later calls may
        // overwrite it. A saved zero with SSL_ERROR_SYSCALL then means the peer closed the
        // connection without a system error.
        errno = 0;
        const int rc = SSL_connect(session);
        const int systemError = errno;
        if (rc == 1)
            return;
        const int kind = SSL_get_error(session, rc);
        if (kind == SSL_ERROR_WANT_READ || kind == SSL_ERROR_WANT_WRITE) {
            if (network::waitReady(socket, kind == SSL_ERROR_WANT_READ ? net::readEvents : net::writeEvents,
                                   deadline))
                continue;
            // Thrown without the surveyable flag, so run does not spend more time on a server that
            // stayed silent.
            throw failure(EngineFailure::Code::tls,
                          "TLS handshake failed: the server did not answer within " + deadline.totalText() + " s.",
                          {});
        }
        std::string detail;
        bool surveyable = true;
        if (kind == SSL_ERROR_SYSCALL) {
            detail = systemError != 0
                         ? "connection closed during the handshake (" + libraryText(std::strerror(systemError)) + ")"
                         : "the server closed the connection during the handshake";
        } else if (kind == SSL_ERROR_ZERO_RETURN) {
            detail = "the server closed the connection during the handshake";
        } else if (lastErrorIsUnexpectedEOF()) {
            detail = "the server closed the connection during the handshake";
        } else {
            detail = libraryReason();
            // The library reports this when the certificate message exceeds the limit attempt sets
            // with SSL_CTX_set_max_cert_list. The size has nothing to do with protocol versions,
            // so the failure is made not surveyable.
            if (detail.find("excessive message size") != std::string::npos) {
                detail = "the server's certificate message is larger than 16 MB, the most the engine reads";
                surveyable = false;
            }
        }
        throw failure(EngineFailure::Code::tls, "TLS handshake failed: " + detail + ".", libraryErrors(), surveyable);
    }
}

protocol::TLSSessionReport TLSProbe::run() const
{
    const Deadline deadline = requestDeadline(m_request.timeoutSeconds);
    // The budget covers the first attempt and its follow-ups together: a time-out of 10 s gives 20
    // s in total.
    return run(deadline, Deadline(2 * deadline.total()));
}

protocol::TLSSessionReport TLSProbe::run(const Deadline& deadline, const Deadline& budget) const
{
    // Both checks come before the first connection, so unusable input fails without any network
    // traffic.
    checkALPN(m_request.alpn);
    checkTexts(m_request);
    try {
        return attempt(deadline, false);
    } catch (EngineError& error) {
        if (error.failure.code != EngineFailure::Code::tls || !error.surveyable)
            throw;
        // Each later handshake gets at most one time-out, and only what is left of the budget.
        const auto later = [&] { return Deadline(std::min(deadline.total(), budget.remaining())); };
        if (!followsLibreSSLRules() && budget.hasTimeLeft()) {
            // This engine also speaks TLS 1.0 and 1.1, which the library allows only at security
            // level 0; that level is used for this one attempt and nowhere else.
            try {
                // later() is worked out anew at each call. With a time-out of 10 s and a first
                // failure after 3 s, 17 s of the budget remain and this attempt gets 10; if it
                // uses them all, the survey gets the last 7.
                return attempt(later(), true);
            } catch (...) {
                // The second failure is dropped, whatever its kind, because the caller is to see
                // the first one; its library errors must not linger for the survey.
                ERR_clear_error();
            }
        }
        if (budget.hasTimeLeft())
            error.failure.diagnosis = surveyLegacyHandshake(m_request, later());
        // error is a reference to the exception in flight, so this rethrow carries the diagnosis
        // just added.
        throw;
    }
}

// Performs one complete probe over one new connection, with a single deadline passed to the
// connect, STARTTLS, handshake and HTTP steps. On an exception, Held releases whatever had been
// acquired by then.
protocol::TLSSessionReport TLSProbe::attempt(const Deadline& deadline, bool legacyProtocols) const
{
    const protocol::TLSProbeRequest& request = m_request;
    protocol::TLSSessionReport report;
    report.engine = protocol::EngineVersion{builtKind, libraryText(OPENSSL_VERSION_TEXT),
                                            libraryText(OpenSSL_version(OPENSSL_VERSION))};
    report.request = request;
    const std::string serverName = request.effectiveServerName();

    Held held;
    // The connect time includes the name lookup, because network::connect resolves the host
    // itself.
    const auto start = Clock::now();
    held.connection = network::connect(request.dialHost(), request.port, deadline);
    report.resolvedAddress = held.connection.address;
    report.connectMilliseconds = millisecondsSince(start);
    const int socket = held.connection.socket.get();

    // This dialogue is in plain text and has to finish before the first TLS byte; the socket is
    // still in blocking mode here.
    if (request.starttls)
        report.preTLSTranscript = startTLS(*request.starttls, socket, serverName, deadline);

    held.context.reset(SSL_CTX_new(TLS_client_method()));
    if (!held.context)
        throw failure(EngineFailure::Code::internalError, "SSL_CTX_new failed", libraryErrors());
    SSL_CTX* context = held.context.get();
    if (legacyProtocols) {
        SSL_CTX_set_min_proto_version(context, TLS1_VERSION);
        SSL_CTX_set_max_proto_version(context, TLS1_1_VERSION);
        SSL_CTX_set_security_level(context, 0);
    } else {
        // korvex's library speaks TLS 1.2 and 1.3 only.
        SSL_CTX_set_min_proto_version(context, followsLibreSSLRules() ? TLS1_2_VERSION : TLS1_VERSION);
    }
    SSL_CTX_set_max_cert_list(context, maxCertificateList);
    SSL_CTX_set_cipher_list(context, cipherList);
    // The handshake goes on whatever certificate the server presents. The chain and host name are
    // judged further down and reported, so a bad certificate still yields a full report.
    SSL_CTX_set_verify(context, SSL_VERIFY_NONE, nullptr);
    if (request.classicalGroupsOnly)
        SSL_CTX_set1_groups_list(context, classicalGroups);

    held.session.reset(SSL_new(context));
    if (!held.session)
        throw failure(EngineFailure::Code::internalError, "SSL_new failed", libraryErrors());
    SSL* session = held.session.get();
    if (const auto indicated = request.indicatedServerName())
        SSL_set_tlsext_host_name(session, indicated->c_str());
    SSL_set1_host(session, serverName.c_str());
    // A server staples an OCSP response only if the client hello asks for one; the answer is read
    // near the end.
    SSL_set_tlsext_status_type(session, TLSEXT_STATUSTYPE_ocsp);
    if (!request.alpn.empty()) {
        const Bytes wire = alpnWire(request.alpn);
        // The library copies the list, so the local buffer may go out of scope here.
        SSL_set_alpn_protos(session, wire.data(), static_cast<unsigned>(wire.size()));
    }
    // SSL_get_error also looks at the thread's error queue, so entries left over from the setup
    // could make a handshake result be misread.
    ERR_clear_error();

    held.identity = useClientIdentity(request.clientIdentityPEM, session);
    // Watched in every probe: a handshake the server ends after asking for a certificate is about
    // that certificate, whichever tool asked.
    held.observer = std::make_unique<ClientAuthObserver>();
    SSL_set_msg_callback(session, &TLSProbe::messageCallback);
    // The session keeps this raw pointer, so the observer must stay alive for as long as the
    // session exchanges messages; Held owns both.
    SSL_set_msg_callback_arg(session, held.observer.get());
    // Has to precede the handshake, since a TLS 1.3 client announces this ability in its client
    // hello.
    if (request.checkClientAuth)
        SSL_set_post_handshake_auth(session, 1);

    // The session uses the descriptor without owning it; held.connection still closes it.
    SSL_set_fd(session, socket);
    // Non-blocking mode lets handshake wait against the deadline as a whole instead of being held
    // inside a single read or write.
    net::setBlocking(socket, false);
    held.nonBlocking = true;
    const auto handshakeStart = Clock::now();
    try {
        handshake(session, socket, deadline);
    } catch (EngineError& error) {
        // The observer's flag was set by the message callback during the handshake. With
        // surveyable cleared, run passes this error on without another attempt.
        if (held.observer->requested && error.failure.code == EngineFailure::Code::tls) {
            // Older protocols and ciphers would not change the server's mind about the certificate.
            error.surveyable = false;
            error.failure.diagnosis = refusedCertificateDiagnosis(held.identity.get());
        }
        if (request.checkClientAuth)
            error.failure.clientAuth =
                clientAuthReport(session, held.observer->requested, held.identity.get(), std::nullopt);
        else
            error.failure.clientAuth.reset();
        throw;
    }
    report.handshakeMilliseconds = millisecondsSince(handshakeStart);

    // In TLS 1.3 the client finishes its handshake before the server has judged the client
    // certificate, so a refusal can arrive as an alert afterwards. Reading here gives it a chance
    // to show up in the report.
    if (request.checkClientAuth) {
        auto alert = readAfterHandshake(session, socket);
        report.clientAuth = clientAuthReport(session, held.observer->requested, held.identity.get(), alert);
    }
    if (request.httpPath) {
        // Saved before the exchange because the callback may set the flag during it; the
        // comparison below depends on the earlier value.
        const bool requestedBefore = held.observer->requested;
        HTTPRequest http{*request.httpPath, serverName, request.httpBodyLimit, request.httpMethod, request.httpBody,
                         request.httpContentType};
        report.http = exchangeHTTP(session, socket, http, deadline);
        if (request.checkClientAuth && !requestedBefore && held.observer->requested) {
            // Only the HTTP request provoked the certificate request (a renegotiation or TLS 1.3
            // post-handshake authentication): this report replaces the first.
            report.clientAuth = clientAuthReport(session, true, held.identity.get(), report.http->problem);
            report.clientAuth->requestedDuringRequest = true;
        }
    }

    report.protocolVersion = libraryText(SSL_get_version(session));
    if (const SSL_CIPHER* cipher = SSL_get_current_cipher(session)) {
        report.cipherSuite = libraryText(SSL_CIPHER_get_name(cipher));
        report.cipherBits = SSL_CIPHER_get_bits(cipher, nullptr);
    }
    report.keyExchangeGroup = keyExchangeGroup(session);
    report.peerSignature = peerSignature(session);

    const unsigned char* selected = nullptr;
    unsigned selectedLength = 0;
    // The name is borrowed from the session and has no terminating NUL, so the length must go with
    // it. Without an agreed protocol the pointer is null and the length zero.
    SSL_get0_alpn_selected(session, &selected, &selectedLength);
    if (selected && selectedLength >= 1)
        report.alpn = libraryText(std::string_view(reinterpret_cast<const char*>(selected), selectedLength));
    report.sessionResumed = SSL_session_reused(session) == 1;

    std::vector<X509*> chain;
    std::size_t sent = 0;
    // On the client side this list begins with the server's own certificate, which is why
    // chain.front() is used below. The session owns the certificates, so the pointers in chain are
    // good only while it lives.
    if (STACK_OF(X509)* peers = SSL_get_peer_cert_chain(session)) {
        sent = static_cast<std::size_t>(sk_X509_num(peers));
        for (std::size_t i = 0; i < sent && chain.size() < maxPeerCertificates; ++i) {
            X509* certificate = sk_X509_value(peers, static_cast<int>(i));
            if (!certificate)
                continue;
            chain.push_back(certificate);
            report.peerChain.push_back(certificateInfo(certificate));
        }
    }
    if (!chain.empty()) {
        report.engineVerify = sent > maxPeerCertificates ? omittedPeerCertificates(sent)
                                                         : verifyChain(chain.front(), chain, request);
        // The host name check needs just the first certificate, so it runs even when the chain was
        // too long to be verified.
        report.hostnameMatches = checkHost(chain.front(), serverName);
    } else {
        report.engineVerify = protocol::EngineVerifyResult{-1, "The server sent no certificate."};
    }

    const unsigned char* stapled = nullptr;
    // The length is -1 when the server stapled nothing, so both pointer and length are tested
    // before the cast to an unsigned size. The bytes belong to the session.
    const long stapledLength = SSL_get_tlsext_status_ocsp_resp(session, &stapled);
    if (stapled && stapledLength >= 1)
        report.ocspStapling = protocol::OCSPStapleStatus(coding::Case<"stapled", protocol::OCSPStapleInfo>{
            stapledOCSP(std::span<const std::uint8_t>(stapled, static_cast<std::size_t>(stapledLength)))});

    // Sends the closing alert without waiting for the server's own. The result does not affect the
    // finished report, and clearing the queue keeps any error from reaching later work on this
    // thread.
    SSL_shutdown(session);
    ERR_clear_error();
    return report;
}

protocol::EngineResponse handleProbe(const protocol::TLSProbeRequest& request)
{
    return protocol::response::Probed{TLSProbe(request).run()};
}

} // namespace vantrel::engine
