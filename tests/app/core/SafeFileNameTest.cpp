/*
 * Pins down how names and texts from outside are made fit to use: as a file name, as the base name
 * of a report, as text on screen, or with the last extension taken off. Mostly these are tables of
 * given and expected strings, each row with a sentence that is printed when it fails. Rules that
 * must hold whatever the exact result, such as the length limit or the absence of path steps, are
 * checked as properties instead. The functions keep no state between calls, so rows can be added
 * or reordered freely; what matters is the order of the rules inside one call, which the mixed
 * inputs probe.
 */
#include "core/SafeFileName.h"

#include <gtest/gtest.h>
#include <ostream>
#include <string>

namespace vantrel::app {
namespace {

// One rule with an input that shows it; the sentence in why serves both as the printed form of the
// test parameter and as the failure message.
struct NameCase
{
    const char* why;
    QString given;
    QString expected;
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// NameCase; without it a parameter would be printed as raw bytes.
void PrintTo(const NameCase& c, std::ostream* out)
{
    *out << c.why;
}

class SafeFileNameTable : public ::testing::TestWithParam<NameCase>
{
};

TEST_P(SafeFileNameTable, GivesTheSafeName)
{
    const NameCase& c = GetParam();
    // Both sides become std::string so that a mismatch is printed as readable text.
    EXPECT_EQ(safeFileName(c.given).toStdString(), c.expected.toStdString()) << c.why;
    // The rule applied to its own result changes nothing.
    EXPECT_EQ(safeFileName(safeFileName(c.given)).toStdString(), safeFileName(c.given).toStdString())
        << c.why;
}

// Rules combine within one name. In "../../etc/passwd" the slashes become dashes,
// "..-..-etc-passwd", each run of dots shrinks to one, ".-.-etc-passwd", and the leading dot goes,
// "-.-etc-passwd". Control characters are trimmed at the ends but turn into a dash inside. When
// nothing but replacement dashes, dots or white space would be left, the result is "certificate".
INSTANTIATE_TEST_SUITE_P(Rules, SafeFileNameTable,
    ::testing::Values(NameCase { "a plain name stays", "example.com", "example.com" },
        NameCase { "wildcard name", "*.example.com", "wildcard.example.com" },
        NameCase { "wildcard inside", "a*b", "awildcardb" }, NameCase { "slash", "a/b", "a-b" },
        NameCase { "backslash", "a\\b", "a-b" }, NameCase { "colon", "host:443", "host-443" },
        NameCase { "the nine characters", "a/b\\c:d?e\"f<g>h|i", "a-b-c-d-e-f-g-h-i" },
        NameCase { "path steps", "../../etc/passwd", "-.-etc-passwd" },
        NameCase { "only dots", "..", "certificate" }, NameCase { "one dot", ".", "certificate" },
        NameCase { "leading dots make no hidden file", "..hidden", "hidden" },
        NameCase { "a run of dots becomes one", "a..b...c", "a.b.c" },
        NameCase { "white space trimmed", "  My CA \n", "My CA" },
        NameCase { "inner spaces stay", "Let's Encrypt R3", "Let's Encrypt R3" },
        NameCase { "control characters inside", QStringLiteral("a\u0001b\nc\u007f"), "a-b-c" },
        NameCase { "control characters at the ends", QStringLiteral("\u0000\u001bname\u0007"), "name" },
        NameCase { "empty", "", "certificate" }, NameCase { "only white space", " \t\r\n ", "certificate" },
        NameCase { "only illegal characters", "/:?|", "certificate" },
        NameCase { "only illegal characters and spaces", " / : ", "certificate" },
        NameCase { "only control characters", QStringLiteral("\u0001\u0002"), "certificate" },
        NameCase { "unicode kept", QStringLiteral("Zürich Société"), QStringLiteral("Zürich Société") }));

TEST(SafeFileName, AnOverlongNameIsCutBeforeItsExtension)
{
    // 300 times two bytes plus ".pem" is 604 bytes in UTF-8, far over the limit of 200. The limit
    // counts bytes, not characters: at most 98 of the letters fit beside the four bytes of the
    // extension.
    const QString name = QString(300, u'é') + QStringLiteral(".pem");
    const QString safe = safeFileName(name);
    EXPECT_LE(safe.toUtf8().size(), 200);
    EXPECT_TRUE(safe.endsWith(QStringLiteral("é.pem")));
    // The cut has to be stable too: a name already shortened must come back unchanged.
    EXPECT_EQ(safeFileName(safe), safe);
    // Surrogate pairs are never split.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x94\x92").repeated(80);
    // 80 characters of four bytes each make 320 bytes, and there is no extension to keep. In
    // UTF-16 each is a pair, so a cut between its halves would leave a lone high surrogate at the
    // end.
    const QString cut = safeFileName(emoji);
    EXPECT_LE(cut.toUtf8().size(), 200);
    EXPECT_FALSE(cut.back().isHighSurrogate());
    // Whole characters add up to a multiple of four bytes; a remainder would mean that one was cut
    // apart.
    EXPECT_EQ(cut.toUtf8().size() % 4, 0);
}

TEST(SafeFileName, NoResultHoldsASeparatorOrIsAPathStep)
{
    // These inputs mix separators, dots and spaces so that one rule could expose what another
    // should have caught. For "a/../b" the slashes give "a-..-b", and the dots between them still
    // have to shrink.
    for (const QString& name :
        { QStringLiteral("/"), QStringLiteral("//"), QStringLiteral("./"), QStringLiteral("/.."),
            QStringLiteral(" .. "), QStringLiteral("a/../b"), QStringLiteral("\\..\\") }) {
        const QString safe = safeFileName(name);
        EXPECT_FALSE(safe.isEmpty());
        EXPECT_FALSE(safe.contains(u'/')) << name.toStdString();
        // Stricter than a path step needs: two dots in a row may not appear anywhere in the name.
        EXPECT_FALSE(safe.contains(QStringLiteral(".."))) << name.toStdString();
        EXPECT_FALSE(safe.startsWith(u'.')) << name.toStdString();
    }
}

// Report names follow the rules of file names with a few differences: a colon stays, since a typed
// "host:port" should remain readable, and the fallback is "report". Slashes and line ends still
// become dashes, and "../x" goes through "..-x" and ".-x" to "-x".
TEST(SafeReportBaseName, KeepsTheColonOfATypedPortButNoSeparator)
{
    EXPECT_EQ(safeReportBaseName("example.com:8443 TLS report"), "example.com:8443 TLS report");
    EXPECT_EQ(safeReportBaseName("a/b TLS report"), "a-b TLS report");
    EXPECT_EQ(safeReportBaseName("../x"), "-x");
    EXPECT_EQ(safeReportBaseName(QStringLiteral("a\nb")), "a-b");
    EXPECT_EQ(safeReportBaseName("  "), "report");
    EXPECT_EQ(safeReportBaseName("/"), "report");
}

// These characters are removed without a dash in their place, unlike slashes or inner control
// characters. A name that holds one therefore reads as if it had not been there.
TEST(SafeFileName, InvisibleDirectionAndZeroWidthCharactersAreDropped)
{
    struct Case
    {
        const char* why;
        QString given;
        // Two results per row, because the functions part ways on the asterisk, the colon and the
        // fallback, as the rows "with the other rules" and "a name of nothing else" show.
        QString fileName;
        QString reportBaseName;
    };
    const Case cases[] = {
        { "a right-to-left override that makes exe read as jpg", QStringLiteral("cert\u202Egpj.exe"),
            "certgpj.exe", "certgpj.exe" },
        { "every embedding and override", QStringLiteral("a\u202Ab\u202Bc\u202Cd\u202De\u202Ef"), "abcdef",
            "abcdef" },
        { "isolates", QStringLiteral("\u2066x\u2067y\u2068z\u2069"), "xyz", "xyz" },
        { "marks", QStringLiteral("l\u200Er\u200Fa\u061Cb"), "lrab", "lrab" },
        { "zero-width characters", QStringLiteral("\uFEFFz\u200Bw\u200Cj\u200Dw\u2060j"), "zwjwj", "zwjwj" },
        { "they hide no dot run", QStringLiteral(".\u200B.hidden.\u202E.pem"), "hidden.pem", "hidden.pem" },
        { "they hide no white space at the ends", QStringLiteral("\u202E  name \u200B"), "name", "name" },
        { "a name of nothing else", QStringLiteral("\u202E\u200B\uFEFF"), "certificate", "report" },
        { "right-to-left letters stay", QStringLiteral("\u05E9\u05DC\u05D5\u05DD.pem"),
            QStringLiteral("\u05E9\u05DC\u05D5\u05DD.pem"), QStringLiteral("\u05E9\u05DC\u05D5\u05DD.pem") },
        { "with the other rules", QStringLiteral("*\u202E.example.com:443"), "wildcard.example.com-443",
            "*.example.com:443" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(safeFileName(c.given).toStdString(), c.fileName.toStdString());
        EXPECT_EQ(safeReportBaseName(c.given).toStdString(), c.reportBaseName.toStdString());
    }
}

// Text for display is only stripped, not made into a name: asterisk, colon and outer spaces stay,
// tabs and line ends vanish instead of becoming dashes, and a text with nothing left is empty,
// with no fallback word.
TEST(ShownText, DropsWhatHidesReordersOrPushesAsideTheRest)
{
    struct Case
    {
        const char* why;
        QString given;
        QString shown;
    };
    const Case cases[] = {
        { "a right-to-left override", QStringLiteral("report\u202Egnp.exe"), "reportgnp.exe" },
        { "isolates and marks", QStringLiteral("\u2066a\u2069\u200Eb\u061C"), "ab" },
        { "zero-width characters", QStringLiteral("\uFEFFho\u200Bst\u2060.example"), "host.example" },
        { "a tab and line ends", QStringLiteral("name\tshortcut\r\nnext"), "nameshortcutnext" },
        { "other control characters", QStringLiteral("a\u0001b\u007Fc\u0085d"), "abcd" },
        { "spaces and letters of any script stay", QStringLiteral(" \u05E9\u05DC\u05D5\u05DD *.example.com:443 "),
            QStringLiteral(" \u05E9\u05DC\u05D5\u05DD *.example.com:443 ") },
        { "nothing else", QStringLiteral("\u202E\u200B"), "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(shownText(c.given).toStdString(), c.shown.toStdString());
    }
}

// Only the part from the last dot on goes, so "site.crt.b64" keeps ".crt". In ".profile" nothing
// stands before the dot, so the name counts as having no extension.
TEST(WithoutLastExtension, DropsOnlyTheLastOne)
{
    EXPECT_EQ(withoutLastExtension("site.crt.b64"), "site.crt");
    EXPECT_EQ(withoutLastExtension("cert.der.b64"), "cert.der");
    EXPECT_EQ(withoutLastExtension("tool.dmg"), "tool");
    EXPECT_EQ(withoutLastExtension("bundle"), "bundle");
    EXPECT_EQ(withoutLastExtension(".profile"), ".profile");
}

} // namespace
} // namespace vantrel::app
