/*
 * Builds the certificate card column from hand-made certificates and checks the finished widgets:
 * which cards exist, what their rows say, and which tones and fills they take. A test wraps a
 * certificate with fieldsFor, adds notes or flags, constructs CertificateCards, then looks cards
 * up by object name and compares rows as "label=value" strings. The fixed testNow goes in with the
 * fields, so day counts such as "expires in 300 days" do not depend on the clock. The last test
 * renders two stacked columns to pictures instead of comparing texts.
 */
#include "views/CertificateCards.h"

#include "CertificateFixtures.h"
#include "UiEnvironment.h"
#include "ViewTestSupport.h"
#include "views/CertificateSections.h"

#include <QLabel>
#include <QScrollArea>
#include <gtest/gtest.h>

namespace vantrel::app {
namespace {

using namespace testing;

// Sets the certificate alone and leaves every other field at its default, so a test states just
// the notes, relation or raw flag it is about.
CertificateCardsFields fieldsFor(certificates::CertificateInfo cert)
{
    CertificateCardsFields fields;
    fields.cert = std::move(cert);
    return fields;
}

// Searches the whole widget tree, since a card may sit inside a column rather than directly under
// the view. A missing card throws, which GoogleTest reports as a failure of the running test and
// which spares callers a null check. The reference is valid only while the view lives and keeps
// that card.
const Card& cardNamed(const QWidget& cards, const char* name)
{
    auto* card = cards.findChild<Card*>(name);
    if (!card)
        throw std::runtime_error(std::string("no card ") + name);
    return *card;
}

// The name given here feeds explanation(), which the header test reads back from an equal object.
RootRelation systemRoot()
{
    return RootRelation { RootRelation::SystemRoot { "Example Root" } };
}

// Holds the cross-signed alternative, which kindText has to rank above the self-signed flag; both
// optional members stay empty.
RootRelation crossSigned()
{
    return RootRelation { RootRelation::CrossSignedRoot {
        "Example Root", "Old Root", std::nullopt, std::nullopt } };
}

TEST(CertificateCardsContent, AServerCertificateCardByCard)
{
    // Counts entries of the column, not Card widgets: subject and issuer share one entry, and so
    // do the two extension cards, which gives 5.
    CertificateCards cards(fieldsFor(serverCertificate()), testNow);
    // Header, names, validity and facts, key and fingerprints, extensions; no raw output.
    ASSERT_EQ(cards.cards().size(), 5u);
    EXPECT_EQ(cards.findChild<LibraryOutputCard*>(), nullptr);

    EXPECT_EQ(cardRowTexts(cardNamed(cards, "subjectCard")),
        (QStringList { "commonName=example.org", "organizationName=Example" }));
    // Issuer rows keep the order of the name's components (country first here, common name first
    // in the subject) and are labelled with the long names.
    EXPECT_EQ(cardRowTexts(cardNamed(cards, "issuerCard")),
        (QStringList {
            "countryName=FR", "organizationName=Example Trust", "commonName=Example Issuing CA 1" }));
    // The fixture's serial is "0A:B3:C4", so this also pins that the card shows it in lower case.
    const QStringList facts = cardRowTexts(cardNamed(cards, "certificateCard"));
    EXPECT_EQ(facts,
        (QStringList { "Version=3", "Serial Number=0a:b3:c4", "Signature Algorithm=ecdsa-with-SHA256",
            "Kind=End-entity certificate" }));
    // The fixture's hash is 32 bytes of 0xab, expected as 32 upper-case pairs joined by colons.
    EXPECT_EQ(cardRowTexts(cardNamed(cards, "publicKeyCard")),
        (QStringList { "Algorithm=id-ecPublicKey", "Size=256 bits", "Curve=prime256v1",
            "SPKI SHA-256=" + QStringList(32, "AB").join(':') }));
    EXPECT_EQ(cardRowTexts(cardNamed(cards, "fingerprintsCard")),
        (QStringList {
            "SHA-256=" + QStringList(32, "E2").join(':'), "SHA-1=" + QStringList(20, "1F").join(':') }));

    const Card& validity = cardNamed(cards, "validityCard");
    EXPECT_TRUE(validity.tintsWhole());
    const QStringList dates = cardRowTexts(validity);
    // Must stop the test on a mismatch, because the lines below index rows 0 and 2.
    ASSERT_EQ(dates.size(), 3);
    // Only stable parts of the date are compared: the label, the year, and the UTC time in
    // brackets after two spaces. The start is 2025-11-21 at noon UTC, so the year is the same in
    // every time zone.
    EXPECT_TRUE(dates[0].startsWith("Not Before=")) << dates[0].toStdString();
    EXPECT_TRUE(dates[0].endsWith(" UTC)")) << dates[0].toStdString();
    EXPECT_TRUE(dates[0].contains("2025")) << dates[0].toStdString(); // 100 days before 2026-03-01
    EXPECT_TRUE(dates[0].contains("  (")) << dates[0].toStdString();
    EXPECT_EQ(dates[2], "Status=Valid, expires in 300 days");
    EXPECT_EQ(validity.tone(), Tone::good);

    // Four extensions: two in each column, all expanded at first.
    const Card& left = cardNamed(cards, "extensionsCard");
    // The second column is a card of its own whose title is one space, not an empty string; the
    // total of 4 stands on the left card alone.
    const Card& right = cardNamed(cards, "moreExtensionsCard");
    EXPECT_EQ(left.title(), QString("Extensions (4)"));
    EXPECT_EQ(right.title(), QString(" "));
    EXPECT_EQ(left.rows().size(), 2);
    EXPECT_EQ(right.rows().size(), 2);
    for (auto* row : cards.findChildren<ExtensionRow*>())
        EXPECT_TRUE(row->isExpanded());
    // The last row of a column draws no divider, although the extension list goes on in the other
    // column.
    EXPECT_FALSE(left.rows().last()->hasDivider());
}

TEST(CertificateCardsContent, ExtensionHalvesByCount)
{
    // A negative row count means that the card must not exist at all, as opposed to existing with
    // no rows.
    struct Case
    {
        const char* name;
        int count;
        int leftRows;
        int rightRows; // -1: no right card
    };
    // An odd count puts the extra row on the left: 5 splits into 3 and 2, and 1 into 1 and 0,
    // where the right card is left out.
    for (const Case& c : { Case { "none", 0, -1, -1 }, Case { "one", 1, 1, -1 }, Case { "five", 5, 3, 2 } }) {
        SCOPED_TRACE(c.name);
        certificates::CertificateInfo cert = serverCertificate();
        cert.extensions.clear();
        // Numbered values let the order check below tell which extension landed where.
        for (int i = 0; i < c.count; ++i)
            cert.extensions.push_back(
                genericExtension("1.2.3." + std::to_string(i), "value " + std::to_string(i)));
        CertificateCards cards(fieldsFor(cert), testNow);
        auto* left = cards.findChild<Card*>("extensionsCard");
        auto* right = cards.findChild<Card*>("moreExtensionsCard");
        if (c.leftRows < 0) {
            EXPECT_EQ(left, nullptr);
            // One entry fewer than the five of the full server certificate, because the extension
            // entry is dropped rather than left empty.
            EXPECT_EQ(cards.cards().size(), 4u);
            continue;
        }
        // Stops before the dereferences below if the card is missing.
        ASSERT_NE(left, nullptr);
        EXPECT_EQ(left->title(), QString("Extensions (%1)").arg(c.count));
        EXPECT_EQ(left->rows().size(), c.leftRows);
        if (c.rightRows < 0) {
            EXPECT_EQ(right, nullptr);
        } else {
            ASSERT_NE(right, nullptr);
            EXPECT_EQ(right->rows().size(), c.rightRows);
            // Certificate order: the right column continues where the left one stops.
            EXPECT_EQ(
                qobject_cast<ExtensionRow*>(right->rows()[0]->content())->lines(), QStringList { "value 3" });
        }
    }
}

TEST(CertificateCardsContent, HeaderRowsFromNotesAndRootRelation)
{
    // One combination of the three optional inputs to the header card, with the verdict rows it
    // must produce, in order.
    struct Case
    {
        const char* name;
        std::optional<RootRelation> relation;
        std::optional<QString> headerNote;
        std::optional<QString> revokedNote;
        QStringList verdicts; // the rows after the certificate header, as "tone:text"
    };
    // Taken from the relation itself, so the test checks that the header passes the explanation on
    // without repeating its wording.
    const QString explanation = QString::fromStdString(systemRoot().explanation());
    const Case cases[] = {
        { "nothing", std::nullopt, std::nullopt, std::nullopt, {} },
        { "root relation", systemRoot(), std::nullopt, std::nullopt, { "good:" + explanation } },
        { "a header note replaces the relation", systemRoot(), QString("Trusted by the system"), std::nullopt,
            { "good:Trusted by the system" } },
        { "revoked, then the note", std::nullopt, QString("Pinned"), QString("Revoked on 2026-01-02"),
            { "bad:Revoked on 2026-01-02", "good:Pinned" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CertificateCardsFields fields = fieldsFor(rootCertificate());
        fields.rootRelation = c.relation;
        fields.headerNote = c.headerNote;
        fields.revokedNote = c.revokedNote;
        CertificateCards cards(fields, testNow);
        const Card& header = cardNamed(cards, "headerCard");
        const auto rows = header.rows();
        // One row for the certificate header plus one per verdict; with nothing set, the header
        // row stands alone.
        ASSERT_EQ(rows.size(), 1 + c.verdicts.size());
        EXPECT_NE(qobject_cast<CertificateHeader*>(rows[0]->content()), nullptr);
        QStringList verdicts;
        // Starts at 1 because row 0 holds the CertificateHeader, which is not a VerdictRow.
        for (int i = 1; i < rows.size(); ++i) {
            auto* verdict = qobject_cast<VerdictRow*>(rows[i]->content());
            ASSERT_NE(verdict, nullptr);
            EXPECT_FALSE(verdict->label().has_value());
            // Any tone other than good is written as "bad:", so this comparison does not tell a
            // warning from a bad verdict.
            verdicts << (verdict->tone() == Tone::good ? "good:" : "bad:") + verdict->text();
        }
        EXPECT_EQ(verdicts, c.verdicts);
        for (int i = 0; i < rows.size(); ++i)
            EXPECT_EQ(rows[i]->isLast(), i + 1 == rows.size()) << i;
        // The header row's band is the validity tone: this root expires in 20 days.
        EXPECT_EQ(rows[0]->tone(), Tone::warning);
    }
}

// Checks kindText directly on flag combinations, then the fill of the validity card for each of
// the four validity states.
TEST(CertificateCardsContent, KindTextsAndTheValidityCardTint)
{
    struct Case
    {
        const char* name;
        bool isCA;
        bool selfSigned;
        std::optional<RootRelation> relation;
        const char* kind;
    };
    // The first two cases have the same flags and differ only in the relation, so they show that a
    // cross-signed relation decides before the self-signed flag does.
    const Case cases[] = {
        { "cross-signed copy", true, true, crossSigned(), "Root certificate authority (cross-signed copy)" },
        { "self-signed root", true, true, systemRoot(), "Root certificate authority (self-signed)" },
        { "intermediate", true, false, std::nullopt, "Intermediate certificate authority" },
        { "self-signed leaf", false, true, std::nullopt, "Self-signed end-entity certificate" },
        { "leaf", false, false, std::nullopt, "End-entity certificate" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        certificates::CertificateInfo cert = rootCertificate();
        // Overwrites both flags of the root fixture; its names stay equal throughout, so the text
        // has to come from the flags and the relation.
        cert.isCA = c.isCA;
        cert.isSelfSigned = c.selfSigned;
        EXPECT_EQ(CertificateCards::kindText(cert, c.relation), QString(c.kind));
    }

    // The expected fills are computed from this palette, so it has to be applied before the cards
    // are built and stay in scope until the last comparison.
    const QPalette palette = lightPalette();
    ScopedPalette applied(palette);
    struct Tint
    {
        const char* name;
        double notAfterDays;
        double notBeforeDays;
        QColor fill;
    };
    // Expired and not yet valid share one red fill, while opacity differs by tone: 0.13 for
    // orange, 0.12 for red, 0.1 for green.
    const Tint tints[] = {
        { "expiring", 30, -10, withOpacity(systemColor(SystemColor::orange, palette), 0.13) },
        { "expired", -2, -10, withOpacity(systemColor(SystemColor::red, palette), 0.12) },
        { "not yet valid", 400, 1, withOpacity(systemColor(SystemColor::red, palette), 0.12) },
        { "valid", 400, -10, withOpacity(systemColor(SystemColor::green, palette), 0.1) },
    };
    for (const Tint& t : tints) {
        SCOPED_TRACE(t.name);
        certificates::CertificateInfo cert = serverCertificate();
        // Offsets are in days from testNow: -10 puts the start ten days in the past, and 1 puts it
        // a day ahead, which makes the certificate not yet valid.
        cert.notBefore = Date { testNow.secondsSince1970 + t.notBeforeDays * day };
        cert.notAfter = Date { testNow.secondsSince1970 + t.notAfterDays * day };
        CertificateCards cards(fieldsFor(cert), testNow);
        EXPECT_EQ(cardNamed(cards, "validityCard").panelColor(), t.fill);
    }
}

TEST(CertificateCardsContent, OptionalKeyRowsEmptySubjectAndRawOutput)
{
    // Starts from the RSA root and turns its key into an EC key without size or algorithm name.
    // The key hash is left alone, which is why 5C pairs are expected below.
    certificates::CertificateInfo cert = rootCertificate();
    cert.subject = {};
    cert.publicKey.bits = 0;
    cert.publicKey.algorithm = certificates::PublicKeyInfo::Algorithm::ec;
    cert.publicKey.algorithmName = "";
    cert.publicKey.curve = "secp384r1";
    cert.publicKey.rsaExponent.reset();
    cert.text = "  Certificate:\n  Data: raw\n";
    CertificateCardsFields fields = fieldsFor(cert);
    // Raw output is off by default; this flag adds the extra card, and the engine chosen next
    // supplies the start of its title.
    fields.showRaw = true;
    fields.engine = protocol::EngineKind::libressl;
    CertificateCards cards(fields, testNow);

    EXPECT_EQ(cardRowTexts(cardNamed(cards, "subjectCard")), QStringList { "(Empty subject)" });
    // No size for 0 bits, no exponent without one; the summary stands in for an empty name.
    EXPECT_EQ(cardRowTexts(cardNamed(cards, "publicKeyCard")),
        (QStringList { "Algorithm=EC secp384r1", "Curve=secp384r1",
            "SPKI SHA-256=" + QStringList(32, "5C").join(':') }));
    // The root fixture has no signature algorithm name, so the object identifier is shown instead.
    // Index 2 follows the version and serial rows.
    EXPECT_EQ(
        cardRowTexts(cardNamed(cards, "certificateCard"))[2], "Signature Algorithm=1.2.840.113549.1.1.11");

    ASSERT_FALSE(cards.cards().empty());
    // The raw output has to be the last entry of the column; back() needs the non-empty check
    // before it.
    auto* raw = qobject_cast<LibraryOutputCard*>(cards.cards().back());
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(raw->card()->title(), QString("LibreSSL rules Raw Output"));
    // The text is kept exactly, with its leading spaces and final newline.
    EXPECT_EQ(raw->text(), "  Certificate:\n  Data: raw\n");
    EXPECT_EQ(cards.findChildren<LibraryOutputCard*>().size(), 1);

    // Calls the row builder without a view. A trailing star marks a monospaced row, so one list
    // checks labels, order and font: only the hash gets the star, and an RSA key has no Curve row.
    const auto rsaRows = publicKeyRows(rsaKey());
    QStringList labels;
    for (const KeyValue& row : rsaRows)
        labels << row.label + (row.monospaced ? "*" : "");
    EXPECT_EQ(labels, (QStringList { "Algorithm", "Size", "Exponent", "SPKI SHA-256*" }));
}

TEST(CertificateCardsContent, ExtensionRowsKeepTheirExpansionWhileTheyKeepTheirPlace)
{
    CertificateCards cards(fieldsFor(serverCertificate()), testNow);
    // Index 1 is the second row of the left column, so the collapsed state has to survive at that
    // same position.
    cards.findChildren<ExtensionRow*>()[1]->setExpanded(false);
    // Starting from the view's current fields keeps the extensions identical; the raw output flag
    // is the only change passed to setFields.
    CertificateCardsFields fields = cards.fields();
    fields.showRaw = true;
    cards.setFields(fields, testNow);
    // Looked up again after the update, because setFields may have replaced the row widgets found
    // earlier.
    const auto rows = cards.findChildren<ExtensionRow*>();
    ASSERT_EQ(rows.size(), 4);
    QList<bool> expanded;
    for (auto* row : rows)
        expanded << row->isExpanded();
    EXPECT_EQ(expanded, (QList<bool> { true, false, true, true }));
}

TEST(CertificateCardsPictures, ColumnInLightAndDarkPalettes)
{
    // The callback fills a column with a revoked server certificate showing raw output and, below
    // it, a root with its relation, so both kinds of verdict row get drawn.
    const auto pictures = columnPictures("certificate-cards", 900, 20, [](QVBoxLayout& column) {
        CertificateCardsFields fields = fieldsFor(serverCertificate());
        fields.showRaw = true;
        fields.revokedNote = "Revoked by its issuer on 12 Feb 2026 (key compromise).";
        column.addWidget(new CertificateCards(fields, testNow));
        CertificateCardsFields root = fieldsFor(rootCertificate());
        root.rootRelation = systemRoot();
        column.addWidget(new CertificateCards(root, testNow));
    });
    // A low floor on the height: it catches a column that collapsed or stayed empty, not changes
    // in its looks.
    for (const QImage& image : pictures)
        EXPECT_GT(image.height(), 600);
}

} // namespace
} // namespace vantrel::app
