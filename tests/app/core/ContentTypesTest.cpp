/*
 * Checks the tables that tie report formats and content types to extensions, dialog filters and
 * MIME types, and the functions that build a file name from them. A save dialog's path runs
 * through both halves: a filter leads to a format, the format gives the name its extension, and an
 * extension typed by hand can in turn override the format. The lookups are pure functions of their
 * arguments, so the tests need no setup and no order.
 */
#include "core/ContentTypes.h"

#include <gtest/gtest.h>

namespace vantrel::app {
namespace {

using reports::ReportFormat;

// One row holds everything that must agree for a format; a new format needs a row here, in the
// order in which the filters are offered.
struct FormatRow
{
    ReportFormat format;
    const char* extension;
    const char* filter;
    const char* mimeType;
};

TEST(ReportFormats, TableOfExtensionsFiltersAndTypes)
{
    const FormatRow rows[] = {
        { ReportFormat::text, "txt", "Plain Text (*.txt)", "text/plain" },
        { ReportFormat::markdown, "md", "Markdown (*.md)", "text/markdown" },
        { ReportFormat::html, "html", "HTML (*.html)", "text/html" },
        { ReportFormat::json, "json", "JSON (*.json)", "application/json" },
        { ReportFormat::rtf, "rtf", "Rich Text (RTF) (*.rtf)", "text/rtf" },
        { ReportFormat::csv, "csv", "CSV (*.csv)", "text/csv" },
        { ReportFormat::tsv, "tsv", "TSV (*.tsv)", "text/tab-separated-values" },
    };
    QStringList filters;
    for (const FormatRow& row : rows) {
        EXPECT_EQ(reportExtension(row.format), row.extension);
        EXPECT_EQ(reportNameFilter(row.format), row.filter);
        // The way back from the filter text, which is all a file dialog reports, to the format it
        // stands for.
        EXPECT_EQ(reportFormatForFilter(row.filter), row.format);
        EXPECT_EQ(reportContentType(row.format).mimeType, row.mimeType);
        // The first suffix is the one that saved files get, so the order of a type's suffixes
        // carries meaning.
        EXPECT_EQ(reportContentType(row.format).suffixes.front(), row.extension);
        filters << row.filter;
    }
    // Compares the whole list, so a missing, extra or reordered filter fails even if each row
    // above matched.
    EXPECT_EQ(reportNameFilters(), filters);
    EXPECT_FALSE(reportFormatForFilter("All files (*)"));
}

TEST(ReportFormats, TheNameFollowsTheFormat)
{
    // The arguments are the current name, the base name and the new format. A known report
    // extension is replaced, not added to: ".txt" goes and ".csv" takes its place.
    EXPECT_EQ(reportFileName("example.com TLS report.txt", "example.com TLS report", ReportFormat::csv),
        "example.com TLS report.csv");
    // Emptied: the base name comes back with the new extension.
    EXPECT_EQ(reportFileName("", "example.com TLS report", ReportFormat::rtf), "example.com TLS report.rtf");
    // A name made of blanks counts as empty, so the base name is used.
    EXPECT_EQ(reportFileName("  ", "base", ReportFormat::markdown), "base.md");
    // Typed without an extension: the new one is added; dots of a host name stay.
    EXPECT_EQ(reportFileName("mine", "base", ReportFormat::json), "mine.json");
    EXPECT_EQ(
        reportFileName("example.com TLS report", "b", ReportFormat::html), "example.com TLS report.html");
    // The old extension is recognised in any letter case: ".HTML" is dropped, not kept as in
    // "x.HTML.tsv".
    EXPECT_EQ(reportFileName("x.HTML", "b", ReportFormat::tsv), "x.tsv");
}

TEST(ReportFormats, ATypedExtensionChoosesTheFormat)
{
    struct Case
    {
        const char* path;
        ReportFormat chosen;
        ReportTarget target;
    };
    // A known extension in the path wins over the chosen format and the path stays as typed, so
    // "/tmp/x.CSV" keeps its capitals. Otherwise the chosen format's extension is appended: ".pdf"
    // is no report format, which gives "notes.pdf.rtf". In the last case ".txt" belongs to the
    // folder, so the file name still counts as having no extension.
    const Case cases[] = {
        { "/tmp/x.html", ReportFormat::csv, { "/tmp/x.html", ReportFormat::html } },
        { "/tmp/x.CSV", ReportFormat::text, { "/tmp/x.CSV", ReportFormat::csv } },
        { "/tmp/x.md", ReportFormat::markdown, { "/tmp/x.md", ReportFormat::markdown } },
        { "/tmp/x", ReportFormat::tsv, { "/tmp/x.tsv", ReportFormat::tsv } },
        { "/tmp/example.com TLS report", ReportFormat::json, { "/tmp/example.com TLS report.json", ReportFormat::json } },
        { "/tmp/notes.pdf", ReportFormat::rtf, { "/tmp/notes.pdf.rtf", ReportFormat::rtf } },
        { "/tmp/a.txt/report", ReportFormat::csv, { "/tmp/a.txt/report.csv", ReportFormat::csv } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(reportTarget(QString::fromUtf8(c.path), c.chosen), c.target);
    }
}

TEST(ContentTypes, UniformTypeIdentifiersAsLinuxKnowsThem)
{
    const auto certificate = knownContentType("public.x509-certificate");
    // Stops the test if the type is unknown, since the lines below dereference the result.
    ASSERT_TRUE(certificate);
    EXPECT_EQ(certificate->mimeType, "application/pkix-cert");
    EXPECT_EQ(nameFilter(*certificate), "X.509 certificate (*.pem *.crt *.cer *.der)");
    EXPECT_FALSE(certificate->holdsPrivateKey);

    const auto plain = knownContentType("public.plain-text");
    ASSERT_TRUE(plain);
    EXPECT_EQ(nameFilter(*plain), "Plain text (*.txt *.text)");
    // A MIME type of the table is understood too.
    EXPECT_EQ(knownContentType("text/plain"), plain);

    const auto p12 = knownContentType("com.rsa.pkcs-12");
    ASSERT_TRUE(p12);
    EXPECT_EQ(p12->mimeType, "application/x-pkcs12");
    // Unlike the certificate above, this container is marked as holding a private key; the flag
    // belongs to the type and is set without looking at any file.
    EXPECT_TRUE(p12->holdsPrivateKey);
    EXPECT_TRUE(knownContentType(QString::fromLatin1(privateKeyType))->holdsPrivateKey);

    // The generic type and unknown identifiers impose nothing.
    EXPECT_FALSE(knownContentType("public.data"));
    EXPECT_FALSE(knownContentType(""));
    EXPECT_FALSE(knownContentType("com.example.unknown"));
    // The same text that reportFormatForFilter() answers with no format, so choosing this filter
    // does not pick one.
    EXPECT_EQ(allFilesFilter(), "All files (*)");
}

} // namespace
} // namespace vantrel::app
