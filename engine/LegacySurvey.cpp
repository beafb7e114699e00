/*
 * Makes a second connection to a server with old protocols and ciphers allowed, to explain in
 * words why a modern handshake did not work. The survey connects, upgrades through STARTTLS when
 * asked, shakes hands at security level 0 and reads off the version, the cipher and the
 * Diffie-Hellman size. A completed handshake goes to diagnosis, an EngineError to
 * secondAttemptText, and other trouble gives no text. Each way out releases the session, the
 * context and the socket and empties the library's error queue.
 */
#include "engine/EngineBuild.h"
#include "engine/Network.h"
#include "engine/Probe.h"
#include "engine/Providers.h"
#include "engine/Starttls.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace vantrel::engine {

namespace {

// One row of the search table: a piece of an upper-cased cipher name and the words that stand for
// it in the diagnosis.
struct CipherWeakness
{
    std::string_view pattern;
    std::string_view text;
};

// Searched in this order; the first match is the one reported.
constexpr std::array<CipherWeakness, 6> cipherWeaknesses{{
    {"NULL", "no encryption at all"},
    {"RC4", "RC4"},
    {"DES-CBC3", "3DES"},
    {"3DES", "3DES"},
    {"EXP", "an export-grade cipher"},
    {"MD5", "MD5"},
}};

std::string upper(std::string text)
{
    // The unsigned char parameter matters: toupper is undefined for the negative values a plain
    // char can hold.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The search resumes at the position of the erased piece, since the rest of the text has moved up
// to it. The part must not be empty: an empty one is found at the same place again and the loop
// would not end.
void eraseAll(std::string& text, std::string_view part)
{
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at))
        text.erase(at, part.size());
}

// What the survey's handshake allows: korvex keeps to TLS 1.2 and 1.3 there too.
std::string legacyAllowance()
{
    return followsLibreSSLRules() ? "legacy ciphers" : "TLS 1.0 and legacy ciphers";
}

} // namespace

// Collects up to three reasons and joins them into one sentence. For "TLSv1", "DES-CBC3-SHA" and
// 1024 bits these are the missing TLS 1.2 or 1.3, 3DES as the first matching pattern, and
// parameters under 2048 bits. They are joined with "; ", and the sentence then starts with "It
// offers no TLS 1.2 or 1.3".
std::string TLSProbe::diagnosis(const std::string& version, const std::string& cipher, std::optional<int> dhBits)
{
    std::vector<std::string> reasons;
    if (version == "TLSv1" || version == "TLSv1.1" || version.starts_with("SSLv"))
        reasons.emplace_back("it offers no TLS 1.2 or 1.3");
    const std::string cipherUpper = upper(cipher);
    for (const auto& weakness : cipherWeaknesses) {
        if (cipherUpper.find(weakness.pattern) != std::string::npos) {
            reasons.push_back("its cipher uses " + std::string(weakness.text) + ", which modern clients refuse");
            break;
        }
    }
    // Exactly 2048 bits is accepted; a handshake without finite-field Diffie-Hellman has no value
    // here and adds no reason.
    if (dhBits && *dhBits < 2048)
        reasons.push_back("its Diffie-Hellman parameters are " + std::to_string(*dhBits) +
                          " bits, under the 2048 modern clients require");

    std::string text = "With " + legacyAllowance() + " allowed, the server negotiated " + version + " with " + cipher;
    if (dhBits)
        text += " (DHE " + std::to_string(*dhBits) + "-bit)";
    text += ".";
    if (reasons.empty())
        return text + " The library's default security level still refuses it; the server needs a modern configuration.";
    std::string joined;
    for (const auto& reason : reasons)
        joined += (joined.empty() ? "" : "; ") + reason;
    // There is a first character to change because an empty list of reasons has already returned
    // above.
    joined[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(joined[0])));
    return text + " " + joined + ". The server needs a modern configuration.";
}

// Turns the failure of the second attempt into a hint by searching the lower-cased message. The
// branches are tried in order and at most one hint is added, so a message that fits several gets
// the earliest; one that fits none is returned without a hint.
std::string TLSProbe::secondAttemptText(const std::string& message)
{
    std::string text = "A second attempt with " + legacyAllowance() + " allowed failed too: " + message;
    const std::string lowered = lower(message);
    const auto has = [&](std::string_view part) { return lowered.find(part) != std::string::npos; };
    if (has("dh "))
        text += " The server's Diffie-Hellman parameters are shorter than the library accepts even at its lowest "
                "security level (under 1024 bits).";
    else if (has("protocol version") || has("unsupported protocol") || has("no protocols available")) {
        // Only true of the engine that keeps to TLS 1.2 and 1.3; the other one already tried 1.0.
        if (followsLibreSSLRules())
            text += " This engine speaks TLS 1.2 and 1.3 only; the OpenSSL engine (Settings ▸ General) can try "
                    "TLS 1.0 and 1.1.";
    } else if (has("handshake failure"))
        text += " No cipher in common, even with RC4 and 3DES on offer.";
    return text;
}

