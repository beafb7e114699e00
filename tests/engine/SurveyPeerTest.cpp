// The legacy handshake survey: its sentences, and servers that only speak old protocols or ciphers,
// probed in-process (ostrel's rules) and through the korvex executable.

#include "EngineHarness.h"
#include "engine/Probe.h"
#include "peers/Peers.h"
#include "scripts/ScriptedServer.h"

#include <gtest/gtest.h>

#include <csignal>

namespace vantrel::engine {
namespace {

using protocol::EngineFailure;

// Calls TLSProbe::diagnosis directly with plain values, so ciphers that the installed library may
// lack can still be checked. The expected texts fix its shape: an opening with version and cipher,
// then the reasons joined by semicolons with the first one capitalised, then the closing sentence.
// When no reason applies, the remark about the library's default security level takes their place.
TEST(SurveyText, DiagnosisOfWhatTheServerNegotiated)
{
    const struct
    {
        const char* name;
        std::string version;
        // One cipher name yields at most one cipher reason, even when several weak parts occur in
        // it: RC4-MD5 and EXP-RC4-MD5 both name RC4 alone.
        std::string cipher;
        // When set, the opening gains a bracket such as "(DHE 1024-bit)", and a size under 2048
        // adds a reason of its own. The row with exactly 2048 pins the bound: the size is shown
        // but not complained about.
        std::optional<int> dhBits;
        std::string expected;
    } cases[] = {
        {"TLS 1.0, 3DES and small DH", "TLSv1", "DHE-RSA-DES-CBC3-SHA", 1024,
         "With TLS 1.0 and legacy ciphers allowed, the server negotiated TLSv1 with DHE-RSA-DES-CBC3-SHA (DHE "
         "1024-bit). It offers no TLS 1.2 or 1.3; its cipher uses 3DES, which modern clients refuse; its "
         "Diffie-Hellman parameters are 1024 bits, under the 2048 modern clients require. The server needs a "
         "modern configuration."},
        {"RC4 before MD5", "TLSv1.2", "RC4-MD5", std::nullopt,
         "With TLS 1.0 and legacy ciphers allowed, the server negotiated TLSv1.2 with RC4-MD5. Its cipher uses RC4, "
         "which modern clients refuse. The server needs a modern configuration."},
        {"RC4 before EXP", "TLSv1.2", "EXP-RC4-MD5", std::nullopt,
         "With TLS 1.0 and legacy ciphers allowed, the server negotiated TLSv1.2 with EXP-RC4-MD5. Its cipher uses "
         "RC4, which modern clients refuse. The server needs a modern configuration."},
        {"DH of 2048 bits is no reason", "TLSv1.2", "DHE-RSA-AES128-GCM-SHA256", 2048,
         "With TLS 1.0 and legacy ciphers allowed, the server negotiated TLSv1.2 with DHE-RSA-AES128-GCM-SHA256 "
         "(DHE 2048-bit). The library's default security level still refuses it; the server needs a modern "
         "configuration."},
        {"modern ECDHE", "TLSv1.2", "ECDHE-RSA-AES128-GCM-SHA256", std::nullopt,
         "With TLS 1.0 and legacy ciphers allowed, the server negotiated TLSv1.2 with ECDHE-RSA-AES128-GCM-SHA256. "
         "The library's default security level still refuses it; the server needs a modern configuration."},
        {"SSL 3 and no encryption", "SSLv3", "NULL-SHA", std::nullopt,
         "With TLS 1.0 and legacy ciphers allowed, the server negotiated SSLv3 with NULL-SHA. It offers no TLS 1.2 "
         "or 1.3; its cipher uses no encryption at all, which modern clients refuse. The server needs a modern "
         "configuration."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Compares the whole text, so a change of wording or punctuation in the engine has to be
        // made here too.
        EXPECT_EQ(TLSProbe::diagnosis(c.version, c.cipher, c.dhBits), c.expected);
    }
}

// secondAttemptText puts a fixed opening before the failure message and picks a hint from the
// message's wording. The rows with an empty hint pin that a time-out or a refused connection gets
// no advice about ciphers.
TEST(SurveyText, SecondAttemptHints)
{
    const std::string opening = "A second attempt with TLS 1.0 and legacy ciphers allowed failed too: ";
    const struct
    {
        const char* name;
        std::string message;
        // Begins with a space because it is appended straight after the message's full stop.
        std::string hint;
    } cases[] = {
        {"small DH key", "dh key too small.",
         " The server's Diffie-Hellman parameters are shorter than the library accepts even at its lowest security "
         "level (under 1024 bits)."},
        {"no cipher in common", "sslv3 alert handshake failure.", " No cipher in common, even with RC4 and 3DES on offer."},
        {"time-out", "the server did not answer within 5 s.", ""},
        {"refused connection", "Could not connect to 127.0.0.1:9: Connection refused.", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TLSProbe::secondAttemptText(c.message), opening + c.message + c.hint);
    }
    // This engine already tried TLS 1.0 and 1.1, so it sends nobody to the other engine.
    EXPECT_EQ(TLSProbe::secondAttemptText("unsupported protocol."), opening + "unsupported protocol.");
}

// The script closes the first connection after 0.6 s and then holds the next one silent for 30 s,
// far longer than the probe may last, so the attempts after the first can only end by running out
// of time.
TEST(SurveyBudget, TheSecondAttemptAndTheSurveyShareTheProbesBudget)
{
    if (!testpeers::hasProgram("python3"))
        GTEST_SKIP() << "python3 is needed for the scripted server";
    // The first handshake fails after 0.6 s; the legacy retry and the survey meet silence.
    testpeers::ScriptedServer server(nlohmann::json::array(
        {nlohmann::json::array({nlohmann::json::array({"sleep", 0.6}), nlohmann::json::array({"close"})}),
         nlohmann::json::array({nlohmann::json::array({"sleep", 30})})}));
    protocol::TLSProbeRequest request;
    request.host = "127.0.0.1";
    request.port = server.port();
    // The sums rest on this value: of two seconds in all, 0.6 s go to the first handshake and 1 s
    // to the retry, which leaves about 0.4 s, reported as 0 whole seconds.
    request.timeoutSeconds = 1;
    try {
        (void)TLSProbe(request).run();
        FAIL() << "the probe succeeded";
    } catch (const EngineError& error) {
        EXPECT_EQ(error.failure.code, EngineFailure::Code::tls);
        // The retry used up a full second of the two, so the survey cannot have had one.
        const std::string opening = "A second attempt with TLS 1.0 and legacy ciphers allowed failed too: ";
        // The diagnosis is an optional, and an empty one also differs from this text, so the check
        // holds whether or not a diagnosis was made.
        EXPECT_NE(error.failure.diagnosis, opening + "the server did not answer within 1 s.");
        // A missing diagnosis is accepted; one that is present must show that less than a full
        // second was left.
        if (error.failure.diagnosis) {
            EXPECT_EQ(*error.failure.diagnosis, opening + "the server did not answer within 0 s.");
        }
    }
}

class SurveyPeer : public test::PKISuite
{
protected:
    // Reads the suite's PKI, so call it only from a test body, after SetUp has checked that the
    // PKI exists. The connection goes to the numeric address while the server name is localhost, a
    // name the leaf certificate carries.
    static protocol::TLSProbeRequest request(std::uint16_t port)
    {
        protocol::TLSProbeRequest r;
        r.host = "127.0.0.1";
        r.port = port;
        r.serverName = "localhost";
        r.timeoutSeconds = 10;
        // Makes the test CA the trust anchor, without which the leaf could not verify.
        // TestPKI::der keeps no copy, so each call runs openssl again.
        r.anchorsDER = {pki->der("ca.pem")};
        return r;
    }
};

// The same server is probed twice: in-process, where the probe must succeed and agree with
// s_client, and through the korvex program, where it must fail with a diagnosis that points to the
// other engine.
TEST_F(SurveyPeer, TLS10OnlyServerIsReachedByOstrelAndDiagnosedByKorvex)
{
    // Recent OpenSSL releases refuse TLS 1.0 above security level 0, so the protocol option alone
    // would not give a server that can complete the handshake.
    test::OpenSSLServer server(serving({"-tls1", "-cipher", "DEFAULT@SECLEVEL=0"}));
    // The server's constructor only records a failure and goes on; this check ends the test before
    // port 0 would be probed.
    ASSERT_TRUE(server.ready());

    const auto report = TLSProbe(request(server.port())).run();
    EXPECT_EQ(report.protocolVersion, "TLSv1");
    EXPECT_TRUE(report.engineVerify.isOK()) << report.engineVerify.message;
    // The cipher depends on the installed library, so it is compared with what s_client negotiates
    // and not with a fixed name. The client needs security level 0 for the same reason as the
    // server.
    const auto view = test::openSSLClientView(server.port(), {"-cipher", "DEFAULT@SECLEVEL=0", "-tls1"});
    EXPECT_EQ(report.protocolVersion, view.protocol);
    EXPECT_EQ(report.cipherSuite, view.cipher);

    test::RunningEngine korvex(protocol::EngineKind::libressl);
    ASSERT_TRUE(korvex.running());
    // A failure from the separate program arrives as a response and not as an exception, hence the
    // pointer that has to be checked before its fields are read.
    const auto response = korvex.ask(protocol::request::Probe{request(server.port())});
    const auto* failure = test::failureOf(response);
    ASSERT_NE(failure, nullptr) << "korvex reached a TLS 1.0 server";
    EXPECT_EQ(failure->code, EngineFailure::Code::tls);
    // rfind with position 0 tests for a prefix; the text after it comes from the TLS library and
    // is left open.
    EXPECT_EQ(failure->message.rfind("TLS handshake failed: ", 0), 0u) << failure->message;
    ASSERT_TRUE(failure->diagnosis);
    // korvex's second attempt keeps to TLS 1.2 and 1.3, and says so.
    EXPECT_EQ(failure->diagnosis->rfind("A second attempt with legacy ciphers allowed failed too: ", 0), 0u)
        << *failure->diagnosis;
    // Searched for anywhere in the text, because the library's own message stands between the
    // opening and this hint.
    EXPECT_NE(failure->diagnosis->find(" This engine speaks TLS 1.2 and 1.3 only; the OpenSSL engine (Settings ▸ "
                                       "General) can try TLS 1.0 and 1.1."),
              std::string::npos)
        << *failure->diagnosis;
}

// The server is held to TLS 1.2 because the -cipher option does not govern TLS 1.3 suites, and a
// 1.3 handshake would simply succeed with encryption. The cipher is an ECDSA one to match the
// leaf's P-256 key.
TEST_F(SurveyPeer, NullCipherOnlyServerIsDiagnosedByBothEngines)
{
    // This library build has no 3DES or RC4; a cipher without encryption is as old-fashioned.
    test::OpenSSLServer server(serving({"-tls1_2", "-cipher", "ECDHE-ECDSA-NULL-SHA@SECLEVEL=0"}));
    ASSERT_TRUE(server.ready());
    const std::string expected = "With TLS 1.0 and legacy ciphers allowed, the server negotiated TLSv1.2 with "
                                 "ECDHE-ECDSA-NULL-SHA. Its cipher uses no encryption at all, which modern clients "
                                 "refuse. The server needs a modern configuration.";
    try {
        (void)TLSProbe(request(server.port())).run();
        FAIL() << "the probe succeeded";
    } catch (const EngineError& error) {
        EXPECT_EQ(error.failure.code, EngineFailure::Code::tls);
        // Wrapping the expected text in an optional makes a missing diagnosis an ordinary
        // mismatch, with no dereference of an empty value.
        EXPECT_EQ(error.failure.diagnosis, std::optional<std::string>(expected));
    }
    test::RunningEngine korvex(protocol::EngineKind::libressl);
    ASSERT_TRUE(korvex.running());
    const auto response = korvex.ask(protocol::request::Probe{request(server.port())});
    const auto* failure = test::failureOf(response);
    ASSERT_NE(failure, nullptr);
    // Differs from the in-process text only in its opening, which leaves out TLS 1.0 because this
    // engine does not offer it.
    const std::string korvexExpected = "With legacy ciphers allowed, the server negotiated TLSv1.2 with "
                                       "ECDHE-ECDSA-NULL-SHA. Its cipher uses no encryption at all, which modern "
                                       "clients refuse. The server needs a modern configuration.";
    EXPECT_EQ(failure->diagnosis, std::optional<std::string>(korvexExpected)) << failure->message;
}

} // namespace
} // namespace vantrel::engine
