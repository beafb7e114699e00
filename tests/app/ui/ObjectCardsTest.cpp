/*
 * Builds card widgets from hand-made private keys, signing requests, certificates and public keys,
 * then reads back their titles, rows, tones and symbols. The helpers at the top make the input
 * values and find the header; the first two tests check the key and request cards on their own.
 * The third goes through ObjectCards, which picks the cards by the kind of object it holds, and
 * also swaps one kind for another in a living widget. The last test hands three object cards to a
 * picture helper. Widgets are looked up by type or object name, so renaming an object in the views
 * breaks the lookups here.
 */
#include "views/ObjectCards.h"

#include "CertificateFixtures.h"
#include "UiEnvironment.h"
#include "ViewTestSupport.h"
#include "views/CertificateCards.h"
#include "views/CertificateSections.h"

#include <QLabel>
#include <gtest/gtest.h>

namespace vantrel::app {
namespace {

using namespace testing;
using certificates::KeyInfo;
using protocol::EngineKind;

// The search covers nested children and returns the first match. Throwing makes a missing header
// fail the test instead of dereferencing null. The header belongs to the cards, so don't keep the
// reference across a rebuild such as setRequest or setObject.
ObjectHeader& headerOf(const QWidget& cards)
{
    auto* header = cards.findChild<ObjectHeader*>();
    if (!header)
        throw std::runtime_error("no object header");
    return *header;
}

// Encoding and encryption flag are set independently and nothing here checks that they agree, so
// callers pass a matching pair. The public half is an EC key, which is where the expected title
// "EC prime256v1 private key" comes from.
KeyInfo privateKey(KeyInfo::Encoding encoding, bool encrypted)
{
    KeyInfo key;
    key.publicKey = ecKey();
    key.encoding = encoding;
    key.wasEncrypted = encrypted;
    key.text = "Private-Key: (256 bit)\npriv:\n";
    return key;
}

// The subject's common name and the RSA key feed the header texts the tests expect,
// "app.example.org" and "RSA 2048-bit". The signature verdict is simply the flag passed in;
// nothing is verified here.
certificates::CSRInfo request(bool signatureValid, std::vector<certificates::OIDName> attributes,
    std::vector<certificates::CertificateExtension> extensions)
{
    certificates::CSRInfo csr;
    csr.subject = name({ component("CN", "commonName", "app.example.org") }, "CN=app.example.org");
    csr.publicKey = rsaKey();
    csr.signatureAlgorithm = { "1.2.840.113549.1.1.11", "sha256WithRSAEncryption" };
    csr.signatureValid = signatureValid;
    csr.attributes = std::move(attributes);
    csr.requestedExtensions = std::move(extensions);
    csr.text = "Certificate Request:\n";
    return csr;
}

TEST(KeyCardsContent, EncodingTextsAndTheDecryptedNote)
{
    struct Case
    {
        KeyInfo::Encoding encoding;
        bool encrypted;
        const char* text;
    };
    const Case cases[] = {
        { KeyInfo::Encoding::traditional, false, "Traditional PEM (PKCS#1 / SEC 1)" },
        { KeyInfo::Encoding::pkcs8, false, "PKCS#8 PEM" },
        { KeyInfo::Encoding::pkcs8Encrypted, true, "PKCS#8 PEM, encrypted" },
        { KeyInfo::Encoding::traditionalEncrypted, true, "Traditional PEM, encrypted" },
        { KeyInfo::Encoding::der, false, "DER" },
        { KeyInfo::Encoding::pkcs12, true, "From a PKCS#12 bundle" },
        { KeyInfo::Encoding::jks, false, "From a Java keystore (JKS)" },
    };
    for (const Case& c : cases) {
        // The checks below sit on the same lines for each case, so the trace is what tells a
        // failure in one encoding from a failure in another.
        SCOPED_TRACE(c.text);
        KeyCards cards(privateKey(c.encoding, c.encrypted), false, EngineKind::openssl);
        ObjectHeader& header = headerOf(cards);
        EXPECT_EQ(header.symbolView()->symbol(), "key.fill");
        EXPECT_EQ(header.titleText()->text(), "EC prime256v1 private key");
        EXPECT_EQ(header.subtitleText()->text(), QString(c.text));
        // The whole list is compared, so an extra, missing or reordered row fails too. The
        // parentheses around the QStringList are needed because the macro would otherwise split
        // its arguments at the commas inside the braces.
        EXPECT_EQ(cardRowTexts(*cards.findChild<Card*>("privateKeyCard")),
            (QStringList { QString("Encoding=") + c.text,
                c.encrypted ? "Encrypted=Yes (decrypted for inspection)" : "Encrypted=No" }));
        auto* note = cards.findChild<QWidget*>("decryptedNote");
        // Checks both directions: the note must be there for an encrypted key and absent for the
        // others. EXPECT doesn't stop the test, hence the null guard that follows.
        EXPECT_EQ(note != nullptr, c.encrypted);
        if (note) {
            EXPECT_EQ(note->findChild<QLabel*>("decryptedText")->text(),
                "Was encrypted — decrypted in memory for this window only");
            EXPECT_EQ(note->findChild<SymbolView*>("decryptedSymbol")->symbol(), "lock.open");
        }
        // Raw output is switched off in the constructor call, so no raw card is part of this
        // count.
        EXPECT_EQ(cards.cards().size(), 2u);
    }
}

TEST(CSRCardsContent, SignatureVerdictsAttributesAndExtensions)
{
    {
        // Each block has its own scope, so its cards and trace are gone before the next case
        // starts.
        SCOPED_TRACE("bad signature, no attributes, no extensions");
        CSRCards cards(request(false, {}, {}), false, EngineKind::openssl);
        ObjectHeader& header = headerOf(cards);
        EXPECT_EQ(header.symbolView()->symbol(), "doc.badge.plus");
        EXPECT_EQ(header.titleText()->text(), "app.example.org");
        EXPECT_EQ(header.subtitleText()->text(), "Certificate signing request · RSA 2048-bit");
        auto* verdict = qobject_cast<VerdictRow*>(header.detail());
        // A detail widget of another type makes the cast null. ASSERT then leaves the whole test,
        // later blocks included, before the pointer is used.
        ASSERT_NE(verdict, nullptr);
        EXPECT_EQ(verdict->text(), "Signature does NOT verify");
        EXPECT_EQ(cards.findChild<Card*>("headerCard")->rows()[0]->tone(), Tone::bad);

        const Card& facts = *cards.findChild<Card*>("requestCard");
        EXPECT_EQ(cardRowTexts(facts),
            (QStringList {
                "Version=1", "Signature Algorithm=sha256WithRSAEncryption", "Signature=Does not verify" }));
        // Without attributes the Signature row closes the card and must carry the last-row flag;
        // the next block checks that it loses the flag once an Attributes row follows.
        EXPECT_TRUE(facts.rows().last()->isLast());
        EXPECT_EQ(facts.rows().last()->tone(), Tone::bad);
        // The public key card stands alone in its row.
        auto* columns = qobject_cast<TwoColumns*>(cards.cards()[2]);
        ASSERT_NE(columns, nullptr);
        EXPECT_EQ(columns->right(), nullptr);
        EXPECT_EQ(cards.findChild<Card*>("requestedExtensionsCard"), nullptr);
    }
    {
        SCOPED_TRACE("good signature with attributes and extensions");
        CSRCards cards(request(true, { { "1.2.840.113549.1.9.14", "extensionRequest" }, { "1.2.3.4", "" } },
                           { sanExtension({ "app.example.org" }), basicConstraints(false) }),
            true, EngineKind::libressl);
        auto* verdict = qobject_cast<VerdictRow*>(headerOf(cards).detail());
        EXPECT_EQ(verdict->text(), "Signature verifies with the request's own key");
        EXPECT_EQ(verdict->tone(), Tone::good);
        const Card& facts = *cards.findChild<Card*>("requestCard");
        // Attributes share one row, joined by commas: the first appears by its name, the second as
        // its OID 1.2.3.4.
        EXPECT_EQ(cardRowTexts(facts),
            (QStringList { "Version=1", "Signature Algorithm=sha256WithRSAEncryption", "Signature=Verifies",
                "Attributes=extensionRequest, 1.2.3.4" }));
        EXPECT_FALSE(facts.rows()[2]->isLast());
        const Card* extensions = cards.findChild<Card*>("requestedExtensionsCard");
        ASSERT_NE(extensions, nullptr);
        EXPECT_EQ(extensions->title(), QString("Requested Extensions (2)"));
        EXPECT_EQ(extensions->rows().size(), 2);
        // Rows start expanded, so the collapse further down is a real change of state for the
        // rebuild to preserve.
        for (auto* row : extensions->findChildren<ExtensionRow*>())
            EXPECT_TRUE(row->isExpanded());
        auto* raw = qobject_cast<LibraryOutputCard*>(cards.cards().back());
        ASSERT_NE(raw, nullptr);
        EXPECT_EQ(raw->card()->title(), QString("LibreSSL rules Raw Output"));

        // Rebuilt, each requested extension keeps its expansion by OID, wherever it now stands.
        cards.findChildren<ExtensionRow*>()[0]->setExpanded(false);
        // The two extensions swap places here. The alternative name was collapsed at index 0 and
        // now stands at index 1, so state remembered by position would collapse basic constraints
        // instead.
        cards.setRequest(request(true, {}, { basicConstraints(false), sanExtension({ "app.example.org" }) }),
            false, EngineKind::openssl);
        const auto rows = cards.findChildren<ExtensionRow*>();
        ASSERT_EQ(rows.size(), 2);
        EXPECT_TRUE(rows[0]->isExpanded()) << "basic constraints";
        EXPECT_FALSE(rows[1]->isExpanded()) << "subject alternative name";
    }
    {
        SCOPED_TRACE("empty subject");
        certificates::CSRInfo empty = request(true, {}, {});
        // Clears the subject that request() filled in, so the title has to fall back to a general
        // text and the subject card to a single placeholder row.
        empty.subject = {};
        CSRCards cards(empty, false, EngineKind::openssl);
        EXPECT_EQ(headerOf(cards).titleText()->text(), "Certificate Request");
        EXPECT_EQ(cardRowTexts(*cards.findChild<Card*>("subjectCard")), QStringList { "(Empty subject)" });
    }
}

TEST(ObjectCardsContent, PicksTheCardsByKindAndAddsOneRawCard)
{
    struct Case
    {
        const char* name;
        protocol::InspectedObject object;
        const char* symbol;
        std::size_t cards; // without the raw output
    };
    // The index given to inspected selects the kind of object: 0 certificate, 1 private key, 2
    // request, 3 public key.
    const Case cases[] = {
        { "certificate", inspected<0>(serverCertificate()), "lock.shield", 5 },
        { "private key", inspected<1>(privateKey(KeyInfo::Encoding::der, false)), "key.fill", 2 },
        { "request", inspected<2>(request(true, {}, {})), "doc.badge.plus", 3 },
        { "public key", inspected<3>(ecKey()), "key", 2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool showRaw : { false, true }) {
            // The nullopt stands for no root relation; the case with one follows after the loop.
            ObjectCards cards(c.object, showRaw, EngineKind::openssl, std::nullopt, testNow);
            QWidget* content = cards.content();
            ASSERT_NE(content, nullptr);
            EXPECT_EQ(cards.findChildren<LibraryOutputCard*>().size(), showRaw ? 1 : 0);
            // Stays 0 if the content is neither of the two types below, which then fails the
            // comparison because each case expects at least two cards. For the certificate that
            // comparison is 5 without raw output and 6 with it.
            std::size_t count = 0;
            if (auto* column = qobject_cast<CardColumn*>(content))
                count = column->cards().size();
            else if (auto* certificate = qobject_cast<CertificateCards*>(content))
                count = certificate->cards().size();
            EXPECT_EQ(count, c.cards + (showRaw ? 1 : 0));
            if (showRaw) {
                // value(0) yields null on an empty list, where indexing would be invalid, so the
                // ASSERT can report the missing card.
                auto* last = content->findChildren<LibraryOutputCard*>().value(0);
                ASSERT_NE(last, nullptr);
                // The raw card must be a direct child of the content, not nested inside another
                // card.
                EXPECT_EQ(last->parentWidget(), content);
            }
            // Certificates have a header type of their own, so both types are tried before the
            // shared symbol checks.
            SymbolView* symbol = nullptr;
            if (auto* header = content->findChild<ObjectHeader*>())
                symbol = header->symbolView();
            else if (auto* header = content->findChild<CertificateHeader*>())
                symbol = header->symbolView();
            ASSERT_NE(symbol, nullptr);
            EXPECT_EQ(symbol->symbol(), QString(c.symbol));
            // The expected colour is worked out from the symbol's own palette, so the check
            // doesn't depend on the theme the tests run under.
            EXPECT_EQ(symbol->color(), accentColor(symbol->palette()));
        }
    }

    // A certificate with a root relation shows its explanation; a public key its algorithm name.
    const RootRelation relation { RootRelation::SystemRoot { "Example Root" } };
    ObjectCards root(inspected<0>(rootCertificate()), false, EngineKind::openssl, relation, testNow);
    auto* header = root.findChild<Card*>("headerCard");
    // Must come before rows()[1], since indexing past the end of the list is undefined.
    ASSERT_EQ(header->rows().size(), 2);
    auto* explanation = qobject_cast<VerdictRow*>(header->rows()[1]->content());
    ASSERT_NE(explanation, nullptr);
    EXPECT_EQ(explanation->text(), QString::fromStdString(relation.explanation()));
    // The server certificate above, shown without a relation, has "lock.shield" here.
    EXPECT_EQ(root.findChild<CertificateHeader*>()->symbolView()->symbol(), "building.columns");

    ObjectCards publicKey(inspected<3>(rsaKey()), false, EngineKind::openssl, std::nullopt, testNow);
    EXPECT_EQ(headerOf(publicKey).titleText()->text(), "RSA 2048-bit public key");
    EXPECT_EQ(headerOf(publicKey).subtitleText()->text(), "rsaEncryption");
    EXPECT_EQ(headerOf(publicKey).detail(), nullptr);

    // Another kind of object replaces the cards.
    publicKey.setObject(inspected<1>(privateKey(KeyInfo::Encoding::pkcs8, false)), false, EngineKind::openssl,
        std::nullopt, testNow);
    // The content is asked for again because setObject has replaced the earlier one.
    EXPECT_NE(qobject_cast<KeyCards*>(publicKey.content()), nullptr);
    // The old cards must be gone as soon as setObject returns. Cards merely queued with
    // deleteLater while still parented would be found here, as no event loop runs in between.
    EXPECT_EQ(publicKey.findChildren<PublicKeyCards*>().size(), 0);
}

TEST(ObjectCardsPictures, KeyAndRequestInLightAndDarkPalettes)
{
    // The callback captures nothing and creates new widgets on each call, so it can fill more than
    // one column. They are made without a parent; Qt hands them to the widget that holds the
    // layout.
    columnPictures("object-cards", 900, 20, [](QVBoxLayout& column) {
        column.setSpacing(24);
        column.addWidget(new ObjectCards(inspected<1>(privateKey(KeyInfo::Encoding::pkcs8Encrypted, true)),
            false, EngineKind::openssl, std::nullopt, testNow));
        // The failing signature puts the negative verdict in the picture, next to an attribute and
        // a requested extension.
        column.addWidget(
            new ObjectCards(inspected<2>(request(false, { { "1.2.840.113549.1.9.14", "extensionRequest" } },
                                { sanExtension({ "app.example.org" }) })),
                false, EngineKind::openssl, std::nullopt, testNow));
        // Only this object has raw output switched on, so the picture also covers the raw card,
        // with the LibreSSL engine.
        column.addWidget(
            new ObjectCards(inspected<3>(rsaKey()), true, EngineKind::libressl, std::nullopt, testNow));
    });
}

} // namespace
} // namespace vantrel::app
