// Client certificates in the probe, against openssl s_server asking for (-verify) or requiring
// (-Verify) one.

#include "engine/Probe.h"
#include "peers/Peers.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>

namespace vantrel::engine {
namespace {

using protocol::EngineFailure;
using protocol::TLSProbeRequest;

class ClientAuthPeer : public test::PKISuite
{
protected:
    static TLSProbeRequest request(std::uint16_t port, std::optional<std::string> identity, bool check = true)
    {
        TLSProbeRequest r;
        r.host = "127.0.0.1";
        r.port = port;
        r.serverName = "localhost";
        r.timeoutSeconds = 10;
        r.anchorsDER = {pki->der("ca.pem")};
        r.clientIdentityPEM = std::move(identity);
        r.checkClientAuth = check;
        return r;
    }

    static std::string pem(const std::vector<std::string>& names)
    {
        std::string text;
        for (const auto& name : names)
            text += pki->text(name);
        return text;
    }
};

TEST_F(ClientAuthPeer, OptionalRequestWithListedIssuers)
{
    test::OpenSSLServer server(serving({"-verify", "1", "-CAfile", pki->path("client-ca.pem")}));
    ASSERT_TRUE(server.ready());
    const struct
    {
        const char* name;
        std::optional<std::string> identity;
        bool offered;
        std::optional<bool> accepted;
    } cases[] = {
        {"no identity", std::nullopt, false, std::nullopt},
        {"identity issued by the listed CA", pem({"client.pem", "client.key"}), true, true},
        // The chain holds the listed CA itself: its subject equals the listed name.
        {"key, leaf and the CA's certificate", pem({"client.key", "client-ca.pem", "client.pem"}), true, true},
        {"identity of another CA", pem({"leaf.key", "leaf.pem"}), true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto report = TLSProbe(request(server.port(), c.identity)).run();
        ASSERT_TRUE(report.clientAuth);
        const auto& auth = *report.clientAuth;
        EXPECT_TRUE(auth.requested);
        ASSERT_EQ(auth.acceptableIssuers.size(), 1u);
        EXPECT_NE(auth.acceptableIssuers[0].find("Vantrel Client CA"), std::string::npos) << auth.acceptableIssuers[0];
        EXPECT_EQ(auth.identityOffered, c.offered);
        EXPECT_EQ(auth.issuerAccepted, c.accepted);
        EXPECT_FALSE(auth.alertAfterHandshake);
        EXPECT_FALSE(auth.requestedDuringRequest);
        if (c.offered) {
            ASSERT_TRUE(auth.identitySubject);
            ASSERT_TRUE(auth.identityIssuer);
        } else {
            EXPECT_FALSE(auth.identitySubject);
        }
    }
    // The installed certificate is the one matching the key, not the first in the text.
    const auto report = TLSProbe(request(server.port(), pem({"client.key", "client-ca.pem", "client.pem"}))).run();
    EXPECT_NE(report.clientAuth->identitySubject->find("Vantrel Test Client"), std::string::npos);
    EXPECT_NE(report.clientAuth->identityIssuer->find("Vantrel Client CA"), std::string::npos);
}

TEST_F(ClientAuthPeer, RequestWithoutIssuerNamesIsSeenByTheCallback)
{
    test::OpenSSLServer server(serving({"-verify", "1"}));
    ASSERT_TRUE(server.ready());
    const auto report = TLSProbe(request(server.port(), pem({"client.pem", "client.key"}))).run();
    ASSERT_TRUE(report.clientAuth);
    EXPECT_TRUE(report.clientAuth->requested);
    EXPECT_TRUE(report.clientAuth->acceptableIssuers.empty());
    EXPECT_TRUE(report.clientAuth->identityOffered);
    EXPECT_FALSE(report.clientAuth->issuerAccepted);

    // Without the check nothing is watched or reported.
    EXPECT_FALSE(TLSProbe(request(server.port(), std::nullopt, false)).run().clientAuth);
}

TEST_F(ClientAuthPeer, RequiredCertificateMissingUnderTLS13ShowsAsLateAlert)
{
    test::OpenSSLServer server(serving({"-Verify", "1", "-tls1_3", "-CAfile", pki->path("client-ca.pem")}));
    ASSERT_TRUE(server.ready());
    const auto report = TLSProbe(request(server.port(), std::nullopt)).run();
    EXPECT_EQ(report.protocolVersion, "TLSv1.3");
    ASSERT_TRUE(report.clientAuth);
    EXPECT_TRUE(report.clientAuth->requested);
    EXPECT_FALSE(report.clientAuth->identityOffered);
    ASSERT_TRUE(report.clientAuth->alertAfterHandshake);
    EXPECT_NE(report.clientAuth->alertAfterHandshake->find("certificate required"), std::string::npos)
        << *report.clientAuth->alertAfterHandshake;

    // With the identity the server wants, no alert comes.
    const auto accepted = TLSProbe(request(server.port(), pem({"client.pem", "client.key"}))).run();
    EXPECT_FALSE(accepted.clientAuth->alertAfterHandshake);
    EXPECT_EQ(accepted.clientAuth->issuerAccepted, true);
}

TEST_F(ClientAuthPeer, RequiredCertificateMissingUnderTLS12FailsTheHandshake)
{
    test::OpenSSLServer server(serving({"-Verify", "1", "-tls1_2", "-CAfile", pki->path("client-ca.pem")}));
    ASSERT_TRUE(server.ready());
    for (bool check : {true, false}) {
        SCOPED_TRACE(check ? "watching" : "not watching");
        try {
            (void)TLSProbe(request(server.port(), std::nullopt, check)).run();
            FAIL() << "the probe succeeded";
        } catch (const EngineError& error) {
            EXPECT_EQ(error.failure.code, EngineFailure::Code::tls);
            EXPECT_EQ(error.failure.message.rfind("TLS handshake failed: ", 0), 0u) << error.failure.message;
            EXPECT_FALSE(error.failure.libraryErrors.empty());
            ASSERT_EQ(error.failure.clientAuth.has_value(), check);
            if (check) {
                EXPECT_TRUE(error.failure.clientAuth->requested);
                EXPECT_EQ(error.failure.clientAuth->acceptableIssuers.size(), 1u);
                EXPECT_FALSE(error.failure.clientAuth->alertAfterHandshake);
            }
        }
    }
}

// Under TLS 1.2 the server's refusal of the certificate ends the handshake; older protocols and
// ciphers would not change that, so the diagnosis is about the certificate, in every tool.
TEST_F(ClientAuthPeer, RefusedCertificateUnderTLS12IsTheDiagnosis)
{
    test::OpenSSLServer server(
        serving({"-Verify", "1", "-verify_return_error", "-tls1_2", "-CAfile", pki->path("client-ca.pem")}));
    ASSERT_TRUE(server.ready());
    const struct
    {
        const char* name;
        std::optional<std::string> identity;
        bool check;
        std::string diagnosis;
    } cases[] = {
        {"no identity", std::nullopt, true,
         "The server asked for a client certificate and ended the handshake when none was offered: it requires one."},
        {"no identity, not watching", std::nullopt, false,
         "The server asked for a client certificate and ended the handshake when none was offered: it requires one."},
        {"identity of another CA", pem({"leaf.key", "leaf.pem"}), true,
         "The server asked for a client certificate and ended the handshake after “CN=localhost” was offered: it "
         "refused that identity."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            (void)TLSProbe(request(server.port(), c.identity, c.check)).run();
            FAIL() << "the probe succeeded";
        } catch (const EngineError& error) {
            EXPECT_EQ(error.failure.code, EngineFailure::Code::tls);
            EXPECT_EQ(error.failure.diagnosis, c.diagnosis);
            EXPECT_EQ(error.failure.clientAuth.has_value(), c.check);
        }
    }
}

// The server lists its root; the identity is issued by an intermediate under it, sent along.
TEST_F(ClientAuthPeer, IssuerFoundAnywhereInTheIdentityChain)
{
    const auto file = [](const std::string& name) { return pki->path("chain-" + name); };
    std::ofstream(file("ca.ext")) << "basicConstraints = critical, CA:TRUE\nkeyUsage = critical, keyCertSign\n";
    std::ofstream(file("client.ext")) << "extendedKeyUsage = clientAuth\n";
    const auto make = [&](const std::string& name, const std::string& subject, const std::string& issuer,
                          const std::string& issuerKey, const std::string& extensions) {
        return test::runProgram({"openssl", "req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                                 "-nodes", "-keyout", file(name + ".key"), "-out", file(name + ".csr"), "-subj",
                                 "/CN=" + subject})
                       .status == 0 &&
               test::runProgram({"openssl", "x509", "-req", "-in", file(name + ".csr"), "-CA", issuer, "-CAkey",
                                 issuerKey, "-CAcreateserial", "-days", "30", "-extfile", file(extensions), "-out",
                                 file(name + ".pem")})
                       .status == 0;
    };
    ASSERT_TRUE(make("sub", "Vantrel Client Sub CA", pki->path("client-ca.pem"), pki->path("client-ca.key"), "ca.ext"));
    ASSERT_TRUE(make("client", "Vantrel Sub Client", file("sub.pem"), file("sub.key"), "client.ext"));

    test::OpenSSLServer server(
        serving({"-Verify", "2", "-verify_return_error", "-tls1_3", "-CAfile", pki->path("client-ca.pem")}));
    ASSERT_TRUE(server.ready());
    const auto report = TLSProbe(request(server.port(), pem({"chain-client.key", "chain-client.pem", "chain-sub.pem"}))).run();
    ASSERT_TRUE(report.clientAuth);
    EXPECT_FALSE(report.clientAuth->alertAfterHandshake) << "the server took the identity";
    EXPECT_EQ(report.clientAuth->issuerAccepted, true);
}

TEST_F(ClientAuthPeer, UnusableIdentitiesFailBeforeTheHandshake)
{
    // A listener that never answers: a failure after the handshake started would be a time-out.
    test::SilentListener listener;
    ASSERT_TRUE(listener.ok());
    const struct
    {
        const char* name;
        std::string identity;
        EngineFailure::Code code;
        const char* message;
    } cases[] = {
        {"certificate only", pem({"client.pem"}), EngineFailure::Code::invalidInput,
         "The client identity has no private key."},
        {"key of another certificate", pem({"leaf.key", "client.pem"}), EngineFailure::Code::invalidInput,
         "The client identity's private key does not belong to any of its certificates."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            (void)TLSProbe(request(listener.port(), c.identity)).run();
            FAIL() << "the probe succeeded";
        } catch (const EngineError& error) {
            EXPECT_EQ(error.failure.code, c.code);
            EXPECT_EQ(error.failure.message, c.message);
            EXPECT_TRUE(error.failure.libraryErrors.empty());
            EXPECT_FALSE(error.failure.clientAuth);
            EXPECT_FALSE(error.failure.diagnosis);
        }
    }
}

} // namespace
} // namespace vantrel::engine
