// What the server view writes for the values it shows: connection rows, trust lines, the client
// authentication verdicts, the HTTP response and the certificate lines.
#include "tools/server/ui/ServerViewTexts.h"

#include <gtest/gtest.h>

namespace vantrel::app::serverview {
namespace {

QStringList keyValueTexts(const std::vector<KeyValue>& rows)
{
    QStringList texts;
    for (const KeyValue& row : rows)
        texts << row.label + QLatin1Char('=') + row.value;
    return texts;
}

QString serverToneName(Tone tone)
{
    switch (tone) {
    case Tone::good:
        return QStringLiteral("Good");
    case Tone::warning:
        return QStringLiteral("Warning");
    case Tone::bad:
        return QStringLiteral("Bad");
    case Tone::neutral:
        break;
    }
    return QStringLiteral("Neutral");
}

QStringList lineTexts(const std::vector<VerdictLine>& lines)
{
    QStringList texts;
    for (const VerdictLine& line : lines)
        texts << line.label + QLatin1Char('=') + line.text + QLatin1Char('/') + serverToneName(line.tone);
    return texts;
}

// A certificate whose Extended Key Usage allows client authentication only.
certificates::CertificateInfo clientOnly(certificates::CertificateInfo c)
{
    certificates::CertificateExtension usage;
    usage.oid = "2.5.29.37";
    usage.name = "X509v3 Extended Key Usage";
    usage.value = certificates::ext::ExtendedKeyUsage { { { "1.3.6.1.5.5.7.3.2", "clientAuth" } } };
    c.extensions.push_back(usage);
    return c;
}

certificates::CertificateInfo textsCertificate(const std::string& name, std::optional<std::string> issuerCN)
{
    certificates::CertificateInfo c;
    c.subject.components.push_back({ "2.5.4.3", "CN", "commonName", name, 0 });
    c.subject.oneLine = "CN=" + name;
    if (issuerCN)
        c.issuer.components.push_back({ "2.5.4.3", "CN", "commonName", *issuerCN, 0 });
    c.issuer.oneLine = issuerCN ? "CN=" + *issuerCN : "O=Example Org, C=FR";
    c.publicKey.algorithmName = "EC";
    c.publicKey.algorithm = certificates::PublicKeyInfo::Algorithm::ec;
    c.publicKey.bits = 256;
    c.notBefore = Date { 1.7e9 - 86400 };
    c.notAfter = Date { 1.7e9 + 10 * 86400.0 };
    return c;
}

protocol::TLSSessionReport textsReport()
{
    protocol::TLSSessionReport report;
    report.engine = protocol::EngineVersion { protocol::EngineKind::openssl, "OpenSSL 3.0.99 test", "OpenSSL 3.0.99 test" };
    report.request.host = "www.example.test";
    report.request.port = 443;
    report.resolvedAddress = "127.0.0.1:443";
    report.protocolVersion = "TLSv1.2";
    report.cipherSuite = "ECDHE-RSA-AES128-GCM-SHA256";
    report.keyExchangeGroup = coding::Case<"named", std::string> { "prime256v1" };
    report.engineVerify = { 0, "ok" };
    report.hostnameMatches = true;
    return report;
}

TEST(ServerViewTexts, ConnectionRowsFollowWhatTheEngineReported)
{
    struct Case
    {
        const char* name;
        std::function<void(protocol::TLSSessionReport&)> change;
        QStringList rows;
    };
    const QStringList plain { "Address=127.0.0.1:443", "Protocol=TLSv1.2", "Cipher Suite=ECDHE-RSA-AES128-GCM-SHA256",
        "Key Exchange=prime256v1" };
    const Case cases[] = {
        { "zero bits, no signature: bare suite, no signature row", [](auto&) {}, plain },
        { "bits and a digest",
            [](protocol::TLSSessionReport& r) {
                r.cipherBits = 128;
                r.peerSignature = protocol::PeerSignature { "RSA-PSS", "SHA256" };
            },
            { "Address=127.0.0.1:443", "Protocol=TLSv1.2", "Cipher Suite=ECDHE-RSA-AES128-GCM-SHA256 (128 bits)",
                "Key Exchange=prime256v1", "Server Signature=RSA-PSS with SHA256" } },
        { "a scheme without digest, no group reported",
            [](protocol::TLSSessionReport& r) {
                r.peerSignature = protocol::PeerSignature { "Ed25519", "" };
                r.keyExchangeGroup = protocol::KeyExchangeUnavailable { "not reported by TLS 1.2" };
            },
            { "Address=127.0.0.1:443", "Protocol=TLSv1.2", "Cipher Suite=ECDHE-RSA-AES128-GCM-SHA256",
                "Key Exchange=not reported by TLS 1.2", "Server Signature=Ed25519" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto report = textsReport();
        c.change(report);
        EXPECT_EQ(keyValueTexts(connectionRows(report)), c.rows);
    }
}

TEST(ServerViewTexts, FurtherConnectionTexts)
{
    auto report = textsReport();
    EXPECT_EQ(alpnText(report), QStringLiteral("None negotiated"));
    report.alpn = "h2";
    EXPECT_EQ(alpnText(report), QStringLiteral("h2"));

    report.connectMilliseconds = 999;
    report.handshakeMilliseconds = 1000;
    EXPECT_EQ(timingText(report), QStringLiteral("connect 999 ms, handshake 1.00 s"));
}

TEST(ServerViewTexts, StaplingToneAndSummary)
{
    const std::pair<std::string, Tone> tones[] = {
        { "good", Tone::good },
        { "REVOKED (keyCompromise)", Tone::bad },
        { "REVOKED", Tone::bad },
        { "unknown", Tone::warning },
        { "revoked", Tone::warning }, // only the engine's upper-case word is a revocation
        { "response status: tryLater", Tone::warning },
    };
    for (const auto& [status, tone] : tones) {
        SCOPED_TRACE(status);
        EXPECT_EQ(stapleTone(status), tone);
    }
    protocol::OCSPStapleInfo staple;
    staple.status = "good";
    EXPECT_EQ(stapledSummary(staple), QStringLiteral("Stapled \u2014 good"));
    staple.nextUpdate = Date { 1.7e9 };
    EXPECT_TRUE(stapledSummary(staple).startsWith(QStringLiteral("Stapled \u2014 good, next update ")));
    EXPECT_TRUE(stapledSummary(staple).contains(QStringLiteral("2023")));
}

TEST(ServerViewTexts, TrustLines)
{
    struct Case
    {
        const char* name;
        std::function<void(protocol::TLSSessionReport&, TrustInputs&)> change;
        QStringList lines;
    };
    const Case cases[] = {
        { "still evaluating: three lines, the host name last", [](auto&, auto&) {},
            { "System=Evaluating\u2026/Neutral", "OpenSSL=Chain verifies against the system anchors/Good",
                "Hostname=Certificate matches \u201Cwww.example.test\u201D/Good" } },
        { "not verified is a warning, against the anchor",
            [](protocol::TLSSessionReport& r, TrustInputs& t) {
                r.engineVerify = { -1, "not verified" };
                t.anchored = true;
                t.systemTrust = trust::TrustVerdict { false, "Not trusted: self-signed", std::nullopt };
            },
            { "Anchor=Not trusted: self-signed/Bad", "OpenSSL=not verified/Warning",
                "Hostname=Certificate matches \u201Cwww.example.test\u201D/Good" } },
        { "a verification error is bad; the SNI name is the one checked",
            [](protocol::TLSSessionReport& r, TrustInputs& t) {
                r.engine.kind = protocol::EngineKind::libressl;
                r.engineVerify = { 10, "certificate has expired" };
                r.hostnameMatches = false;
                r.request.serverName = "other.test";
                t.systemTrust = trust::TrustVerdict { true, "Trusted by the system", std::nullopt };
            },
            { "System=Trusted by the system/Good", "LibreSSL rules=certificate has expired/Bad",
                "Hostname=Certificate does NOT match \u201Cother.test\u201D/Bad" } },
        { "anchored success, then every optional line in order",
            [](protocol::TLSSessionReport& r, TrustInputs& t) {
                t.anchored = true;
                t.caa = TonedText { "CAA allows letsencrypt.org", reports::Tone::neutral };
                t.dane = TonedText { "TLSA record matches", reports::Tone::good };
                t.revocation = TonedText { "Revoked", reports::Tone::bad };
                r.peerChain = { clientOnly(textsCertificate("www.example.test", "CA")) };
            },
            { "Anchor=Evaluating\u2026/Neutral", "OpenSSL=Chain verifies against the given anchor/Good",
                "Hostname=Certificate matches \u201Cwww.example.test\u201D/Good", "Revocation=Revoked/Bad",
                "DANE=TLSA record matches/Good", "CAA=CAA allows letsencrypt.org/Neutral",
                "Purpose="
                    + QString::fromStdString(
                        clientOnly(textsCertificate("x", "CA")).tlsServerPurposeProblem().value_or("(none)"))
                    + "/Bad" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto report = textsReport();
        TrustInputs inputs;
        c.change(report, inputs);
        EXPECT_EQ(lineTexts(trustLines(report, inputs)), c.lines);
    }
}

TEST(ServerViewTexts, ClientAuthenticationVerdicts)
{
    struct Case
    {
        const char* name;
        protocol::ClientAuthReport auth;
        bool hasPath;
        bool handshakeSucceeded;
        QStringList lines; // Requested, Identity, and Outcome when there is one
    };
    const auto auth = [](bool requested, bool offered, std::optional<bool> accepted = std::nullopt) {
        protocol::ClientAuthReport r;
        r.requested = requested;
        r.identityOffered = offered;
        if (offered) {
            r.identitySubject = "client.test";
            r.identityIssuer = "Client CA";
        }
        r.issuerAccepted = accepted;
        return r;
    };
    const QString asked = QStringLiteral("Requested=The server asked for a client certificate./Good");
    const Case cases[] = {
        { "nothing asked, nothing offered", auth(false, false), false, true,
            { "Requested=The server did not ask for a client certificate./Neutral", "Identity=None offered./Neutral" } },
        { "nothing asked even for the path", auth(false, false), true, true,
            { "Requested=The server did not ask for a client certificate, not even for the path./Neutral",
                "Identity=None offered./Neutral" } },
        { "asked, none offered", auth(true, false), false, true,
            { asked, "Identity=None offered: drop a client identity above to test it./Warning" } },
        { "ready but not asked", auth(false, true), false, true,
            { "Requested=The server did not ask for a client certificate./Neutral",
                "Identity=\u201Cclient.test\u201D was ready but not sent: a client only presents its certificate when "
                "asked./Neutral" } },
        { "offered and accepted: the connection stayed open", auth(true, true, true), false, true,
            { asked, "Identity=Offered \u201Cclient.test\u201D; its issuer is in the server's list./Good",
                "Outcome=The server accepted the identity: the connection stayed open./Good" } },
        { "offered, issuer not listed", auth(true, true, false), false, true,
            { asked,
                "Identity=Offered \u201Cclient.test\u201D, but its issuer \u201CClient CA\u201D is not in the server's "
                "list./Warning",
                "Outcome=The server accepted the identity: the connection stayed open./Good" } },
        { "offered, list unknown, handshake failed: no outcome", auth(true, true), false, false,
            { asked, "Identity=Offered \u201Cclient.test\u201D (issued by Client CA)./Good" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList lines;
        lines << lineTexts({ requestedLine(c.auth, c.hasPath), identityLine(c.auth) });
        if (const auto outcome = outcomeLine(c.auth, c.handshakeSucceeded))
            lines << lineTexts({ *outcome });
        EXPECT_EQ(lines, c.lines);
    }

    auto during = auth(true, false);
    during.requestedDuringRequest = true;
    EXPECT_EQ(requestedLine(during, true).text,
        QStringLiteral("The server asked for a client certificate while the path was requested (post-handshake)."));

    // An alert after the handshake decides the outcome, with or without a report.
    for (const bool offered : { true, false }) {
        auto alerted = auth(true, offered);
        alerted.alertAfterHandshake = "certificate required";
        const auto outcome = outcomeLine(alerted, false);
        ASSERT_TRUE(outcome);
        EXPECT_EQ(outcome->tone, Tone::bad);
        EXPECT_EQ(outcome->text,
            QStringLiteral("Right after the handshake the server sent: certificate required. ")
                + (offered ? QStringLiteral("It rejected the identity.") : QStringLiteral("It requires a client certificate.")));
    }

    protocol::ClientAuthReport listed = auth(true, false);
    EXPECT_EQ(noAcceptableIssuersText(listed), QStringLiteral("None listed (any CA)"));
    EXPECT_EQ(noAcceptableIssuersText(auth(false, false)), QStringLiteral("\u2014"));
    listed.acceptableIssuers = { "CN=A", "CN=B" };
    EXPECT_EQ(acceptableIssuersTitle(listed), QStringLiteral("Acceptable issuers (2)"));
}

TEST(ServerViewTexts, HTTPStatusToneAndHeaderSplit)
{
    const std::pair<std::optional<std::int64_t>, Tone> tones[] = {
        { 200, Tone::good },
        { 302, Tone::good },
        { 399, Tone::good },
        { 401, Tone::warning },
        { 403, Tone::warning },
        { 400, Tone::bad },
        { 404, Tone::bad },
        { 500, Tone::bad },
        { std::nullopt, Tone::bad },
    };
    for (const auto& [status, tone] : tones) {
        SCOPED_TRACE(status.value_or(-1));
        EXPECT_EQ(httpStatusTone(status), tone);
    }

    struct Split
    {
        const char* name;
        std::size_t headers;
        bool status;
        bool problem;
        std::size_t left;
    };
    const Split splits[] = {
        { "five headers and a status: two on the left", 5, true, false, 2 },
        { "one header and a status: none on the left", 1, true, false, 0 },
        { "nothing but the request", 0, false, false, 0 },
        { "two headers alone: one each", 2, false, false, 1 },
        { "status and problem push every header right", 3, true, true, 0 },
        { "six headers with status and problem", 6, true, true, 2 },
    };
    for (const Split& s : splits) {
        SCOPED_TRACE(s.name);
        protocol::HTTPExchange exchange;
        exchange.headers.resize(s.headers);
        if (s.status)
            exchange.statusLine = "HTTP/1.1 200 OK";
        if (s.problem)
            exchange.problem = "the connection closed";
        EXPECT_EQ(leftHeaderCount(exchange), s.left);
    }
}

TEST(ServerViewTexts, ResponseBodyIsCutAtCharactersNotBytes)
{
    const QString exact(shownBodyCharacters, QLatin1Char('a'));
    EXPECT_EQ(shownBody(exact), exact);
    EXPECT_EQ(shownBody(exact + QLatin1Char('b')), exact + QStringLiteral("\n\u2026"));
    // A character outside the basic plane is one character, two UTF-16 units.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x94\x92");
    QString wide;
    for (qsizetype i = 0; i < shownBodyCharacters; ++i)
        wide += emoji;
    EXPECT_EQ(shownBody(wide), wide);
    EXPECT_EQ(shownBody(wide + emoji), wide + QStringLiteral("\n\u2026"));

    protocol::HTTPExchange exchange;
    exchange.bodyBytes = 262144;
    EXPECT_EQ(bodyTitle(exchange), QStringLiteral("Response Body (262144 bytes)"));
    exchange.bodyTruncated = true;
    EXPECT_EQ(bodyTitle(exchange), QStringLiteral("Response Body (262144 bytes, truncated)"));
}

TEST(ServerViewTexts, CertificateLines)
{
    const Date now { 1.7e9 };
    const auto leaf = textsCertificate("www.example.test", "Example CA");
    const auto noCN = textsCertificate("www.example.test", std::nullopt);
    EXPECT_EQ(issuerName(leaf), QStringLiteral("Example CA"));
    EXPECT_EQ(issuerName(noCN), QStringLiteral("O=Example Org, C=FR"));

    const QString base = QStringLiteral("Issued by Example CA \u00B7 ") + QString::fromStdString(leaf.publicKey.summary())
        + QStringLiteral(" \u00B7 ") + QString::fromStdString(leaf.validity(now, certificates::expiringSoonDays).text());
    EXPECT_EQ(chainRowSubtitle(leaf, now, std::nullopt, false), base);
    const RootRelation system { RootRelation::SystemRoot { "Example Root" } };
    const RootRelation cross { RootRelation::CrossSignedRoot { "Example Root", "Old Root", std::nullopt, std::nullopt } };
    EXPECT_EQ(chainRowSubtitle(leaf, now, system, false), QStringLiteral("system trusted root \u00B7 ") + base);
    EXPECT_EQ(chainRowSubtitle(leaf, now, cross, true), QStringLiteral("revoked \u00B7 cross-signed root \u00B7 ") + base);

    protocol::TLSSessionReport other;
    EXPECT_EQ(withoutSNICertificateText(other), QStringLiteral("none"));
    other.peerChain = { noCN };
    EXPECT_EQ(withoutSNICertificateText(other), QStringLiteral("www.example.test \u2014 issued by O=Example Org, C=FR"));

    certificates::KeyInfo key;
    key.publicKey = leaf.publicKey;
    const QString issued = QStringLiteral("Issued by Example CA \u00B7 ") + QString::fromStdString(key.publicKey.summary());
    EXPECT_EQ(identityIssuedBy(leaf, key, 1), issued);
    EXPECT_EQ(identityIssuedBy(leaf, key, 2), issued + QStringLiteral(" \u00B7 1 chain certificate"));
    EXPECT_EQ(identityIssuedBy(leaf, key, 3), issued + QStringLiteral(" \u00B7 2 chain certificates"));
    EXPECT_TRUE(identityIssuedBy(noCN, key, 1).startsWith(QStringLiteral("Issued by O=Example Org, C=FR \u00B7 ")));
}

} // namespace
} // namespace vantrel::app::serverview
