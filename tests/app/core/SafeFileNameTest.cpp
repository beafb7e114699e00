#include "core/SafeFileName.h"

#include <gtest/gtest.h>
#include <ostream>
#include <string>

namespace vantrel::app {
namespace {

struct NameCase
{
    const char* why;
    QString given;
    QString expected;
};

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
    EXPECT_EQ(safeFileName(c.given).toStdString(), c.expected.toStdString()) << c.why;
    // The rule applied to its own result changes nothing.
    EXPECT_EQ(safeFileName(safeFileName(c.given)).toStdString(), safeFileName(c.given).toStdString())
        << c.why;
}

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
    const QString name = QString(300, u'é') + QStringLiteral(".pem");
    const QString safe = safeFileName(name);
    EXPECT_LE(safe.toUtf8().size(), 200);
    EXPECT_TRUE(safe.endsWith(QStringLiteral("é.pem")));
    EXPECT_EQ(safeFileName(safe), safe);
    // Surrogate pairs are never split.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x94\x92").repeated(80);
    const QString cut = safeFileName(emoji);
    EXPECT_LE(cut.toUtf8().size(), 200);
    EXPECT_FALSE(cut.back().isHighSurrogate());
    EXPECT_EQ(cut.toUtf8().size() % 4, 0);
}

TEST(SafeFileName, NoResultHoldsASeparatorOrIsAPathStep)
{
    for (const QString& name :
        { QStringLiteral("/"), QStringLiteral("//"), QStringLiteral("./"), QStringLiteral("/.."),
            QStringLiteral(" .. "), QStringLiteral("a/../b"), QStringLiteral("\\..\\") }) {
        const QString safe = safeFileName(name);
        EXPECT_FALSE(safe.isEmpty());
        EXPECT_FALSE(safe.contains(u'/')) << name.toStdString();
        EXPECT_FALSE(safe.contains(QStringLiteral(".."))) << name.toStdString();
        EXPECT_FALSE(safe.startsWith(u'.')) << name.toStdString();
    }
}

TEST(SafeReportBaseName, KeepsTheColonOfATypedPortButNoSeparator)
{
    EXPECT_EQ(safeReportBaseName("example.com:8443 TLS report"), "example.com:8443 TLS report");
    EXPECT_EQ(safeReportBaseName("a/b TLS report"), "a-b TLS report");
    EXPECT_EQ(safeReportBaseName("../x"), "-x");
    EXPECT_EQ(safeReportBaseName(QStringLiteral("a\nb")), "a-b");
    EXPECT_EQ(safeReportBaseName("  "), "report");
    EXPECT_EQ(safeReportBaseName("/"), "report");
}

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
