/*
 * Builds report documents from TLS session records and compares their headings, rows, tables and
 * rendered text with literal expectations. Nearly every test takes plainSession(), changes the
 * fields it is about, passes the record to TextReport::document with the fixed reportTime, and
 * looks at one section of the result. The three search helpers find that section by its heading
 * text, so a renamed heading shows up as a missing section. fullSession() feeds the one test that
 * compares a whole report with a stored text. The client authentication rows are checked twice,
 * directly and inside a document.
 */
#include "reports/SessionReports.h"

#include "Records.h"

#include <gtest/gtest.h>

// Rows without a tone are written as {label, value}.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace vantrel::reports {
namespace {

using namespace protocol;
using TextReport::TrustAnchors;
using test::plainSession;
using test::reportTime;

// The rows that follow a heading, or nothing when the heading is missing.
std::optional<std::vector<ReportRow>> rowsUnder(const ReportDocument& document, const std::string& heading)
{
    // Stopping one block early keeps blocks[i + 1] in range. Writing the bound as i + 1 < size
    // also avoids the unsigned wrap that size - 1 would give on an empty document. A heading that
    // is the very last block therefore counts as missing.
    for (std::size_t i = 0; i + 1 < document.blocks.size(); ++i) {
        const auto* h = std::get_if<HeadingBlock>(&document.blocks[i].variant());
        if (h && h->text == heading) {
            if (const auto* rows = std::get_if<RowsBlock>(&document.blocks[i + 1].variant()))
                return rows->rows;
            // The heading exists but something other than rows follows it. An empty list keeps
            // this case apart from the missing heading, which gives nullopt. The first heading
            // with the text decides; later ones with the same text are not looked at.
            return std::vector<ReportRow>{};
        }
    }
    return std::nullopt;
}

std::optional<ReportRow> rowNamed(const std::vector<ReportRow>& rows, const std::string& label)
{
    // The first row with the label wins, and it is returned as a copy. Callers can therefore pass
    // a temporary such as *rowsUnder(...) and keep the result.
    for (const auto& row : rows) {
        if (row.label == label)
            return row;
    }
    return std::nullopt;
}

std::vector<std::string> headings(const ReportDocument& document, int level)
{
    // Texts are collected in document order, which is what lets callers use front() and back() to
    // ask for the first or last heading of a level.
    std::vector<std::string> out;
    for (const auto& block : document.blocks) {
        if (const auto* h = std::get_if<HeadingBlock>(&block.variant()); h && h->level == level)
            out.push_back(h->text);
    }
    return out;
}

// A STARTTLS probe through another address, with everything a report can show.
TLSSessionReport fullSession()
{
    // Fields not set below, among them the host and the peer chain, keep their plainSession()
    // values, so a change to that record also changes the stored text this report is compared
    // with.
    TLSSessionReport report = plainSession();
    report.engine = EngineVersion{EngineKind::libressl, "OpenSSL 3.0.19 1 Jul 2025", "OpenSSL 3.0.19"};
    report.request.port = 587;
    report.request.serverName = " leaf.test ";
    report.request.starttls = STARTTLSProtocol::smtp;
    // This differs from the host, leaf.test, so the session counts as one made through another
    // address. When the two are equal after trimming, no "Connected To" row is written.
    report.request.connectHost = "127.0.0.2";
    report.request.clientIdentityPEM = test::readData("records/client-identity.pem");
    report.request.httpPath = "/status";
    report.resolvedAddress = "127.0.0.2";
    report.protocolVersion = "TLSv1.2";
    report.cipherSuite = "ECDHE-RSA-AES128-GCM-SHA256";
    report.cipherBits = 128;
    report.keyExchangeGroup = coding::Case<"named", std::string>{"prime256v1"};
    report.peerSignature = PeerSignature{"rsa_pss_rsae_sha256", "SHA256"};
    report.alpn = "http/1.1";
    report.sessionResumed = false;
    // The three dates are read by position: the second is this update and the third is next
    // update, as StapledStatusTones shows. Here they are May 31 19:00:00 2027 GMT and Jun 7
    // 20:26:40 2027 GMT.
    report.ocspStapling = coding::Case<"stapled", OCSPStapleInfo>{
        {"good", Date{1811800000}, Date{1811790000}, Date{1812400000}, Bytes{0x30}}};
    report.preTLSTranscript = {"S: 220 leaf.test ESMTP", "C: EHLO leaf.test", "S: 250-STARTTLS", "C: STARTTLS",
                               "S: 220 Ready"};
    // The two times lie on either side of 1000 ms, which the connection test expects as "1.00 s",
    // while small values such as 14 stay in milliseconds.
    report.handshakeMilliseconds = 1234;
    report.connectMilliseconds = 999;
    // Positional fields: whether the server asked, the issuers it accepts, whether an identity was
    // ready, its subject, its issuer, whether that issuer is in the list, what the server sent
    // after the handshake, and whether it asked only after the handshake. Four of them are or hold
    // bools, so a swapped pair would still compile.
    report.clientAuth = ClientAuthReport{true,
                                         {"C=FR, O=Quillon Test, CN=Quillon Test CA"},
                                         true,
                                         "CN=client.test",
                                         "C=FR, O=Quillon Test, CN=Quillon Test CA",
                                         true,
                                         std::nullopt,
                                         false};
    // The nullopt after the headers is the problem text, then come the body, its byte count and
    // the truncated flag. "all good" and its line feed make 9 bytes. The count is a separate field
    // and is not derived from the body string.
    HTTPExchange http{"GET /status HTTP/1.1", "HTTP/1.1 200 OK", 200,
                      {{"Content-Type", "text/plain"}, {"Server", "scripted"}}, std::nullopt, "all good\n", 9, true};
    report.http = http;
    return report;
}

TEST(SessionReport, FullSessionMatchesItsText)
{
    const TLSSessionReport report = fullSession();
    // Notes are keyed by certificate fingerprint, not by position in the chain. Only the leaf gets
    // one here.
    TextReport::CertificateNotes notes{
        {report.peerChain[0].fingerprintSHA256, {"Revocation", "REVOKED (OCSP)", Tone::bad}}};
    // The trust text and the trust outcome are separate arguments: the string is what the row says
    // and the bool only gives its tone.
    const ReportDocument document =
        TextReport::document(report, "Trusted by the system", true, notes, reportTime, TrustAnchors::system);
    // The whole rendered report must equal the stored text, so a change in wording, order or
    // spacing anywhere in it fails here. The heading checks below cover the levels, which the text
    // alone does not name.
    test::expectText(document.renderText(), "session-full.txt");
    EXPECT_EQ(headings(document, 2).front(), "Connection");
    // Each certificate opens a level 1 part, numbered from 1 with the chain length behind it. The
    // sections of the report proper are level 2.
    EXPECT_EQ(headings(document, 1), (std::vector<std::string>{"Certificate 1 of 2: leaf.test",
                                                              "Certificate 2 of 2: Quillon Test CA"}));
}

TEST(SessionReport, TrustRowsSayWhichAnchorsWereUsed)
{
    struct Case
    {
        const char* name;
        EngineKind kind;
        // A code of 0 means verified, and the row then states which anchors were used. Other
        // codes, positive or negative, put the message itself in the row with a bad tone.
        EngineVerifyResult verify;
        // Without this text the first row is left out altogether, even though the engine row is
        // still written.
        std::optional<std::string> systemTrust;
        // No value is a third state beside true and false: the row is written, but without a tone.
        std::optional<bool> systemTrusted;
        TrustAnchors anchors;
        std::vector<ReportRow> expected;
    };
    // The anchors choose the first label, "System" or "Anchor", and the ending of the success
    // sentence. The engine kind chooses the second label, "OpenSSL" or "LibreSSL rules". The
    // message "ok" is never shown, because code 0 replaces it: {0, "ok"} with given anchors reads
    // "Chain verifies against the given anchor".
    const Case cases[] = {
        {"system roots, both agree", EngineKind::openssl, {0, "ok"}, "Trusted by the system", true,
         TrustAnchors::system,
         {{"System", "Trusted by the system", Tone::good},
          {"OpenSSL", "Chain verifies against the system anchors", Tone::good},
          {"Hostname", "Matches leaf.test", Tone::good}}},
        {"the user's anchor is not called the system's", EngineKind::openssl, {0, "ok"}, "Trusted by the given anchor",
         true, TrustAnchors::given,
         {{"Anchor", "Trusted by the given anchor", Tone::good},
          {"OpenSSL", "Chain verifies against the given anchor", Tone::good},
          {"Hostname", "Matches leaf.test", Tone::good}}},
        {"engine error under the given anchor", EngineKind::libressl,
         {20, "unable to get local issuer certificate"}, "Not trusted", false, TrustAnchors::given,
         {{"Anchor", "Not trusted", Tone::bad},
          {"LibreSSL rules", "unable to get local issuer certificate", Tone::bad},
          {"Hostname", "Matches leaf.test", Tone::good}}},
        {"no evaluation, not verified", EngineKind::libressl, {-1, "not verified"}, std::nullopt, std::nullopt,
         TrustAnchors::system,
         {{"LibreSSL rules", "not verified", Tone::bad}, {"Hostname", "Matches leaf.test", Tone::good}}},
        {"evaluation text without outcome", EngineKind::openssl, {-2, "No trust anchors were supplied"},
         "Evaluating", std::nullopt, TrustAnchors::system,
         {{"System", "Evaluating", std::nullopt},
          {"OpenSSL", "No trust anchors were supplied", Tone::bad},
          {"Hostname", "Matches leaf.test", Tone::good}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TLSSessionReport report = plainSession();
        // Only the kind is changed and the version strings stay as they were, so the label of the
        // engine row has to come from the kind.
        report.engine.kind = c.kind;
        report.engineVerify = c.verify;
        const auto document = TextReport::document(report, c.systemTrust, c.systemTrusted, {}, reportTime, c.anchors);
        // rowsUnder returns an optional, and comparing it with a vector treats a missing heading
        // as unequal. The test then fails with a message instead of reading an empty optional.
        EXPECT_EQ(rowsUnder(document, "Trust"), c.expected);
        // Checks both directions over the whole text: the words must appear for a successful check
        // against the system anchors, and must be absent for a given anchor or a failed check. "No
        // trust anchors were supplied" does not contain them and so does not count.
        EXPECT_EQ(document.renderText().find("system anchors") != std::string::npos,
                  c.anchors == TrustAnchors::system && c.verify.code == 0);
    }
}

// render() takes no trust outcome and no notes. Its text must equal that of a document built with
// nullopt and an empty set of notes, so even the word "Trusted" earns no good tone there.
TEST(SessionReport, RenderGivesTheSystemRowNoTone)
{
    const TLSSessionReport report = plainSession();
    const auto document = TextReport::document(report, "Trusted", std::nullopt, {}, reportTime, TrustAnchors::system);
    EXPECT_EQ(rowNamed(*rowsUnder(document, "Trust"), "System"), (ReportRow{"System", "Trusted", std::nullopt}));
    EXPECT_EQ(TextReport::render(report, "Trusted", reportTime, TrustAnchors::system), document.renderText());
}

TEST(SessionReport, HostnameMismatchAndPurposeProblem)
{
    TLSSessionReport report = plainSession();
    // The name supplies the text of the row, while the result of the match is its own field, so
    // both have to be set to describe a mismatch.
    report.request.serverName = "other.test";
    report.hostnameMatches = false;
    // The first certificate of the chain is the one judged as server certificate. Putting a client
    // certificate there is what brings up the Purpose row, which is absent when the chain is
    // empty.
    report.peerChain = {test::certificateRecord("client"), test::certificateRecord("ca")};
    const auto trust = *rowsUnder(
        TextReport::document(report, std::nullopt, std::nullopt, {}, reportTime, TrustAnchors::system), "Trust");
    EXPECT_EQ(rowNamed(trust, "Hostname"), (ReportRow{"Hostname", "Does NOT match other.test", Tone::bad}));
    const auto purpose = rowNamed(trust, "Purpose");
    // Must be an ASSERT, since the lines below dereference the row.
    ASSERT_TRUE(purpose);
    EXPECT_EQ(purpose->tone, Tone::bad);
    // rfind with position 0 can match only at the start, so this is a prefix test. The list of
    // usages that follows the prefix is left open.
    EXPECT_EQ(purpose->value.rfind("The certificate is not a server certificate: its Extended Key Usage allows ", 0),
              0u);
}

// Rows are compared as a complete, ordered list, so a row that appears when it does not apply
// fails just as a missing one does. Each case changes a fresh plainSession(), and nothing carries
// over from one case to the next.
TEST(SessionReport, ConnectionRowsOnlyWhenTheyApply)
{
    struct Case
    {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing; a lambda with a
        // capture would not convert to it.
        void (*change)(TLSSessionReport&);
        std::vector<ReportRow> expected;
    };
    const Case cases[] = {
        {"plain", [](TLSSessionReport&) {},
         {{"Host", "leaf.test"}, {"Port", "443"}, {"Address", "127.0.0.1"}, {"Server Name (SNI)", "leaf.test"},
          {"Engine", "OpenSSL 3.0.19"}, {"Protocol", "TLSv1.3"}, {"Cipher Suite", "TLS_AES_256_GCM_SHA384 (256 bits)"},
          {"Key Exchange", "X25519"}, {"ALPN", "none"}, {"Session Resumed", "No"},
          {"OCSP Stapling", "No response stapled"}, {"Connect Time", "2 ms"}, {"Handshake Time", "14 ms"}}},
        {"connect address that trims to the host, no SNI, no group, no bits, resumed",
         [](TLSSessionReport& r) {
             // The comparison with the host uses the trimmed value. The space and the tab go,
             // leaf.test equals the host, and no "Connected To" row appears.
             r.request.connectHost = " leaf.test\t";
             r.request.sendServerName = false;
             // When no group is known, the reason takes the group's place as the value of the "Key
             // Exchange" row, so the row itself is not dropped.
             r.keyExchangeGroup = KeyExchangeUnavailable{"the library names no group for TLS 1.2 RSA key exchange"};
             // Zero stands for an unknown size: the suffix is left out and the row does not read
             // "(0 bits)".
             r.cipherBits = 0;
             r.sessionResumed = true;
             // With an empty second field the row shows "ed25519" alone. The plain session carries
             // no peer signature and so has no "Server Signature" row at all.
             r.peerSignature = PeerSignature{"ed25519", ""};
             // The unit changes by 1000 ms at the latest: 1000 becomes "1.00 s" and 20340 becomes
             // "20.34 s", with two decimals, while the plain case keeps 14 as "14 ms".
             r.connectMilliseconds = 1000;
             r.handshakeMilliseconds = 20340;
         },
         {{"Host", "leaf.test"}, {"Port", "443"}, {"Address", "127.0.0.1"}, {"Server Name (SNI)", "not sent"},
          {"Engine", "OpenSSL 3.0.19"}, {"Protocol", "TLSv1.3"}, {"Cipher Suite", "TLS_AES_256_GCM_SHA384"},
          {"Key Exchange", "the library names no group for TLS 1.2 RSA key exchange"},
          {"Server Signature", "ed25519"}, {"ALPN", "none"}, {"Session Resumed", "Yes"},
          {"OCSP Stapling", "No response stapled"}, {"Connect Time", "1.00 s"}, {"Handshake Time", "20.34 s"}}},
        {"connect address and STARTTLS",
         [](TLSSessionReport& r) {
             // This address is not the host, so "Connected To" appears between the port and the
             // address. "Address" still shows the resolved address of the plain session, which
             // this change does not touch.
             r.request.connectHost = "192.0.2.7";
             // Setting a protocol adds the STARTTLS row between the server name and the engine;
             // the other two cases have none.
             r.request.starttls = STARTTLSProtocol::sieve;
             r.request.port = 4190;
         },
         {{"Host", "leaf.test"}, {"Port", "4190"}, {"Connected To", "192.0.2.7"}, {"Address", "127.0.0.1"},
          {"Server Name (SNI)", "leaf.test"}, {"STARTTLS", "Sieve"}, {"Engine", "OpenSSL 3.0.19"},
          {"Protocol", "TLSv1.3"}, {"Cipher Suite", "TLS_AES_256_GCM_SHA384 (256 bits)"}, {"Key Exchange", "X25519"},
          {"ALPN", "none"}, {"Session Resumed", "No"}, {"OCSP Stapling", "No response stapled"},
          {"Connect Time", "2 ms"}, {"Handshake Time", "14 ms"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TLSSessionReport report = plainSession();
        c.change(report);
        const auto document =
            TextReport::document(report, std::nullopt, std::nullopt, {}, reportTime, TrustAnchors::system);
        EXPECT_EQ(rowsUnder(document, "Connection"), c.expected);
    }
}

TEST(SessionReport, StartTLSTitles)
{
    // "Sieve" is the one title here not written in capitals, so the titles cannot be made by
    // upper-casing a protocol name.
    const std::pair<STARTTLSProtocol, std::string> cases[] = {
        {STARTTLSProtocol::smtp, "SMTP"}, {STARTTLSProtocol::lmtp, "LMTP"}, {STARTTLSProtocol::imap, "IMAP"},
        {STARTTLSProtocol::pop3, "POP3"}, {STARTTLSProtocol::ftp, "FTP"},   {STARTTLSProtocol::nntp, "NNTP"},
        {STARTTLSProtocol::xmpp, "XMPP"}, {STARTTLSProtocol::irc, "IRC"},   {STARTTLSProtocol::sieve, "Sieve"},
    };
    for (const auto& [protocol, title] : cases) {
        SCOPED_TRACE(title);
        TLSSessionReport report = plainSession();
        report.request.starttls = protocol;
        const auto rows = *rowsUnder(
            TextReport::document(report, std::nullopt, std::nullopt, {}, reportTime, TrustAnchors::system),
            "Connection");
        // Naming the tone as nullopt states that the row has none, so the choice of protocol is
        // shown as a plain fact.
        EXPECT_EQ(rowNamed(rows, "STARTTLS"), (ReportRow{"STARTTLS", title, std::nullopt}));
    }
}

TEST(SessionReport, StapledStatusTones)
{
    struct Case
    {
        const char* name;
        OCSPStapleInfo info;
        ReportRow expected;
    };
    // The tone follows the status text: exactly "good" is good, the REVOKED text is bad and the
    // rest warn, including "Good" with a capital. A date is added only when present, and the first
    // one, Date{1} in the first case, never shows. 1811808000 reads Jun 1 00:00:00 2027 GMT, and
    // 1812412800 is 604800 seconds, or 7 days, later.
    const Case cases[] = {
        {"good with both dates", {"good", Date{1}, Date{1811808000}, Date{1812412800}, {}},
         {"OCSP Stapling", "good, this update Jun 1 00:00:00 2027 GMT, next update Jun 8 00:00:00 2027 GMT",
          Tone::good}},
        {"revoked with a reason", {"REVOKED (keyCompromise)", std::nullopt, std::nullopt, std::nullopt, {}},
         {"OCSP Stapling", "REVOKED (keyCompromise)", Tone::bad}},
        {"unknown", {"unknown", std::nullopt, std::nullopt, Date{1812412800}, {}},
         {"OCSP Stapling", "unknown, next update Jun 8 00:00:00 2027 GMT", Tone::warning}},
        {"good is matched exactly", {"Good", std::nullopt, std::nullopt, std::nullopt, {}},
         {"OCSP Stapling", "Good", Tone::warning}},
        {"unreadable", {"unreadable", std::nullopt, std::nullopt, std::nullopt, {}},
         {"OCSP Stapling", "unreadable", Tone::warning}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TLSSessionReport report = plainSession();
        // The named wrapper marks the value as the stapled state. The plain session holds the
        // other outcome, shown as "No response stapled".
        report.ocspStapling = coding::Case<"stapled", OCSPStapleInfo>{c.info};
        const auto rows = *rowsUnder(
            TextReport::document(report, std::nullopt, std::nullopt, {}, reportTime, TrustAnchors::system),
            "Connection");
        EXPECT_EQ(rowNamed(rows, "OCSP Stapling"), c.expected);
    }
}

TEST(SessionReport, HTTPResponseStatusToneAndBody)
{
    struct Case
    {
        const char* name;
        HTTPExchange http;
        std::vector<ReportRow> rows;
        // No value means that the text must not contain a body heading of any size.
        std::optional<std::string> bodyLine;
    };
    // Assigning by name keeps the cases short. Headers and problem stay at their defaults, so
    // neither adds rows in these cases.
    const auto exchange = [](std::optional<std::string> statusLine, std::optional<std::int64_t> status,
                             std::optional<std::string> body, std::int64_t bytes, bool truncated) {
        HTTPExchange http;
        http.requestLine = "GET / HTTP/1.1";
        http.statusLine = std::move(statusLine);
        http.status = status;
        http.body = std::move(body);
        http.bodyBytes = bytes;
        http.bodyTruncated = truncated;
        return http;
    };
    // Redirects are good, 401 and 403 warn, and 404 and 500 are bad. Without a parsed code the row
    // is bad too, although "ICY 200 OK" contains 200. An empty body is still text and gets "Body
    // (0 bytes):", whereas an absent body with 3 bytes counted becomes the row "3 bytes, not
    // text". The size printed is the counter: "partial" has 7 bytes but is shown as 262144.
    const Case cases[] = {
        {"301 is good", exchange("HTTP/1.1 301 Moved", 301, std::nullopt, 0, false),
         {{"Request", "GET / HTTP/1.1"}, {"Status", "HTTP/1.1 301 Moved", Tone::good}}, std::nullopt},
        {"401 warns", exchange("HTTP/1.1 401 Unauthorized", 401, "", 0, false),
         {{"Request", "GET / HTTP/1.1"}, {"Status", "HTTP/1.1 401 Unauthorized", Tone::warning}},
         "Body (0 bytes):"},
        {"403 warns", exchange("HTTP/1.1 403 Forbidden", 403, std::nullopt, 0, false),
         {{"Request", "GET / HTTP/1.1"}, {"Status", "HTTP/1.1 403 Forbidden", Tone::warning}}, std::nullopt},
        {"404 is bad", exchange("HTTP/1.1 404 Not Found", 404, "gone", 4, false),
         {{"Request", "GET / HTTP/1.1"}, {"Status", "HTTP/1.1 404 Not Found", Tone::bad}}, "Body (4 bytes):"},
        {"500 is bad, truncated body", exchange("HTTP/1.1 500 Oops", 500, "partial", 262144, true),
         {{"Request", "GET / HTTP/1.1"}, {"Status", "HTTP/1.1 500 Oops", Tone::bad}},
         "Body (262144 bytes, truncated):"},
        {"status line without a code", exchange("ICY 200 OK", std::nullopt, std::nullopt, 3, false),
         {{"Request", "GET / HTTP/1.1"}, {"Status", "ICY 200 OK", Tone::bad}, {"Body", "3 bytes, not text"}},
         std::nullopt},
        {"no answer at all", exchange(std::nullopt, std::nullopt, std::nullopt, 0, false),
         {{"Request", "GET / HTTP/1.1"}}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TLSSessionReport report = plainSession();
        report.http = c.http;
        const auto document =
            TextReport::document(report, std::nullopt, std::nullopt, {}, reportTime, TrustAnchors::system);
        EXPECT_EQ(rowsUnder(document, "HTTP Response"), c.rows);
        const std::string text = document.renderText();
        // The first "Body (" in the text must stand where the expected line starts. With no
        // expected line, it must not be found at all.
        EXPECT_EQ(text.find("Body ("), c.bodyLine ? text.find(*c.bodyLine) : std::string::npos);
        if (c.bodyLine) {
            // The comparison above also holds when both searches find nothing, because npos equals
            // npos. This check demands that the line is really there, and that it ends right after
            // the colon.
            EXPECT_NE(text.find(*c.bodyLine + "\n"), std::string::npos);
        }
    }
}

// There is no status line, so no Status row is written, and the problem comes last, after whatever
// headers had arrived. Headers keep the order in which they were received.
TEST(SessionReport, ProblemRowFollowsTheHeaders)
{
    TLSSessionReport report = plainSession();
    HTTPExchange http;
    http.requestLine = "HEAD / HTTP/1.1";
    http.headers = {{"X-One", "1"}, {"X-Two", "2"}};
    http.problem = "The server closed the connection before the headers ended.";
    report.http = http;
    const auto rows =
        *rowsUnder(TextReport::document(report, std::nullopt, std::nullopt, {}, reportTime, TrustAnchors::system),
                   "HTTP Response");
    EXPECT_EQ(rows, (std::vector<ReportRow>{
                        {"Request", "HEAD / HTTP/1.1"},
                        {"X-One", "1"},
                        {"X-Two", "2"},
                        {"Problem", "The server closed the connection before the headers ended.", Tone::bad}}));
}

TEST(SessionReport, EmptyChainKeepsTheHeadingAndAnEmptyTable)
{
    TLSSessionReport report = plainSession();
    report.peerChain.clear();
    const auto document =
        TextReport::document(report, std::nullopt, std::nullopt, {}, reportTime, TrustAnchors::system);
    // No certificates means no certificate parts, so the level 1 list is empty while the level 2
    // sections remain.
    EXPECT_EQ(headings(document, 1), std::vector<std::string>{});
    EXPECT_EQ(headings(document, 2).back(), "Certificate Chain (0)");
    // The table must be the last block of the document, even without rows. get_if gives a null
    // pointer for any other kind of block, which the ASSERT turns into a clean stop before the
    // dereference.
    const auto* table = std::get_if<TableBlock>(&document.blocks.back().variant());
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->table, (ReportTable{{"#", "Certificate", "Issuer", "Valid", "Key", "SHA-256"}, {}}));
    // There is no leaf to judge, so the purpose check adds no row. The Trust section itself is
    // still present, which the dereference needs.
    EXPECT_FALSE(rowNamed(*rowsUnder(document, "Trust"), "Purpose"));
}

// A note shows in two places: shortened to its value in the chain table, and as a full row in the
// certificate's own part. The first note has no tone and the second has one, which decides the
// colour of their table rows.
TEST(SessionReport, NotesMarkTheChainTableAndTheCertificatePart)
{
    const TLSSessionReport report = plainSession();
    const auto& leaf = report.peerChain[0];
    const auto& ca = report.peerChain[1];
    TextReport::CertificateNotes notes{
        {leaf.fingerprintSHA256, {"Note", "seen before", std::nullopt}},
        {ca.fingerprintSHA256, {"Revocation", "REVOKED (CRL)", Tone::bad}},
        {Bytes(32, 0), {"Unrelated", "never shown", Tone::warning}},
    };
    const auto document = TextReport::document(report, std::nullopt, std::nullopt, notes, reportTime,
                                               TrustAnchors::system);
    // Keeps the last table found. It points into document, which has to outlive the checks below.
    const TableBlock* table = nullptr;
    for (const auto& block : document.blocks) {
        if (const auto* t = std::get_if<TableBlock>(&block.variant()))
            table = t;
    }
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->table.rows.size(), 2u);
    // Cell 1 is the certificate column. The note's value follows the name after an em dash, and
    // its label "Note" is left out.
    EXPECT_EQ(table->table.rows[0].cells[1], "leaf.test \u2014 seen before");
    EXPECT_EQ(table->table.rows[0].tone, Tone::good); // from the validity
    // Cell 3 holds both ends of the validity and the state at reportTime. The 658 days are counted
    // from that fixed time, not from the clock of the machine running the test.
    EXPECT_EQ(table->table.rows[0].cells[3],
              "Dec 16 05:51:45 2026 GMT \u2013 Mar 20 05:51:45 2029 GMT (Valid, expires in 658 days)");
    EXPECT_EQ(table->table.rows[1].cells[1], "Quillon Test CA \u2014 REVOKED (CRL)");
    // This time the note brings its own tone, and the row takes it.
    EXPECT_EQ(table->table.rows[1].tone, Tone::bad);
    EXPECT_EQ(rowsUnder(document, "Certificate 1 of 2: leaf.test"),
              (std::vector<ReportRow>{{"Note", "seen before", std::nullopt}}));
    EXPECT_EQ(rowsUnder(document, "Certificate 2 of 2: Quillon Test CA"),
              (std::vector<ReportRow>{{"Revocation", "REVOKED (CRL)", Tone::bad}}));
    // The third note belongs to neither certificate and must leave no trace in the text.
    EXPECT_EQ(document.renderText().find("never shown"), std::string::npos);
}

TEST(SessionReport, ChainRowToneFollowsValidity)
{
    TLSSessionReport report = plainSession();
    const double now = reportTime.secondsSince1970;
    // Both dates are set relative to reportTime. Five days ahead is still valid but warns, while
    // the 658 days of the unchanged leaf are good, so the limit for the warning lies between the
    // two. One day back is expired, and bad.
    report.peerChain[0].notAfter = Date{now + 5 * 86400.0};
    report.peerChain[1].notAfter = Date{now - 86400.0};
    const auto document =
        TextReport::document(report, std::nullopt, std::nullopt, {}, reportTime, TrustAnchors::system);
    const TableBlock* table = nullptr;
    for (const auto& block : document.blocks) {
        if (const auto* t = std::get_if<TableBlock>(&block.variant()))
            table = t;
    }
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->table.rows[0].tone, Tone::warning);
    EXPECT_EQ(table->table.rows[1].tone, Tone::bad);
}

// One report with both of its forms: rows for the document and plain sentences. Keeping them side
// by side means that a new state has to be described in both.
struct ClientAuthCase
{
    const char* name;
    ClientAuthReport report;
    std::vector<ReportRow> rows;
    std::vector<std::string> sentences;
};

TEST(ClientAuthReport, RowsAndSentences)
{
    // The same string serves as list entry and as issuer. The match is still given as a field of
    // the report, so the text follows that field.
    const std::string ca = "C=FR, O=Quillon Test, CN=Quillon Test CA";
    // An offered identity is good when its issuer is listed or the match is unknown, and warns
    // when it is not listed. Offering nothing warns only if the server asked. An identity that was
    // ready but not asked for is neutral, and its issuer is not mentioned. A missing subject or
    // issuer prints as "?". The rows join the accepted issuers with "; ", while the sentences give
    // each its own "  - " line.
    const ClientAuthCase cases[] = {
        {"not asked, nothing offered",
         {false, {}, false, std::nullopt, std::nullopt, std::nullopt, std::nullopt, false},
         {{"Request", "The server did not ask for a client certificate.", Tone::neutral}},
         {"The server did not ask for a client certificate."}},
        {"asked without a list, nothing offered",
         {true, {}, false, std::nullopt, std::nullopt, std::nullopt, std::nullopt, false},
         {{"Request", "The server asked for a client certificate.", Tone::neutral},
          {"Acceptable issuers", "none listed (any CA)", std::nullopt},
          {"Identity", "No identity was offered.", Tone::warning}},
         {"The server asked for a client certificate.", "The server listed no acceptable issuers (any CA).",
          "No identity was offered."}},
        {"asked after the handshake, accepted issuer",
         {true, {ca, "CN=Other CA"}, true, "CN=client.test", ca, true, std::nullopt, true},
         {{"Request",
           "The server asked for a client certificate while the path was requested (post-handshake).",
           Tone::neutral},
          {"Acceptable issuers (2)", ca + "; CN=Other CA", std::nullopt},
          {"Identity", "Offered: CN=client.test \u2014 issued by " + ca + ". Its issuer is in the server's list.",
           Tone::good}},
         {"The server asked for a client certificate while the path was requested (post-handshake).",
          "Acceptable issuers (2):", "  - " + ca, "  - CN=Other CA",
          "Identity offered: CN=client.test \u2014 issued by " + ca, "Its issuer is in the server's list."}},
        {"issuer not listed, then an alert",
         {true, {"CN=Other CA"}, true, std::nullopt, std::nullopt, false, "certificate unknown (46)", false},
         {{"Request", "The server asked for a client certificate.", Tone::neutral},
          {"Acceptable issuers (1)", "CN=Other CA", std::nullopt},
          {"Identity", "Offered: ? \u2014 issued by ?. Its issuer is NOT in the server's list.", Tone::warning},
          {"After the handshake", "The server sent: certificate unknown (46)", Tone::bad}},
         {"The server asked for a client certificate.", "Acceptable issuers (1):", "  - CN=Other CA",
          "Identity offered: ? \u2014 issued by ?", "Its issuer is NOT in the server's list.",
          "Right after the handshake the server sent: certificate unknown (46)"}},
        {"offered, issuer match unknown",
         {true, {}, true, "CN=client.test", "CN=CA", std::nullopt, std::nullopt, false},
         {{"Request", "The server asked for a client certificate.", Tone::neutral},
          {"Acceptable issuers", "none listed (any CA)", std::nullopt},
          {"Identity", "Offered: CN=client.test \u2014 issued by CN=CA", Tone::good}},
         {"The server asked for a client certificate.", "The server listed no acceptable issuers (any CA).",
          "Identity offered: CN=client.test \u2014 issued by CN=CA"}},
        {"ready but not asked",
         {false, {}, true, std::nullopt, "CN=CA", std::nullopt, std::nullopt, false},
         {{"Request", "The server did not ask for a client certificate.", Tone::neutral},
          {"Identity", "Ready but not sent (the server did not ask): ?", Tone::neutral}},
         {"The server did not ask for a client certificate.",
          "Identity ready but not sent (the server did not ask): ?"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TextReport::clientAuthRows(c.report), c.rows);
        EXPECT_EQ(TextReport::describe(c.report), c.sentences);
        TLSSessionReport session = plainSession();
        session.clientAuth = c.report;
        // The document has to carry the rows over unchanged, with their tones, right below their
        // heading.
        EXPECT_EQ(rowsUnder(TextReport::document(session, std::nullopt, std::nullopt, {}, reportTime,
                                                 TrustAnchors::system),
                            "Client Authentication"),
                  c.rows);
    }
}

} // namespace
} // namespace vantrel::reports
