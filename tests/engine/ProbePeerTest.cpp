// The TLS probe against openssl s_server on 127.0.0.1, compared with what openssl s_client reports.

#include "EngineHarness.h"
#include "ProbeRun.h"
#include "peers/Peers.h"

#include <gtest/gtest.h>

#include <fstream>

namespace vantrel::engine {
namespace {

using protocol::EngineFailure;
using protocol::TLSProbeRequest;
using protocol::TLSSessionReport;

// The peers are openssl s_server processes started with certificates from the suite's shared pki.
// Most tests build a request with request(), change the fields they are about, and compare the
// report with literal values and, where it can judge the same thing, with s_client.
class ProbePeer : public test::PKISuite
{
protected:
    // The defaults describe a probe that succeeds: the address of the local server, a name the
    // leaf certificate covers, and the CA that issued it as the anchor. Equal arguments give equal
    // requests, which the comparison with the echoed request in BothEnginesAnswerTheProbeRequest
    // relies on.
    static TLSProbeRequest request(std::uint16_t port, const std::string& serverName = "localhost")
    {
        TLSProbeRequest r;
        r.host = "127.0.0.1";
        r.port = port;
        r.serverName = serverName;
        r.timeoutSeconds = 10;
        r.anchorsDER = {pki->der("ca.pem")};
        return r;
    }

