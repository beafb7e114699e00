// One representative document in all seven formats, compared byte for byte with the files in
// data/golden (see GoldenExports.h to regenerate them).

#include "kit/reports/GoldenExports.h"
#include "reports/ReportBuilder.h"

#include <gtest/gtest.h>

namespace vantrel::reports {
namespace {

// Both the export comparison and the JSON read-back below build their document here, so editing
// any string, tone or cell changes what the stored files must contain. The text mixes non-ASCII
// letters, markup characters and absent optionals so that each format has something to escape or
// leave out.
ReportDocument representativeDocument()
{
    ReportBuilder b("TLS Check: caf\u00E9.example");
    b.row("Host", "caf\u00E9.example:443");
    b.row("Protocol", "TLSv1.3", Tone::good);
    b.row("Expires", "In 12 days", Tone::warning);
    b.row("Revocation", "Revoked (keyCompromise)", Tone::bad);
    b.row("OCSP_stapling", "Not stapled", Tone::neutral);

    b.part("Connection & Trust");
    b.section("Notes <summary>");
    b.line("The server sent 3 certificates.");
    // Here "e" plus U+0308, the thumb plus its skin tone modifier, and the flag's two regional
    // indicators are each one visible character made of two code points. The asterisks, pipe,
    // percent sign and braces are plain text that a format with its own markup must not interpret.
    b.line("Zoe\u0308 wrote \u201Cbonjour\u201D \U0001F44D\U0001F3FD \U0001F1EB\U0001F1F7 *twice* | 50% {ok}");
    b.verbatim("-----BEGIN CERTIFICATE-----\nMIIB{AbC}\\+/=\n-----END CERTIFICATE-----\n");
    // The three backticks would end a Markdown code block fenced with three backticks, and the tab
    // sits inside a line rather than between cells.
    b.verbatim("Body with ``` inside\tand a tab");

    b.section("Chain");
    // Rows need not match the four columns: the third has two cells and the fourth has five.
    b.table({"#", "Subject", "Issuer", "Expires"},
            {
                {{"0", "CN=caf\u00E9.example", "CN=Exemple CA \u00C9t\u00E9", "2031-01-01"}, Tone::good},
                {{"1", "CN=Exemple CA \u00C9t\u00E9", "CN=Root \U0001F512", "2026-05-01"}, Tone::warning},
                {{"2", "CN=Root \U0001F512", "CN=Root \U0001F512"}, Tone::bad},
                {{"3", "CN=\"Quoted, Inc.\"", "CN=A&B <Ltd>", "-", "extra"}, std::nullopt},
            });

    b.section("Findings");
    b.finding("Certificate", "Valid for 90 days.", Tone::good);
    b.finding("Key size", "RSA 1024 bits is weak.", Tone::warning, "Use at least 2048 bits.");
    b.finding("Host name", "Does not match \u201Ccaf\u00E9.example\u201D.", Tone::bad,
              "Add the name to the certificate's subject alternative names.",
              "https://www.rfc-editor.org/rfc/rfc6125#section-6");
    b.finding("DNSSEC", "Not signed.", Tone::neutral, std::nullopt, "https://example.com/dnssec?a=1&b=2");

    b.part("Wide table");
    // Ten columns with rows of ten, nine and two cells. The first row's last cell starts with "=",
    // which a spreadsheet could take for a formula.
    b.table({"Name", "Type", "TTL", "Class", "Value", "Resolver", "Time", "DNSSEC", "Flags", "Notes"},
            {
                {{"caf\u00E9.example", "TXT", "300", "IN",
                  "\"v=spf1 include:_spf.example.net include:mail.example.org ip4:192.0.2.0/24 -all\"",
                  "127.0.0.1:53 (UDP)", "12 ms", "unsigned", "qr rd ra", "=not a formula"},
                 std::nullopt},
                {{"xn--caf-dma.example", "A", "60", "IN", "192.0.2.1", "::1 (DNS over TLS)", "3 ms", "validated",
                  "qr rd ra ad"},
                 Tone::good},
                {{"e\u0301cole.example", "AAAA"}, Tone::bad},
            });
    return b.document();
}

using golden::readFile;

TEST(GoldenReport, AllSevenFormatsMatchTheirFiles)
{
    golden::expectExports(representativeDocument(), "report");
}

TEST(GoldenReport, DelimitedFilesStartWithTheByteOrderMark)
{
    for (const char* name : {"report.csv", "report.tsv"}) {
        SCOPED_TRACE(name);
        // The check reads the stored file, not a fresh export. The three bytes are U+FEFF in
        // UTF-8.
        EXPECT_EQ(readFile(std::string(VANTREL_TEST_DATA) + "/golden/" + name).substr(0, 3), "\xEF\xBB\xBF");
    }
    for (const char* name : {"report.txt", "report.md", "report.html", "report.json", "report.rtf"}) {
        SCOPED_TRACE(name);
        EXPECT_NE(readFile(std::string(VANTREL_TEST_DATA) + "/golden/" + name).substr(0, 3), "\xEF\xBB\xBF");
    }
}

TEST(GoldenReport, JSONFileReadsBackAsTheDocument)
{
    auto back = decodeReportJSON(readFile(std::string(VANTREL_TEST_DATA) + "/golden/report.json"));
    ASSERT_TRUE(back.ok()) << back.error().text();
    EXPECT_EQ(*back, representativeDocument());
}

} // namespace
} // namespace vantrel::reports
