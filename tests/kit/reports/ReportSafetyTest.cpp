// What reports must never carry (private key material) and what they must carry unharmed (hostile
// text from servers and certificates, escaped in every format).

#include "reports/CertificateReports.h"
#include "reports/RevocationReports.h"
#include "reports/SessionReports.h"
#include "reports/Characters.h"
#include "reports/Rendering.h"

#include "Records.h"

#include <gtest/gtest.h>

// Records are built from their leading fields; the rest keep their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <unistd.h>

namespace vantrel::reports {
namespace {

using namespace protocol;
using TextReport::TrustAnchors;
using test::reportTime;

// The bytes as they would be written out, byte order mark included for CSV and TSV. A failed
// rendering gives an empty string, in which nothing can be found, so the failure is recorded here
// to keep a "not found" check from passing unnoticed.
std::string rendered(const ReportDocument& document, ReportFormat format)
{
    auto data = document.data(format);
    EXPECT_TRUE(data.ok());
    return data.ok() ? std::string(data->begin(), data->end()) : std::string();
}

// The Base64 lines between the armour lines of every PEM block named "... PRIVATE KEY".
std::vector<std::string> privateKeyBodyLines(const std::string& pem)
{
    std::vector<std::string> lines;
    bool inside = false;
    std::size_t start = 0;
    while (start < pem.size()) {
        std::size_t end = pem.find('\n', start);
        // The last line may lack its line feed; start then moves past the end and the loop stops.
        if (end == std::string::npos)
            end = pem.size();
        const std::string line = pem.substr(start, end - start);
        // Each BEGIN line decides anew, so a certificate block after a key switches collecting off
        // again. Searching for the words rather than a full label also takes in names such as "EC
        // PRIVATE KEY". Body lines under 16 characters are left out, as a short tail could turn up
        // in unrelated text by chance.
        if (line.rfind("-----BEGIN", 0) == 0)
            inside = line.find("PRIVATE KEY") != std::string::npos;
        else if (line.rfind("-----END", 0) == 0)
            inside = false;
        else if (inside && line.size() >= 16)
            lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

void expectNoPrivateKey(const ReportDocument& document, const std::vector<std::string>& secrets)
{
    // Secrets are looked for one line at a time, because formats write line breaks differently:
    // JSON turns them into an escape, so a whole PEM block would not be found there even if it
    // were present.
    for (auto format : allReportFormats) {
        SCOPED_TRACE(std::string(id(format)));
        const std::string output = rendered(document, format);
        EXPECT_EQ(output.find("PRIVATE KEY"), std::string::npos);
        for (const auto& secret : secrets)
            EXPECT_EQ(output.find(secret), std::string::npos) << secret;
    }
}

TEST(ReportSafety, KeyReportsCarryNoPrivateKeyUnlessAsked)
{
    const certificates::KeyInfo key = test::keyRecord("leaf-key");
    std::vector<std::string> secrets = privateKeyBodyLines(key.pem);
    // Without this guard an empty list of secrets would let every check below pass without testing
    // anything.
    ASSERT_GE(secrets.size(), 10u) << "the record must hold a real key";
    // The library text of the record does show the private exponent, so its absence from a report
    // means that it was left out.
    ASSERT_NE(key.text.find("privateExponent:"), std::string::npos);
    secrets.push_back("privateExponent:");

    // The traces last until the test ends and pile up, so a failure further down lists the earlier
    // labels too.
    SCOPED_TRACE("key report");
    expectNoPrivateKey(TextReport::document(key, false), secrets);
    SCOPED_TRACE("inspected object");
    // The same key wrapped as an inspected object takes another overload, which has its own flag
    // for the library text.
    expectNoPrivateKey(TextReport::document(InspectedObject{coding::Case<"privateKey", certificates::KeyInfo>{key}},
                                            false),
                       secrets);
    // The match report is called without a flag for the library text, so the key's text must be
    // absent from it as well.
    MatchResult match;
    match.certificateKey = MatchVerdict{true, "same key"};
    match.privateKey = key;
    SCOPED_TRACE("match report");
    expectNoPrivateKey(TextReport::document(match), secrets);

    // Asked for explicitly, the library text comes, the PEM still does not.
    const ReportDocument withText = TextReport::document(key, true);
    EXPECT_NE(withText.renderText().find("privateExponent:"), std::string::npos);
    // The list is built afresh from the PEM, because "privateExponent:" was added to the first one
    // and is now expected in the output.
    expectNoPrivateKey(withText, privateKeyBodyLines(key.pem));
}

TEST(ReportSafety, ClientIdentityOfTheProbeNeverAppears)
{
    const std::string identity = test::readData("records/client-identity.pem");
    const std::vector<std::string> secrets = privateKeyBodyLines(identity);
    // Guards against a fixture without a key, which would leave nothing to search for.
    ASSERT_GE(secrets.size(), 2u) << "the fixture must hold a real key";

    // The identity with its private key travels inside the request, and the report holds that
    // request, so the key is within reach of the code that writes the session report. The fields
    // are filled by position, so their order counts.
    TLSProbeRequest request{"leaf.test", 443, std::nullopt, std::nullopt, 10, {}, {}, false,
                            std::nullopt, true, identity, true, "/"};
    TLSSessionReport report{EngineVersion{EngineKind::openssl, "OpenSSL 3.0.19 1 Jul 2025", "OpenSSL 3.0.19"},
                            request};
    report.peerChain = {test::certificateRecord("leaf"), test::certificateRecord("ca")};
    report.clientAuth =
        ClientAuthReport{true, {"C=FR, O=Quillon Test, CN=Quillon Test CA"}, true, "CN=client.test",
                         "C=FR, O=Quillon Test, CN=Quillon Test CA", true, std::nullopt, false};
    // Both kinds of trust anchors are rendered, so wording that depends on them is covered too.
    for (auto anchors : {TrustAnchors::system, TrustAnchors::given}) {
        expectNoPrivateKey(TextReport::document(report, "Trusted", true, {}, reportTime, anchors), secrets);
    }
}

// Text that a server or a certificate may carry and that must come out as text in every format.
const std::vector<std::string>& hostileTexts()
{
    static const std::vector<std::string> texts = {
        "<script>alert(\"x\")</script>",
        "</td></tr></table><img src=x onerror=alert(1)>",
        "a & b &amp; c \"quoted\" 'single'",
        "{\\rtf1\\ansi evil}\\par }{",
        "C:\\path\\{x}\\u1234? \\'e9",
        "bell\x07 escape\x1b[31m del\x7f unit\x1f",
        "caf\u00E9 \U0001F512 \u202Eevil\u202C",
        "| pipes | and *stars* _under_ `tick` # hash",
    };
    return texts;
}

ReportDocument hostileSession()
{
    // Each of the eight texts must land in at least one field that the report shows, since the RTF
    // test demands all of them in the session's plain text. Dropping a field here can therefore
    // break that test.
    const auto& h = hostileTexts();
    TLSProbeRequest request{"leaf.test", 443, std::nullopt, STARTTLSProtocol::smtp, 10, {}, {}, false,
                            std::nullopt, true, std::nullopt, false, "/"};
    TLSSessionReport report{EngineVersion{EngineKind::openssl, "OpenSSL 3.0.19 1 Jul 2025", "OpenSSL 3.0.19"},
                            request};
    auto leaf = test::certificateRecord("leaf");
    leaf.subject.components.push_back({"2.5.4.11", "OU", "organizationalUnitName", h[1], 2});
    leaf.subject.oneLine = "O=Quillon Test, CN=" + h[0];
    // Index 1 relies on the record's subject listing the organisation first and the common name
    // second.
    leaf.subject.components[1].value = h[0]; // the common name names the certificate
    leaf.issuer.oneLine = h[3];
    report.peerChain = {leaf};
    report.engineVerify = {18, h[4]};
    report.alpn = h[6];
    report.preTLSTranscript = {"S: 220 " + h[5], "C: EHLO " + h[7]};
    report.clientAuth = ClientAuthReport{true, {h[2], h[3]}, true, h[0], h[4], false, h[5], false};
    HTTPExchange http;
    http.requestLine = "GET / HTTP/1.1";
    http.statusLine = "HTTP/1.1 200 " + h[1];
    http.status = 200;
    http.headers = {{h[0], h[3]}, {"X-Control", h[5]}};
    http.problem = h[6];
    // Besides the shared texts, the body holds endings for the places it may be put in: a closing
    // pre tag for HTML and fence lines for Markdown.
    http.body = "</pre>" + h[0] + "\n" + h[3] + "\n```\n~~~~\n" + h[7];
    // Taken from the finished body, so the count has to follow the line that sets it.
    http.bodyBytes = static_cast<std::int64_t>(http.body->size());
    report.http = http;
    // The note is keyed by the leaf's fingerprint, which ties it to the certificate in the chain.
    TextReport::CertificateNotes notes{{leaf.fingerprintSHA256, {h[2], h[4], Tone::bad}}};
    return TextReport::document(report, h[2], false, notes, reportTime, TrustAnchors::given);
}

ReportDocument hostileRevocation()
{
    // Uses six of the eight texts; indexes 2 and 7 have no place here, which is why the tests
    // first ask the plain text whether a given one is present.
    const auto& h = hostileTexts();
    RevocationResult result;
    result.certificate = test::certificateRecord("leaf");
    result.certificate.subject.components[1].value = h[3];
    result.issuer = test::certificateRecord("ca");
    result.issuer.subject.oneLine = h[0];
    OCSPResult ocsp;
    ocsp.url = "http://127.0.0.1/" + h[4];
    ocsp.status = RevocationStatus::revoked;
    ocsp.reason = h[1];
    ocsp.signatureNote = h[5];
    ocsp.problem = h[6];
    result.ocsp = ocsp;
    return TextReport::document(result, reportTime);
}

// Plain text of an RTF document: control words dropped, \uN and escapes decoded, braces
// balanced. Fails the test on an unbalanced group.
std::string rtfPlainText(const std::string& rtf)
{
    // Collected as code points rather than bytes, so that the two halves of a surrogate pair can
    // be joined before encoding.
    std::u32string text;
    int depth = 0;
    for (std::size_t i = 0; i < rtf.size(); ++i) {
        const char c = rtf[i];
        if (c == '{') {
            ++depth;
        } else if (c == '}') {
            if (--depth < 0) {
                ADD_FAILURE() << "a group closes that never opened, at byte " << i;
                return {};
            }
        } else if (c == '\n' || c == '\r') {
            // Raw line breaks carry no meaning in RTF; real ones arrive as control words.
            continue;
        } else if (c == '\\' && i + 1 < rtf.size()) {
            const char next = rtf[++i];
            // Escaped braces are text and must not change the depth.
            if (next == '\\' || next == '{' || next == '}') {
                text += static_cast<char32_t>(next);
            } else if (std::isalpha(static_cast<unsigned char>(next))) {
                // A control word is a run of letters, an optional number that may start with a
                // minus, and one optional space that ends the word. Only that one space is
                // swallowed; a second would be text.
                std::string word(1, next);
                while (i + 1 < rtf.size() && std::isalpha(static_cast<unsigned char>(rtf[i + 1])))
                    word += rtf[++i];
                std::string number;
                while (i + 1 < rtf.size() && (std::isdigit(static_cast<unsigned char>(rtf[i + 1])) || (number.empty() && rtf[i + 1] == '-')))
                    number += rtf[++i];
                if (i + 1 < rtf.size() && rtf[i + 1] == ' ')
                    ++i;
                if (word == "u" && !number.empty()) {
                    long value = std::stol(number);
                    if (value < 0)
                        value += 0x10000;
                    // A low half joins a high half that directly precedes it. For the lock sign,
                    // 0xD83D and 0xDD12 give 0x10000 + (0x3D << 10) + 0x112 = 0x1F512.
                    if (!text.empty() && text.back() >= 0xD800 && text.back() < 0xDC00 && value >= 0xDC00 &&
                        value < 0xE000)
                        text.back() = 0x10000 + ((text.back() - 0xD800) << 10) + (value - 0xDC00);
                    else
                        text += static_cast<char32_t>(value);
                    // Left in place, the fallback would also stand between the two halves of a
                    // pair and keep them from being joined.
                    if (i + 1 < rtf.size() && rtf[i + 1] == '?')
                        ++i; // the fallback character
                } else if (word == "tab") {
                    text += U'\t';
                } else if (word == "line" || word == "par" || word == "cell" || word == "row") {
                    text += U'\n';
                }
            } else if (next == '\'' && i + 2 < rtf.size()) {
                // The two hex digits are taken directly as a code point, so e9 gives U+00E9; stoi
                // throws if the first is no hex digit.
                text += static_cast<char32_t>(std::stoi(rtf.substr(i + 1, 2), nullptr, 16));
                i += 2;
            }
        } else {
            // The step through unsigned char keeps a byte above 0x7F from being sign-extended into
            // a huge code point.
            text += static_cast<char32_t>(static_cast<unsigned char>(c));
        }
    }
    EXPECT_EQ(depth, 0) << "unclosed groups";
    std::string utf8;
    // Back to UTF-8, so the result can be searched with the same byte strings as the plain text.
    // U+00E9 takes the two-byte branch and gives C3 A9; U+1F512 takes the last one and gives F0 9F
    // 94 92.
    for (char32_t cp : text) {
        if (cp < 0x80) {
            utf8 += static_cast<char>(cp);
        } else if (cp < 0x800) {
            utf8 += static_cast<char>(0xC0 | (cp >> 6));
            utf8 += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            utf8 += static_cast<char>(0xE0 | (cp >> 12));
            utf8 += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            utf8 += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            utf8 += static_cast<char>(0xF0 | (cp >> 18));
            utf8 += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            utf8 += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            utf8 += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return utf8;
}

TEST(ReportEscaping, RTFKeepsHostileTextAsText)
{
    for (const auto& [name, document] : {std::pair{"session", hostileSession()},
                                         std::pair{"revocation", hostileRevocation()}}) {
        SCOPED_TRACE(name);
        const std::string rtf = document.renderRTF();
        // Read as unsigned char, since a signed char above 0x7F would be negative and pass the
        // comparison.
        for (unsigned char c : rtf)
            ASSERT_LT(c, 0x80) << "RTF output is plain ASCII";
        const std::string text = rtfPlainText(rtf);
        for (const auto& hostile : hostileTexts()) {
            // The session report shows every one of them, so none is skipped there.
            if (std::string(name) == "session") {
                EXPECT_NE(document.renderText().find(hostile), std::string::npos) << hostile;
            }
            // The plain text format carries each text unchanged, control characters included, so
            // it tells which ones this document holds.
            if (document.renderText().find(hostile) != std::string::npos) {
                EXPECT_NE(text.find(hostile), std::string::npos) << hostile;
            }
        }
    }
}

// Parses HTML with Python's html.parser: every element closes in order and only the renderer's
// own elements appear. Prints {"errors": [...], "tags": [...], "text": "..."}.
constexpr const char* htmlCheck = R"PY(
import html.parser, json, sys
VOID = {"meta", "br", "hr", "img", "input", "link"}
class Check(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.stack, self.errors, self.tags, self.text = [], [], set(), []
    def handle_starttag(self, tag, attrs):
        self.tags.add(tag)
        if tag not in VOID:
            self.stack.append(tag)
    def handle_endtag(self, tag):
        if not self.stack or self.stack[-1] != tag:
            self.errors.append("unexpected </%s> with open %s" % (tag, self.stack[-3:]))
        else:
            self.stack.pop()
    def handle_data(self, data):
        self.text.append(data)
c = Check()
c.feed(open(sys.argv[1], encoding="utf-8").read())
c.close()
if c.stack:
    c.errors.append("unclosed %s" % c.stack)
print(json.dumps({"errors": c.errors, "tags": sorted(c.tags), "text": "".join(c.text)}))
)PY";

std::optional<nlohmann::json> parseHTMLWithPython(const std::string& html)
{
    const auto dir = std::filesystem::temp_directory_path();
    // The process id keeps test processes that run side by side from overwriting each other's
    // files. Calls within one process reuse the same names, so they must not overlap.
    const std::string stem = (dir / ("vantrel-report-" + std::to_string(::getpid()))).string();
    // Each stream is a temporary that closes at the end of its statement, so both files are
    // complete before Python starts.
    std::ofstream(stem + ".py") << htmlCheck;
    std::ofstream(stem + ".html", std::ios::binary) << html;
    const std::string command = "python3 " + stem + ".py " + stem + ".html";
    std::string output;
    // If the pipe cannot be opened, output stays empty, fails to parse and ends as nullopt.
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            output.append(buffer, n);
        ::pclose(pipe);
    }
    std::filesystem::remove(stem + ".py");
    std::filesystem::remove(stem + ".html");
    // The last argument turns exceptions off: unreadable output gives a discarded value instead.
    auto json = nlohmann::json::parse(output, nullptr, false);
    if (json.is_discarded())
        return std::nullopt;
    return json;
}

TEST(ReportEscaping, HTMLParsesCleanlyAndKeepsHostileTextAsText)
{
    if (std::system("python3 -c 'import html.parser' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3 is not installed; the HTML check needs its html.parser";
    // Elements that the hostile texts try to bring in, such as script and img, are absent from
    // this set, so one that gets through is caught by name.
    const std::set<std::string> ownElements = {"a", "b", "body", "div", "footer", "h1", "h2", "h3", "html",
                                                "li", "meta", "p", "pre", "span", "style", "table", "tbody",
                                                "td", "th", "thead", "title", "tr", "ul"};
    for (const auto& [name, document] : {std::pair{"session", hostileSession()},
                                         std::pair{"revocation", hostileRevocation()}}) {
        SCOPED_TRACE(name);
        const auto parsed = parseHTMLWithPython(document.renderHTML());
        ASSERT_TRUE(parsed) << "python3 gave no readable answer";
        // The script reports elements closed out of order or left open, so an empty list means
        // that the nesting is intact.
        EXPECT_EQ((*parsed)["errors"], nlohmann::json::array());
        for (const auto& tag : (*parsed)["tags"])
            EXPECT_TRUE(ownElements.count(tag.get<std::string>())) << "element <" << tag << "> came from the text";
        // The parser has already decoded character references. A text that itself contains "&amp;"
        // comes back whole only if its ampersand was escaped too, as "&amp;amp;".
        const std::string text = (*parsed)["text"].get<std::string>();
        for (const auto& hostile : hostileTexts()) {
            if (document.renderText().find(hostile) != std::string::npos) {
                EXPECT_NE(text.find(hostile), std::string::npos) << hostile;
            }
        }
    }
}

TEST(ReportEscaping, JSONParsesAndRoundTrips)
{
    // The ordinary certificate adds a document without planted texts to the two hostile ones.
    for (const auto& [name, document] : {std::pair{"session", hostileSession()},
                                         std::pair{"revocation", hostileRevocation()},
                                         std::pair{"certificate", TextReport::document(
                                                                      test::certificateRecord("leaf"), reportTime)}}) {
        SCOPED_TRACE(name);
        const std::string json = rendered(document, ReportFormat::json);
        // A parser independent of the report decoder confirms that the output is valid JSON,
        // before the decoder shows that no block, tone or text was lost.
        EXPECT_FALSE(nlohmann::json::parse(json, nullptr, false).is_discarded());
        auto back = decodeReportJSON(json);
        ASSERT_TRUE(back.ok()) << back.error().text();
        EXPECT_EQ(*back, document);
    }
}

// Ill-formed UTF-8 from outside (a server's header, a certificate field) reaches every format as
// the same text: each maximal ill-formed subpart is one U+FFFD, and every output is well-formed.
TEST(ReportEscaping, IllFormedUTF8IsReplacedAlikeInEveryFormat)
{
    struct Text
    {
        const char* where;
        std::string received;
        std::string shown;
    };
    const std::string fffd = "\xEF\xBF\xBD";
    // In the first text E2 82 begins a three-byte sequence, so both bytes together become one
    // replacement. In the label, C0 can start nothing and AF is a stray continuation byte, which
    // gives two. ED may not be followed by A0, so the surrogate's three bytes are replaced one by
    // one. Literals are split after an escape where the next letter, a or b, would be read as
    // another hex digit.
    const Text title{"title", "Title \xE2\x82!", "Title " + fffd + "!"};             // cut-off sequence
    const Text section{"heading", "Sec\xFFtion", "Sec" + fffd + "tion"};                // byte that starts nothing
    const Text label{"row label", "L\xC0\xAF" "abel", "L" + fffd + fffd + "abel"};     // overlong slash
    const Text value{"row value", "V\xF0\x9F\x98" "al", "V" + fffd + "al"};            // emoji cut short
    const Text verbatim{"verbatim", "ver\xED\xA0\x80" "b\n\x80", "ver" + fffd + fffd + fffd + "b\n" + fffd}; // surrogate
    // Builds the same document from either form of the texts, so the two results differ in nothing
    // but the replaced bytes.
    const auto documentOf = [](const Text& t, const Text& h, const Text& l, const Text& v, const Text& b, bool shown) {
        const auto pick = [shown](const Text& x) { return shown ? x.shown : x.received; };
        return ReportDocument{pick(t),
                              {HeadingBlock{pick(h), 1}, RowsBlock{{{pick(l), pick(v), Tone::bad}}},
                               VerbatimBlock{pick(b)}}};
    };
    const ReportDocument received = documentOf(title, section, label, value, verbatim, false);
    const ReportDocument expected = documentOf(title, section, label, value, verbatim, true);
    // If both were equal, the comparisons below would prove nothing.
    ASSERT_NE(received, expected);

    // How each format writes a text that holds no character it escapes; CSV and TSV carry only the
    // section, label and value.
    const auto shownIn = [](ReportFormat format, const std::string& text) -> std::string {
        switch (format) {
        case ReportFormat::rtf:
            // U+FFFD is not ASCII, so RTF has to write it as a control word.
            return rtfEscaped(text);
        case ReportFormat::json:
            // No indentation and non-ASCII text kept as UTF-8. The quotes are part of the result,
            // so the search matches a whole JSON string, with the line feed of the verbatim text
            // escaped.
            return nlohmann::json(text).dump(-1, ' ', false);
        default:
            return text;
        }
    };
    for (auto format : allReportFormats) {
        SCOPED_TRACE(std::string(id(format)));
        const std::string output = rendered(received, format);
        // Ill-formed input must give the very bytes that the already replaced document gives.
        EXPECT_EQ(output, rendered(expected, format));
        EXPECT_TRUE(isWellFormed(output));
        const bool delimited = format == ReportFormat::csv || format == ReportFormat::tsv;
        for (const Text* t : {&title, &section, &label, &value, &verbatim}) {
            if (delimited && (t == &title || t == &verbatim))
                continue;
            EXPECT_NE(output.find(shownIn(format, t->shown)), std::string::npos) << t->where;
        }
    }

    // JSON stays valid and reads back as the replaced document.
    const std::string json = rendered(received, ReportFormat::json);
    EXPECT_FALSE(nlohmann::json::parse(json, nullptr, false).is_discarded());
    auto back = decodeReportJSON(json);
    ASSERT_TRUE(back.ok()) << back.error().text();
    EXPECT_EQ(*back, expected);

    // A well-formed document is rendered as it stands.
    EXPECT_FALSE(wellFormedCopy(expected));
    EXPECT_EQ(wellFormedCopy(received), expected);
}

} // namespace
} // namespace vantrel::reports
