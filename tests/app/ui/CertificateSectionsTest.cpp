/*
 * Checks the widgets that certificate cards and object lists are made of: validity badge,
 * certificate header, extension row, object row, and the one-line summary. Tests build a widget
 * directly from fixture data and read its texts, symbols and colours, with expected colours
 * computed from the widget's own palette. Interaction is covered too, through clicks, signal spies
 * and the copy actions. Validity is judged at testNow, which has to be passed both to the
 * certificate and to the header or summary built from it.
 */
#include "CertificateFixtures.h"
#include "UiEnvironment.h"
#include "ViewTestSupport.h"
#include "views/Cards.h"
#include "views/CertificateSections.h"

#include <QLabel>
#include <QToolButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace vantrel::app {
namespace {

using namespace testing;
using certificates::ValidityStatus;

TEST(ValidityBadgeView, ExpiredNotYetValidExpiringAndValid)
{
    // One validity state with the badge text, symbol and tone it has to produce.
    struct Case
    {
        const char* name;
        double notBeforeDays; // relative to testNow
        double notAfterDays;
        ValidityStatus::Kind kind;
        const char* text;
        const char* symbol;
        Tone tone;
    };
    // The half days pin the rounding. Time left and time since expiry round down: 400.5 gives 400,
    // 30.2 gives 30, and 1.5 gives "1 day", in the singular. The time until the start rounds up,
    // so 2.5 gives 3.
    const Case cases[] = {
        { "valid", -10, 400.5, ValidityStatus::Kind::valid, "Valid, expires in 400 days", "checkmark.circle.fill",
          Tone::good },
        { "expiring soon", -10, 30.2, ValidityStatus::Kind::expiringSoon, "Expires in 30 days",
          "exclamationmark.circle.fill", Tone::warning },
        { "expired", -400, -1.5, ValidityStatus::Kind::expired, "Expired 1 day ago", "xmark.circle.fill",
          Tone::bad },
        { "not yet valid", 2.5, 400, ValidityStatus::Kind::notYetValid, "Not valid yet, starts in 3 days",
          "xmark.circle.fill", Tone::bad },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        certificates::CertificateInfo cert = serverCertificate();
        cert.notBefore = Date { testNow.secondsSince1970 + c.notBeforeDays * day };
        cert.notAfter = Date { testNow.secondsSince1970 + c.notAfterDays * day };
        const ValidityStatus status = cert.validity(testNow, certificates::expiringSoonDays);
        // Checked before the badge is built, so a wrong classification is reported as such and not
        // as a wrong text.
        ASSERT_EQ(status.kind, c.kind);

        ValidityBadge badge(status);
        EXPECT_EQ(badge.text(), QString(c.text));
        EXPECT_EQ(badge.symbolView()->symbol(), QString(c.symbol));
        EXPECT_EQ(badge.symbolView()->color(), toneColor(c.tone, badge.palette()));
        EXPECT_EQ(badge.findChild<QLabel*>("validityText")->palette().color(QPalette::WindowText),
                  toneColor(c.tone, badge.palette()));
        EXPECT_EQ(writtenTone(badge), c.tone);

        // The header carries the badge, so the row around it takes the validity colour.
        CardRow row(new CertificateHeader(cert, std::nullopt, nullptr, testNow));
        EXPECT_EQ(row.tone(), c.tone);
    }
}

TEST(CertificateHeaderView, NameIssuerSymbolAndNameCount)
{
    // Kept unchanged as the base for the variants further down, which copy it and alter one part.
    const certificates::CertificateInfo server = serverCertificate();
    // No symbol and no colour function are given, so the header picks the lock and draws it in the
    // accent colour.
    CertificateHeader header(server, std::nullopt, nullptr, testNow);
    EXPECT_EQ(header.nameText()->text(), "example.org");
    EXPECT_EQ(header.issuerText()->text(), "Issued by Example Issuing CA 1");
    EXPECT_EQ(header.symbolView()->symbol(), "lock.shield");
    EXPECT_EQ(header.symbolView()->color(), accentColor(header.palette()));
    EXPECT_EQ(header.keySummary()->text(), "EC prime256v1");
    ASSERT_NE(header.nameCount(), nullptr);
    EXPECT_EQ(header.nameCount()->text(), "3 names");

    // A null count means that the label must not exist, which differs from a label saying "0
    // names".
    struct Case
    {
        const char* name;
        std::vector<std::string> names;
        const char* count; // null: no count shown
    };
    for (const Case& c : { Case { "none", {}, nullptr }, Case { "one", { "example.org" }, "1 name" } }) {
        SCOPED_TRACE(c.name);
        certificates::CertificateInfo cert = server;
        // Replaces the whole list, so the "none" case has an extension but no alternative names.
        cert.extensions = { basicConstraints(false) };
        if (!c.names.empty())
            cert.extensions.push_back(sanExtension(c.names));
        CertificateHeader counted(cert, std::nullopt, nullptr, testNow);
        if (c.count) {
            ASSERT_NE(counted.nameCount(), nullptr);
            EXPECT_EQ(counted.nameCount()->text(), c.count);
        } else {
            EXPECT_EQ(counted.nameCount(), nullptr);
        }
    }

    // Self-signed whatever the issuer says; a CA draws the columns; a given symbol always wins.
    certificates::CertificateInfo root = rootCertificate();
    root.issuer = name({ component("CN", "commonName", "Someone Else") }, "CN=Someone Else");
    CertificateHeader rootHeader(root, std::nullopt, nullptr, testNow);
    EXPECT_EQ(rootHeader.issuerText()->text(), "Self-signed");
    EXPECT_EQ(rootHeader.symbolView()->symbol(), "building.columns");
    // The root would otherwise get the columns symbol, so this shows that the given symbol and
    // colour override the choice made from the certificate.
    CertificateHeader given(root, std::string("checkmark.shield"),
                            [](const QPalette& p) { return systemColor(SystemColor::green, p); }, testNow);
    EXPECT_EQ(given.symbolView()->symbol(), "checkmark.shield");
    EXPECT_EQ(given.symbolView()->color(), systemColor(SystemColor::green, given.palette()));

    // An issuer without a common name is shown by its one-line text.
    certificates::CertificateInfo noCN = server;
    noCN.issuer = name({ component("O", "organizationName", "Example Trust") }, "O=Example Trust");
    CertificateHeader oneLine(noCN, std::nullopt, nullptr, testNow);
    EXPECT_EQ(oneLine.issuerText()->text(), "Issued by O=Example Trust");
}

TEST(ExtensionRowView, HexLinesAreMonospaced)
{
    struct Case
    {
        const char* line;
        bool hex;
    };
    // Seven colons are a minimum, not an exact count: nine bytes pass and seven bytes fail.
    const Case cases[] = {
        { "3A:F1:09:77:C4:5E:2B:DD", true },       // eight bytes, seven colons
        { "Key ID: 3A:F1:09:77:C4:5E:2B:DD", false }, // lower-case letters
        { "3a:f1:09:77:c4:5e:2b:dd", false },       // lower case
        { "3A:F1:09:77:C4:5E:2B", false },          // six colons
        { "CA: TRUE", false },
        { "", false },
        { "01:02:03:04:05:06:07:08:09", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(ExtensionRow::isHexLine(c.line), c.hex);
    }

    ExtensionRow row(keyIdentifier());
    auto* line = row.findChild<SelectableText*>("extensionLine");
    ASSERT_NE(line, nullptr);
    // Shown with break opportunities between the pairs, which copying leaves out.
    EXPECT_EQ(line->text(), withBreaksBetweenBytePairs("3A:F1:09:77:C4:5E:2B:DD"));
    // lines() returns the plain text, without the break opportunities inserted for display, so
    // code reading it need not strip them.
    EXPECT_EQ(row.lines(), QStringList { "3A:F1:09:77:C4:5E:2B:DD" });
    EXPECT_EQ(line->font().family(), textFont(row.font(), TextStyle::body, true).family());
}

TEST(ExtensionRowView, ExpandedAtFirstWithCopyActionsAndCriticalBadge)
{
    ExtensionRow san(sanExtension({ "example.org", "www.example.org" }));
    EXPECT_TRUE(san.isExpanded());
    EXPECT_EQ(san.criticalBadge(), nullptr);
    // One line per name, with a space after the colon.
    EXPECT_EQ(san.lines(), (QStringList { "DNS: example.org", "DNS: www.example.org" }));
    EXPECT_EQ(actionTitles(san), (QStringList { "Copy Value", "Copy as Library Prints It" }));
    // Copy Value joins the displayed lines with newlines, while the other action returns the
    // extension's library text untouched, here "DNS:example.org" for both names.
    EXPECT_EQ(copiedBy(actionTitled(san, "Copy Value")), "DNS: example.org\nDNS: www.example.org");
    EXPECT_EQ(copiedBy(actionTitled(san, "Copy as Library Prints It")), "DNS:example.org");
    EXPECT_EQ(san.findChild<QLabel*>("extensionName")->text(), "X509v3 Subject Alternative Name");
    EXPECT_EQ(san.findChild<SelectableText*>("extensionOID")->text(), "2.5.29.17");

    // The spy has to be attached before the click to record the signal; one click has to emit it
    // exactly once.
    QSignalSpy toggled(&san, &ExtensionRow::expandedChanged);
    san.group()->toggle()->click();
    EXPECT_FALSE(san.isExpanded());
    EXPECT_EQ(toggled.count(), 1);

    ExtensionRow critical(basicConstraints(true));
    EXPECT_NE(critical.criticalBadge(), nullptr);

    // Text made of whitespace alone counts as empty: there are no lines, and a placeholder is
    // shown.
    ExtensionRow empty(genericExtension("1.3.6.1.4.1.11129.2.4.3", " \n"));
    EXPECT_TRUE(empty.lines().isEmpty());
    auto* placeholder = empty.findChild<SelectableText*>("extensionEmpty");
    ASSERT_NE(placeholder, nullptr);
    EXPECT_EQ(placeholder->text(), "(empty)");
    EXPECT_EQ(placeholder->textColor(), secondaryColor(empty.palette()));
    // The placeholder is display only, so copying gives an empty string and not "(empty)".
    EXPECT_EQ(copiedBy(actionTitled(empty, "Copy Value")), "");
}

TEST(ObjectRowView, SelectionMarkAndBackground)
{
    // A function of the palette rather than a fixed colour, so the expected values below can be
    // worked out from each row's own palette.
    const PaletteColor tint = [](const QPalette& p) { return systemColor(SystemColor::green, p); };
    ObjectRow selected("lock.shield", "example.org", "Certificate · EC prime256v1", true, tint);
    ASSERT_NE(selected.selectionMark(), nullptr);
    EXPECT_EQ(selected.selectionMark()->symbol(), "checkmark");
    EXPECT_EQ(selected.selectionMark()->accessibleName(), "Selected");
    // The selected background is the symbol's tint at 0.12 opacity; the unselected row below has a
    // fully transparent one.
    EXPECT_EQ(selected.backgroundColor(), withOpacity(systemColor(SystemColor::green, selected.palette()), 0.12));
    EXPECT_EQ(selected.symbolView()->color(), systemColor(SystemColor::green, selected.palette()));

    ObjectRow plain("key.fill", "EC prime256v1 private key", "Private Key · EC prime256v1", false, tint);
    EXPECT_EQ(plain.selectionMark(), nullptr);
    EXPECT_EQ(plain.backgroundColor().alpha(), 0);
    QSignalSpy clicked(&plain, &ObjectRow::clicked);
    // The row needs a size before the click, so that the point (290, 20), near its right edge,
    // lies inside it.
    plain.resize(300, 40);
    // Anywhere on the row, not only on its text.
    QTest::mouseClick(&plain, Qt::LeftButton, {}, QPoint(290, 20));
    EXPECT_EQ(clicked.count(), 1);
}

// A subtitle longer than two lines of the row ends in an ellipsis, the whole text in its tool tip;
// one that fits is shown as it stands, without a tool tip.
TEST(ObjectRowView, LongSubtitleEndsInAnEllipsis)
{
    const QString subtitle = QStringLiteral("Issued by Vantrel Test Intermediate \u00B7 EC prime256v1 \u00B7 Valid, expires "
                                            "in 400 days \u00B7 cross-signed root \u00B7 revoked");
    ObjectRow row("building.columns", QStringLiteral("2. Vantrel Test Intermediate"), subtitle, false, accentColor);
    auto* label = row.findChild<QLabel*>(QStringLiteral("objectSubtitle"));
    ASSERT_NE(label, nullptr);
    // A row width and whether the subtitle has to be shortened at that width.
    struct Case
    {
        int width;
        bool cut;
    };
    // Narrow, wide, then narrow again on one row: the wide step has to bring back the full text
    // and clear the tool tip left by the first cut, and the last step has to cut afresh.
    for (const Case c : { Case { 180, true }, Case { 2000, false }, Case { 200, true } }) {
        SCOPED_TRACE(c.width);
        row.resize(c.width, 80);
        // Showing the row and processing events lets the layout reach the label before its text
        // and width are read.
        row.show();
        QCoreApplication::processEvents();
        // The stored subtitle stays whole at every width; only the label's text is shortened.
        EXPECT_EQ(row.subtitle(), subtitle);
        // A shortened text carries its own line break, so splitting at newlines gives the lines as
        // drawn.
        const QStringList shown = label->text().split(u'\n');
        if (c.cut) {
            EXPECT_EQ(shown.size(), 2);
            EXPECT_TRUE(label->text().endsWith(QChar(0x2026))) << label->text().toStdString();
            EXPECT_EQ(label->toolTip(), subtitle);
            // Measures each line with the label's own font, so a line that would be clipped or
            // wrapped again fails here.
            for (const QString& line : shown)
                EXPECT_LE(label->fontMetrics().horizontalAdvance(line), label->contentsRect().width());
        } else {
            EXPECT_EQ(label->text(), subtitle);
            EXPECT_TRUE(label->toolTip().isEmpty());
        }
    }
}

TEST(SummaryLine, PerKindOfObject)
{
    using protocol::InspectedObject;
    // Only the public key is set, since the expected lines for a private key and a request use
    // nothing else.
    certificates::KeyInfo key;
    key.publicKey = ecKey();
    certificates::CSRInfo request;
    request.publicKey = rsaKey();
    struct Case
    {
        const char* name;
        InspectedObject object;
        const char* line;
    };
    // An EC key is summed up by its curve and an RSA key by its size. The validity part appears
    // only for the certificate, the one kind here that has dates.
    const Case cases[] = {
        { "certificate", inspected<0>(serverCertificate()),
          "Certificate · EC prime256v1 · Valid, expires in 300 days" },
        { "private key", inspected<1>(key), "Private Key · EC prime256v1" },
        { "request", inspected<2>(request), "Certificate Request · RSA 2048-bit" },
        { "public key", inspected<3>(ecKey()), "Public Key · EC prime256v1" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(summaryLine(c.object, testNow), QString(c.line));
    }
}

} // namespace
} // namespace vantrel::app