// Returns a text for a finished handshake and for an EngineError, and no value when the library
// cannot create its objects or another exception arrives. Exceptions raised inside the try block
// do not reach the caller.
std::optional<std::string> TLSProbe::surveyLegacyHandshake(const protocol::TLSProbeRequest& request,
                                                           const Deadline& deadline)
{
    const std::string serverName = request.effectiveServerName();
    Connection connection;
    crypto::SSLContextHandle context;
    crypto::SSLHandle session;
    bool nonBlocking = false;
    // The session goes first because it uses both the context and the socket. Blocking mode is put
    // back only if it was changed and the socket still exists. Calling this twice is harmless,
    // which matters when an exception follows the release on the success path.
    auto release = [&] {
        session.reset();
        context.reset();
        if (nonBlocking && connection.socket)
            net::setBlocking(connection.socket.get(), true);
        connection.socket.reset();
    };
    try {
        connection = network::connect(request.dialHost(), request.port, deadline);
        // STARTTLS is spoken in plain text on the fresh connection, so it has to finish before the
        // TLS session takes over the socket.
        if (request.starttls)
            (void)startTLS(*request.starttls, connection.socket.get(), serverName, deadline);
        // Every cipher the library has is on offer, those of its legacy module too.
        loadLegacyProvider();
        context.reset(SSL_CTX_new(TLS_client_method()));
        if (!context) {
            release();
            ERR_clear_error();
            return std::nullopt;
        }
        SSL_CTX_set_min_proto_version(context.get(), followsLibreSSLRules() ? TLS1_2_VERSION : TLS1_VERSION);
        // The survey is about protocol and cipher, so an untrusted or expired certificate must not
        // end the handshake early.
        SSL_CTX_set_verify(context.get(), SSL_VERIFY_NONE, nullptr);
        session.reset(SSL_new(context.get()));
        if (!session) {
            release();
            ERR_clear_error();
            return std::nullopt;
        }
        // Level 0 lifts the library's minimum strengths for ciphers and key sizes. At the default
        // level the weak offers would be dropped even though the cipher list below names them.
        // COMPLEMENTOFALL adds the suites that ALL leaves out, those without encryption.
        SSL_set_security_level(session.get(), 0);
        SSL_set_cipher_list(session.get(), "ALL:COMPLEMENTOFALL");
        if (const auto indicated = request.indicatedServerName())
            SSL_set_tlsext_host_name(session.get(), indicated->c_str());
        // SSL_get_error also looks at the error queue, so entries left by the set-up calls could
        // be mistaken for a handshake failure.
        ERR_clear_error();

        const int socket = connection.socket.get();
        SSL_set_fd(session.get(), socket);
        // From here on a read or write that has to wait returns at once, which lets the handshake
        // keep to the deadline. The flag tells release to undo this.
        net::setBlocking(socket, false);
        nonBlocking = true;
        handshake(session.get(), socket, deadline);

        const std::string version = libraryText(SSL_get_version(session.get()));
        const SSL_CIPHER* current = SSL_get_current_cipher(session.get());
        const std::string cipher = current ? libraryText(SSL_CIPHER_get_name(current)) : "an unknown cipher";
        std::optional<int> dhBits;
        EVP_PKEY* key = nullptr;
        // The library hands over a reference to the server's temporary key, which the handle
        // frees. Keys of other types, such as those of elliptic-curve exchanges, leave dhBits
        // without a value.
        if (SSL_get_peer_tmp_key(session.get(), &key) == 1 && key) {
            crypto::PKeyHandle owned(key);
            const int type = EVP_PKEY_get_base_id(key);
            if (type == EVP_PKEY_DH || type == EVP_PKEY_DHX)
                dhBits = EVP_PKEY_get_bits(key);
        }
        // One call sends close_notify and does not wait for the server's own. Its result does not
        // matter since the connection is dropped next.
        SSL_shutdown(session.get());
        ERR_clear_error();
        release();
        return diagnosis(version, cipher, dhBits);
    } catch (const EngineError& error) {
        release();
        ERR_clear_error();
        std::string message = error.failure.message;
        // The message becomes part of a sentence that already says the attempt failed, so the
        // prefix would say it twice.
        eraseAll(message, "TLS handshake failed: ");
        return secondAttemptText(message);
    } catch (...) {
        release();
        ERR_clear_error();
        return std::nullopt;
    }
}

} // namespace vantrel::engine