    static TLSSessionReport probe(const TLSProbeRequest& r) { return test::probeReport(r); }

};

// Each server is probed first and then visited by s_client. The table states what is expected, so
// an error shared by the probe and s_client would still be noticed.
TEST_F(ProbePeer, NegotiatesWhatOpenSSLClientSees)
{
    const struct
    {
        const char* name;
        // Extra s_server arguments that pin the version and, in two cases, one suite and one
        // group, leaving nothing to the preferences of either client.
        std::vector<std::string> server;
        const char* protocol;
        const char* cipher;
        // The text shown to users, which gives both common names of a NIST curve. It differs from
        // s_client's name, hence the separate field below.
        const char* group;
        const char* clientTempKey; // how s_client names the same key
    } cases[] = {
        {"TLS 1.3 defaults", {"-tls1_3"}, "TLSv1.3", "TLS_AES_256_GCM_SHA384", "X25519", "X25519"},
        {"TLS 1.3, chosen suite and P-256",
         {"-tls1_3", "-ciphersuites", "TLS_CHACHA20_POLY1305_SHA256", "-groups", "P-256"},
         "TLSv1.3",
         "TLS_CHACHA20_POLY1305_SHA256",
         "P-256 (secp256r1)",
         "prime256v1"},
        {"TLS 1.2, chosen cipher and P-384",
         {"-tls1_2", "-cipher", "ECDHE-ECDSA-AES128-GCM-SHA256", "-groups", "P-384"},
         "TLSv1.2",
         "ECDHE-ECDSA-AES128-GCM-SHA256",
         "P-384 (secp384r1)",
         "secp384r1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::OpenSSLServer server(servingAs("leaf", c.server));
        ASSERT_TRUE(server.ready());
        const auto report = probe(request(server.port()));
        EXPECT_EQ(report.protocolVersion, c.protocol);
        EXPECT_EQ(report.cipherSuite, c.cipher);
        EXPECT_EQ(protocol::displayText(report.keyExchangeGroup), c.group);
        EXPECT_GT(report.cipherBits, 0);
        EXPECT_EQ(report.resolvedAddress, "127.0.0.1");
        // Fatal because the optional is dereferenced next. The digest is SHA256 in all three
        // cases: it belongs to the signature made with the leaf's key, not to the suite, whose own
        // hash is SHA384 in the first case.
        ASSERT_TRUE(report.peerSignature);
        EXPECT_EQ(report.peerSignature->algorithm, "ECDSA");
        EXPECT_EQ(report.peerSignature->digest, "SHA256");
        ASSERT_EQ(report.peerChain.size(), 1u);
        EXPECT_TRUE(report.engineVerify.isOK()) << report.engineVerify.message;
        EXPECT_EQ(report.engineVerify.message, "ok");
        EXPECT_TRUE(report.hostnameMatches);
        // request() names no ALPN protocols and the server has no OCSP response to staple, so
        // these parts must be absent and not present with empty content.
        EXPECT_FALSE(report.clientAuth);
        EXPECT_FALSE(report.alpn);
        EXPECT_TRUE(std::holds_alternative<coding::Case<"notStapled">>(report.ocspStapling));
        EXPECT_EQ(report.engine.kind, protocol::EngineKind::openssl);

        // A second connection to the same server, so the agreement is between two handshakes under
        // the same server settings.
        const auto view = test::openSSLClientView(server.port(), {"-servername", "localhost", "-CAfile", pki->path("ca.pem")});
        EXPECT_EQ(report.protocolVersion, view.protocol);
        EXPECT_EQ(report.cipherSuite, view.cipher);
        EXPECT_EQ(view.verifyCode, "0");
        // s_client's line holds more than the name of the key, so the name is searched for in it.
        EXPECT_NE(view.tempKey.find(c.clientTempKey), std::string::npos) << view.tempKey;
    }
}

// Offers two protocols and then one. With both offered, either answer is accepted, because the
// choice is the server's and the two lists are in opposite orders. With h2 alone a single answer
// is right.
TEST_F(ProbePeer, ALPNSelectionIsReported)
{
    test::OpenSSLServer server(servingAs("leaf", {"-alpn", "h2,http/1.1"}));
    ASSERT_TRUE(server.ready());
    auto r = request(server.port());
    r.alpn = {"http/1.1", "h2"};
    const auto chosen = probe(r);
    ASSERT_TRUE(chosen.alpn);
    EXPECT_TRUE(*chosen.alpn == "h2" || *chosen.alpn == "http/1.1") << *chosen.alpn;

    // The same request is used again with a shorter list, so the other settings stay equal between
    // the two probes.
    r.alpn = {"h2"};
    EXPECT_EQ(probe(r).alpn, std::optional<std::string>("h2"));
}

// The server staples a response prepared in a file, so the bytes in the report can be compared
// with that file, while the status and times show that it was also parsed.
TEST_F(ProbePeer, StapledOCSPResponseIsRead)
{
    test::OpenSSLServer server(servingAs("leaf", {"-status_file", pki->path("ocsp-good.der")}));
    ASSERT_TRUE(server.ready());
    const auto report = probe(request(server.port()));
    // The stapling field is a variant. The pointer is null if it holds "notStapled", and the
    // assertion stops the test before it is used.
    const auto* stapled = std::get_if<coding::Case<"stapled", protocol::OCSPStapleInfo>>(&report.ocspStapling);
    ASSERT_NE(stapled, nullptr);
    EXPECT_EQ(stapled->value.status, "good");
    EXPECT_TRUE(stapled->value.producedAt);
    EXPECT_TRUE(stapled->value.thisUpdate);
    EXPECT_TRUE(stapled->value.nextUpdate);
    EXPECT_EQ(stapled->value.raw, test::readBytes(pki->path("ocsp-good.der")));
}

// The server has two certificates and picks one by the name in the client hello. The subject of
// the certificate in the report therefore shows which name was really sent.
TEST_F(ProbePeer, ServerNamePicksTheCertificate)
{
    test::OpenSSLServer server(servingAs("leaf", {"-servername", "other.test", "-cert2", pki->path("other.pem"), "-key2",
                                                pki->path("other.key")}));
    ASSERT_TRUE(server.ready());
    const struct
    {
        const char* name;
        std::string serverName;
        // Separate from serverName: it decides whether the name goes to the server, while the
        // certificate is checked against serverName either way. With "other.test" not sent, the
        // server shows its localhost certificate and the host check fails.
        bool sendServerName;
        const char* commonName;
        bool matches;
    } cases[] = {
        {"second name", "other.test", true, "other.test", true},
        {"first name", "localhost", true, "localhost", true},
        // Without SNI the server shows its default; the name is still checked.
        {"no SNI sent", "other.test", false, "localhost", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = request(server.port(), c.serverName);
        r.sendServerName = c.sendServerName;
        const auto report = probe(r);
        // Has to hold before the first element is read.
        ASSERT_EQ(report.peerChain.size(), 1u);
        EXPECT_NE(report.peerChain[0].subject.oneLine.find(c.commonName), std::string::npos)
            << report.peerChain[0].subject.oneLine;
        EXPECT_EQ(report.hostnameMatches, c.matches);
    }
}

// SNI carries host names only (RFC 6066, section 3): an address as host goes without it, as with
// s_client, unless a server name was typed.
TEST_F(ProbePeer, AnAddressIsNotSentAsServerName)
{
    // A second name and certificate make the server handle the server name extension, and its log
    // then shows what the client sent.
    test::OpenSSLServer server(servingAs("leaf", {"-servername", "other.test", "-cert2", pki->path("other.pem"), "-key2",
                                                pki->path("other.key")}));
    ASSERT_TRUE(server.ready());
    const struct
    {
        const char* name;
        const char* host;
        // No value and a blank text are both treated as no name given, so the host would be the
        // only candidate, and as an address it is not sent.
        std::optional<std::string> serverName;
        const char* seen; // what s_server logs of the extension, or nothing
    } cases[] = {
        {"IPv4 host alone", "127.0.0.1", std::nullopt, nullptr},
        {"blank server name", "127.0.0.1", " ", nullptr},
        {"typed server name", "127.0.0.1", "localhost", "Hostname in TLS extension: \"localhost\""},
    };
    // Counts the handshakes over all cases, because the output of the one server keeps growing. In
    // the third case the wait below needs three "CIPHER is" lines, not one.
    std::size_t handshakes = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = request(server.port());
        r.host = c.host;
        r.serverName = c.serverName;
        // Marks where this case's part of the log begins. Without it, the search would also see
        // lines written for earlier cases.
        const auto before = server.output().size();
        const auto report = probe(r);
        EXPECT_EQ(report.protocolVersion, "TLSv1.3");
        ++handshakes;
        // The server is another process and may write its log after the probe has returned. Its
        // "CIPHER is" line comes at the end of a handshake, after the line about the name, so once
        // it is there a missing name means that none was sent. The count in the lambda starts anew
        // at each poll.
        ASSERT_TRUE(testsupport::waitUntil([&] {
            std::size_t done = 0;
            const std::string out = server.output();
            for (auto at = out.find("CIPHER is"); at != std::string::npos; at = out.find("CIPHER is", at + 1))
                ++done;
            return done >= handshakes;
        }, std::chrono::seconds(20)));
        // Read again after the wait, since the text fetched inside the lambda is gone and the
        // output has grown since before was taken.
        const std::string logged = server.output().substr(before);
        if (c.seen)
            EXPECT_NE(logged.find(c.seen), std::string::npos) << logged;
        else
            EXPECT_EQ(logged.find("Hostname in TLS extension"), std::string::npos) << logged;
    }
}

// Checks that the chain verdict and the host verdict are independent. A wrong host leaves the
// chain "ok", and a chain that cannot be verified leaves the host matching.
TEST_F(ProbePeer, ChainAndHostVerdicts)
{
    // Not a certificate. Beside a good anchor it must be passed over without spoiling the verdict;
    // alone it must count as no anchor at all.
    const Bytes garbage{0x30, 0x03, 0x02, 0x01, 0x00};
    const struct
    {
        const char* name;
        const char* certificate;
        std::vector<Bytes> anchors;
        std::string serverName;
        // Among these cases 0 is a verified chain, 10 an expired certificate and 20 an issuer that
        // was not found, the numbers OpenSSL uses. The negative value is the engine's own, for a
        // chain that could not be checked for lack of anchors.
        std::int64_t code;
        // Only the beginning is compared, because the messages with a depth go on with details
        // after "(depth 0: ".
        std::string messageStart;
        bool matches;
        const char* clientCAfile; // s_client's verdict on the same server, when compared
    } cases[] = {
        {"good", "leaf", {pki->der("ca.pem")}, "localhost", 0, "ok", true, "ca.pem"},
        {"broken anchor next to a good one", "leaf", {garbage, pki->der("ca.pem")}, "localhost", 0, "ok", true, nullptr},
        {"expired", "expired", {pki->der("ca.pem")}, "localhost", 10, "certificate has expired (depth 0: ", true, "ca.pem"},
        {"wrong host", "leaf", {pki->der("ca.pem")}, "wrong.test", 0, "ok", false, nullptr},
        {"IPv4 literal against the IP entry", "leaf", {pki->der("ca.pem")}, "127.0.0.1", 0, "ok", true, nullptr},
        {"IPv6 literal against the IP entry", "leaf", {pki->der("ca.pem")}, "::1", 0, "ok", true, nullptr},
        {"anchors of another CA", "leaf", {pki->der("client-ca.pem")}, "localhost", 20,
         "unable to get local issuer certificate (depth 0: ", true, nullptr},
        {"no anchors", "leaf", {}, "localhost", -2,
         "No trust anchors were supplied, so the chain could not be verified by this engine.", true, nullptr},
        {"only broken anchors", "leaf", {garbage}, "localhost", -2, "No trust anchors were supplied", true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::OpenSSLServer server(servingAs(c.certificate));
        ASSERT_TRUE(server.ready());
        auto r = request(server.port(), c.serverName);
        // Replaces the default anchor from request(), so the case with an empty list really runs
        // without anchors.
        r.anchorsDER = c.anchors;
        const auto report = probe(r);
        EXPECT_EQ(report.engineVerify.code, c.code) << report.engineVerify.message;
        EXPECT_EQ(report.engineVerify.message.rfind(c.messageStart, 0), 0u) << report.engineVerify.message;
        EXPECT_EQ(report.hostnameMatches, c.matches);
        // Compared where s_client can be given the same anchors by one CA file. The expected code
        // is used for both, so s_client must return the same number and not merely fail too.
        if (c.clientCAfile) {
            const auto view = test::openSSLClientView(server.port(), {"-CAfile", pki->path(c.clientCAfile)});
            EXPECT_EQ(view.verifyCode, std::to_string(c.code));
        }
    }
}

// A server that sends far more certificates than any chain has: the first ones are described, the
// rest are counted and the chain is not checked.
TEST_F(ProbePeer, OverlongChainIsCutAndCounted)
{
    // The leaf counts as well: 31 copies make 32 certificates, which is the bound and is still
    // verified. 1040 copies make 1041, of which 32 are described and 1041 - 32 = 1009 are left
    // out, the numbers in the message.
    const struct
    {
        const char* name;
        int extra; // copies of the CA certificate after the leaf
        std::size_t described;
        // Past the bound the code is -1 and not a verification error, since no verification took
        // place.
        std::int64_t code;
        std::string message;
    } cases[] = {
        {"at the bound", 31, 32, 0, "ok"},
        {"past the bound", 1040, 32, -1,
         "The server sent 1,041 certificates; the 1,009 after the first 32 were left out, and the chain was not "
         "checked."},
    };
    const std::string authority = test::readText(pki->path("ca.pem"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The count is part of the name, so the two cases write different files in the shared
        // directory.
        const std::string chainFile = pki->path("copies-" + std::to_string(c.extra) + ".pem");
        {
            // The block closes the stream, which writes out what is still buffered. The server
            // started below would otherwise read a shortened file.
            std::ofstream out(chainFile);
            for (int i = 0; i < c.extra; ++i)
                out << authority;
        }
        test::OpenSSLServer server(servingAs("leaf", {"-cert_chain", chainFile}));
        ASSERT_TRUE(server.ready());
        const auto report = probe(request(server.port()));
        EXPECT_EQ(report.peerChain.size(), c.described);
        EXPECT_EQ(report.engineVerify.code, c.code);
        EXPECT_EQ(report.engineVerify.message, c.message);
        // The host check needs just the leaf, which comes first, so it still gives a verdict when
        // the chain was not checked.
        EXPECT_TRUE(report.hostnameMatches);
    }
}

// An intermediate given as the anchor is trusted as it stands, as s_client does with -partial_chain;
// the root above it still works, and an intermediate that did not issue the leaf does not.
TEST_F(ProbePeer, AnIntermediateAsTheAnchor)
{
    // Reports a failing command with its output and also returns the outcome, so that commands can
    // be joined with && and the first failure stops the rest.
    const auto run = [](const std::vector<std::string>& arguments) {
        const auto result = test::runProgram(arguments);
        EXPECT_EQ(result.status, 0) << result.output;
        return result.status == 0;
    };
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // openssl reads it.
    std::ofstream(pki->path("sub-ca.ext")) << "basicConstraints = critical, CA:TRUE\nkeyUsage = critical, keyCertSign, cRLSign\n";
    std::ofstream(pki->path("sub-leaf.ext")) << "basicConstraints = CA:FALSE\nextendedKeyUsage = serverAuth\n"
                                                "subjectAltName = DNS:localhost\n";
    // Makes a key and a signing request, then has the issuer sign it. The issuer's .pem and .key
    // must already exist under its name, so an issuer has to be made before what it signs.
    const auto make = [&](const std::string& name, const std::string& commonName, const std::string& issuer,
                          const std::string& extensions) {
        return run({"openssl", "req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout",
                    pki->path(name + ".key"), "-out", pki->path(name + ".csr"), "-subj", "/CN=" + commonName}) &&
               run({"openssl", "x509", "-req", "-in", pki->path(name + ".csr"), "-CA", pki->path(issuer + ".pem"), "-CAkey",
                    pki->path(issuer + ".key"), "-set_serial", "77", "-days", "30", "-extfile",
                    pki->path(extensions), "-out", pki->path(name + ".pem")});
    };
    // The order matters: "sub" signs "sub-leaf" and so comes first. "sub-other" has the same root
    // as "sub" but signs nothing here, which makes it the anchor that must not work.
    ASSERT_TRUE(make("sub", "Vantrel Test Sub CA", "ca", "sub-ca.ext") &&
                make("sub-other", "Vantrel Other Sub CA", "ca", "sub-ca.ext") &&
                make("sub-leaf", "localhost", "sub", "sub-leaf.ext"));

    // The server sends the leaf and its intermediate but not the root, so the root has to come
    // from the anchors.
    test::OpenSSLServer server(servingAs("sub-leaf", {"-cert_chain", pki->path("sub.pem")}));
    ASSERT_TRUE(server.ready());
    // With sub.pem the path ends at the intermediate, with ca.pem it goes on to the root.
    // sub-other.pem did not issue the leaf and is no root of the chain either, so the issuer is
    // not found and the code is 20.
    const struct
    {
        const char* anchor;
        std::int64_t code;
    } cases[] = {{"sub.pem", 0}, {"ca.pem", 0}, {"sub-other.pem", 20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.anchor);
        auto r = request(server.port());
        r.anchorsDER = {pki->der(c.anchor)};
        const auto report = probe(r);
        EXPECT_EQ(report.engineVerify.code, c.code) << report.engineVerify.message;
        // By default s_client accepts a path only if it ends in a self-signed certificate, so
        // without -partial_chain it would refuse sub.pem as the anchor and the two verdicts would
        // differ.
        const auto view =
            test::openSSLClientView(server.port(), {"-CAfile", pki->path(c.anchor), "-partial_chain"});
        EXPECT_EQ(view.verifyCode, std::to_string(c.code));
    }
}

// The five bytes sent are a record header that announces 200 more bytes, which do not come. The
// probe has therefore received something and is still waiting inside the handshake when its time
// runs out.
TEST_F(ProbePeer, ServerThatStallsMidHandshakeEndsWithTheTimeOut)
{
    if (!test::haveProgram("python3"))
        GTEST_SKIP() << "python3 is not installed";
    // Answers the client hello with the first five bytes of a handshake record, then says nothing.
    test::BackgroundProgram stall({"python3", "-c",
                                   "import socket,sys,time\n"
                                   "s=socket.socket(); s.bind(('127.0.0.1',0)); s.listen(4)\n"
                                   "print('ACCEPT %d' % s.getsockname()[1], flush=True)\n"
                                   "while True:\n"
                                   "  c,_=s.accept(); c.recv(4096); c.sendall(bytes([22,3,3,0,200])); time.sleep(30)\n"},
                                  "ACCEPT ");
    // Port 0 stands for a port that could not be read from the output. It is checked together with
    // ready() before a connection is tried.
    const std::uint16_t port = testsupport::reportedPort(stall.output(), "ACCEPT").value_or(0);
    ASSERT_TRUE(stall.ready() && port != 0) << stall.output();
    auto r = request(port);
    // Far below the 30 s for which the server holds the connection, so the probe's own deadline
    // ends the wait. The fraction is dropped in the message, which therefore says 1 s.
    r.timeoutSeconds = 1.5;
    // Calls run() directly and catches the exception, because the test is about the fields of the
    // failure, not just about the fact that one is thrown. Should run() return, FAIL ends the
    // test.
    try {
        (void)TLSProbe(r).run();
        FAIL() << "the probe succeeded";
    } catch (const EngineError& error) {
        EXPECT_EQ(error.failure.code, EngineFailure::Code::tls);
        EXPECT_EQ(error.failure.message, "TLS handshake failed: the server did not answer within 1 s.");
        // A time-out comes without a diagnosis, so the message has to say by itself what happened.
        EXPECT_FALSE(error.failure.diagnosis);
    }
}

// Sends the probe through both executables to one server, which shows that request and report
// survive the messages between the processes. The details of a report are left to the tests that
// probe in process.
TEST_F(ProbePeer, BothEnginesAnswerTheProbeRequest)
{
    test::OpenSSLServer server(servingAs("leaf", {"-status_file", pki->path("ocsp-good.der")}));
    ASSERT_TRUE(server.ready());
    for (auto kind : {protocol::EngineKind::openssl, protocol::EngineKind::libressl}) {
        SCOPED_TRACE(test::programFor(kind));
        test::RunningEngine engine(kind);
        ASSERT_TRUE(engine.running());
        const auto response = engine.ask(protocol::request::Probe{request(server.port())});
        const auto* probed = std::get_if<protocol::response::Probed>(&response);
        // failureOf gives null for a response that is not a failure, hence the test before its
        // message is used.
        ASSERT_NE(probed, nullptr) << (test::failureOf(response) ? test::failureOf(response)->message : "");
        const auto& report = probed->value;
        EXPECT_EQ(report.engine.kind, kind);
        // The report carries the request it answers. Equality with a freshly built one means that
        // no field was lost or changed on the way there and back.
        EXPECT_EQ(report.request, request(server.port()));
        EXPECT_EQ(report.protocolVersion, "TLSv1.3");
        EXPECT_TRUE(report.engineVerify.isOK());
        EXPECT_TRUE(report.hostnameMatches);
        EXPECT_TRUE((std::holds_alternative<coding::Case<"stapled", protocol::OCSPStapleInfo>>(report.ocspStapling)));
    }
}

// Passes bytes straight to the OCSP reader without a server or a handshake, to reach responses
// that s_server is not asked to staple elsewhere in these tests.
TEST_F(ProbePeer, VerdictsOnBytesAlone)
{
    const struct
    {
        const char* name;
        Bytes bytes;
        // Bytes that cannot be parsed, including none at all, give "unreadable". A response that
        // parses but reports an error gives the name of that error instead of a certificate
        // status.
        const char* status;
    } cases[] = {
        {"not DER", {'h', 'e', 'l', 'l', 'o'}, "unreadable"},
        {"empty", {}, "unreadable"},
        // OCSPResponse ::= SEQUENCE { responseStatus ENUMERATED (6 = unauthorized) } (RFC 6960, 4.2.1)
        {"unauthorized", {0x30, 0x03, 0x0a, 0x01, 0x06}, "response status: unauthorized"},
        {"malformed request", {0x30, 0x03, 0x0a, 0x01, 0x01}, "response status: malformedrequest"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto info = TLSProbe::stapledOCSP(c.bytes);
        EXPECT_EQ(info.status, c.status);
        // None of these inputs holds a signed answer about a certificate, so there is no time of
        // production to report.
        EXPECT_FALSE(info.producedAt);
        // The input is kept as it came even if it could not be read, so the report can still show
        // what the server sent.
        EXPECT_EQ(info.raw, c.bytes);
    }
}

} // namespace
} // namespace vantrel::engine
