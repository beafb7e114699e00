// The Revocation tool's view in a window over a scripted engine: inputs, options, the Check
// buttons, drops, the answer's cards, and how it looks.
#include "../../../ui/Fixtures.h"
#include "../../../ui/ViewTestSupport.h"
#include "app/core/AppEnvironment.h"
#include "app/core/FakeFilePanels.h"
#include "app/tools/revocation/RevocationScript.h"
#include "look/Appearance.h"
#include "reports/LocalDates.h"
#include "tools/revocation/RevocationState.h"
#include "tools/revocation/ui/RevocationResultCards.h"
#include "tools/revocation/ui/RevocationView.h"
#include "toolset/ToolList.h"
#include "views/CertificateSections.h"
#include "views/DropZone.h"
#include "windows/WindowRoot.h"

#include <QCheckBox>
#include <QDragEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace vantrel::app {
namespace {

using protocol::RevocationStatus;
using testing::ScriptedEngine;
using testing::revocationCertificate;

class RevocationViewTest : public testing::WindowTest
{
protected:
    void SetUp() override
    {
        openTool(standardToolTable(), ToolKind::revocation, testing::services(engine, panels), view, state);
    }

    template <class T> T* shown(const QString& name) const
    {
        for (T* widget : view->findChildren<T*>(name)) {
            if (!widget->testAttribute(Qt::WA_WState_Hidden) && widget->isVisibleTo(view))
                return widget;
        }
        return nullptr;
    }
    // Whether a label or selectable text under the widget reads exactly this.
    static bool showsText(const QWidget* widget, const QString& text)
    {
        for (const QLabel* label : widget->findChildren<QLabel*>()) {
            if (label->text() == text)
                return true;
        }
        for (const SelectableText* selectable : widget->findChildren<SelectableText*>()) {
            if (selectable->text() == text)
                return true;
        }
        return false;
    }
    std::size_t revocationRequests() const
    {
        return engine->requests<protocol::request::CheckRevocation>().size();
    }
    void settle() { QCoreApplication::processEvents(); }

    std::shared_ptr<testing::RevocationAnswers> answers = std::make_shared<testing::RevocationAnswers>();
    std::shared_ptr<ScriptedEngine> engine = testing::revocationEngine(answers);
    std::shared_ptr<testing::FakeFilePanels> panels = std::make_shared<testing::FakeFilePanels>();
    RevocationView* view = nullptr;
    RevocationState* state = nullptr;
};

const QString revocationFetchable = QStringLiteral(
    "Optional: fetched from the certificate's AIA URL at check time if not given. It verifies the responder's signature.");
const QString revocationNotFetchable = QStringLiteral("The issuer certificate: it verifies the responder's signature "
                                                      "and the CRL. This certificate names no URL to fetch it from.");

TEST_F(RevocationViewTest, EmptyToolOffersTwoZonesAndNoCheck)
{
    EXPECT_FALSE(view->checkButton()->isEnabled());
    EXPECT_FALSE(view->clearButton()->isEnabled());
    EXPECT_FALSE(view->cardCheckButton()->isEnabled());
    EXPECT_NE(shown<DropZone>(QStringLiteral("certificateZone")), nullptr);
    auto* issuerZone = shown<DropZone>(QStringLiteral("issuerZone"));
    ASSERT_NE(issuerZone, nullptr);
    EXPECT_TRUE(showsText(issuerZone, revocationNotFetchable));
    EXPECT_EQ(view->ocspField()->placeholderText(), QStringLiteral("The certificate names none"));
    EXPECT_EQ(view->crlField()->placeholderText(), QStringLiteral("The certificate names none"));
    EXPECT_FALSE(view->crlRow()->isVisibleTo(view));
    EXPECT_FALSE(view->problemLine()->isVisibleTo(view));
    EXPECT_EQ(view->openButton()->toolTip(),
        QStringLiteral("Open the certificate (and its issuer) (%1)")
            .arg(QKeySequence(Qt::CTRL | Qt::Key_O).toString(QKeySequence::NativeText)));
}

TEST_F(RevocationViewTest, OpenTakesSeveralFilesAndSortsThem)
{
    QTemporaryDir files;
    const auto write = [&](const QString& name, const char* holds) {
        QFile file(files.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(holds);
        return QUrl::fromLocalFile(file.fileName());
    };
    panels->chosenFiles.push_back({ write(QStringLiteral("inter.pem"), "inter"), write(QStringLiteral("leaf.pem"), "leaf") });
    view->openButton()->click();
    ASSERT_TRUE(testing::processEventsUntil([&] { return state->issuer().has_value(); }));
    ASSERT_EQ(panels->calls.size(), 1u);
    EXPECT_TRUE(panels->calls.front().allowsMultiple);
    EXPECT_EQ(state->certificateName(), QStringLiteral("leaf.pem"));
    EXPECT_EQ(state->issuerName(), QStringLiteral("inter.pem"));
    settle();
    EXPECT_TRUE(showsText(shown<Card>(QStringLiteral("issuerCard")), QStringLiteral("inter.pem")));
}

TEST_F(RevocationViewTest, ACertificateWithAnAIAAddressIsFetchedForAndShownSo)
{
    state->load(revocationCertificate("aia-leaf"), std::nullopt);
    settle();
    auto* card = shown<Card>(QStringLiteral("certificateCard"));
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(showsText(card, QStringLiteral("Test aia-leaf")));
    EXPECT_TRUE(showsText(card, QStringLiteral("Issued by Test inter \u00b7 serial 0a:1b")));
    EXPECT_TRUE(showsText(card, QStringLiteral("Test aia-leaf"))); // the handed-over name
    EXPECT_NE(card->findChild<ValidityBadge*>(), nullptr);
    EXPECT_TRUE(showsText(shown<DropZone>(QStringLiteral("issuerZone")), revocationFetchable));
    EXPECT_EQ(view->ocspField()->placeholderText(), QStringLiteral("http://127.0.0.1:9/ocsp"));
    EXPECT_EQ(view->crlField()->placeholderText(), QStringLiteral("http://127.0.0.1:9/inter.crl"));
    EXPECT_TRUE(view->checkButton()->isEnabled());
    EXPECT_TRUE(view->clearButton()->isEnabled());

    answers->fetched = protocol::FetchedResource { "http://127.0.0.1:9/ca/inter.der", 200, std::nullopt,
        Bytes { 'i', 'n', 't', 'e', 'r' }, false };
    answers->revocation.ocsp.emplace();
    answers->revocation.issuerMatches = true;
    view->checkButton()->click();
    settle();
    auto* issuer = shown<Card>(QStringLiteral("issuerCard"));
    ASSERT_NE(issuer, nullptr);
    EXPECT_TRUE(showsText(issuer, QStringLiteral("Fetched from the certificate's AIA URL")));
    EXPECT_NE(shown<Card>(QStringLiteral("ocspCard")), nullptr);

    // Remove brings the zone back and drops the answer; the certificate and addresses stay.
    state->setOcspURL(QStringLiteral("http://127.0.0.1:7/"));
    shown<QPushButton>(QStringLiteral("removeIssuerButton"))->click();
    settle();
    EXPECT_NE(shown<DropZone>(QStringLiteral("issuerZone")), nullptr);
    EXPECT_EQ(shown<Card>(QStringLiteral("ocspCard")), nullptr);
    EXPECT_NE(shown<Card>(QStringLiteral("certificateCard")), nullptr);
    EXPECT_EQ(view->ocspField()->text(), QStringLiteral("http://127.0.0.1:7/"));
}

TEST_F(RevocationViewTest, AnIssuerWithoutCommonNameIsNamedByItsOneLineForm)
{
    auto leaf = revocationCertificate("leaf");
    leaf.issuer.components.clear();
    leaf.issuer.oneLine = "O=Nameless CA, C=FR";
    leaf.isCA = true;
    state->load(leaf, std::nullopt);
    settle();
    auto* card = shown<Card>(QStringLiteral("certificateCard"));
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(showsText(card, QStringLiteral("Issued by O=Nameless CA, C=FR \u00b7 serial 0a:1b")));
    EXPECT_EQ(card->findChild<SymbolView*>(QStringLiteral("certificateSymbol"))->symbol(),
        QStringLiteral("building.columns"));
}

TEST_F(RevocationViewTest, TheCRLSwitchShowsItsRowAndKeepsTheAddress)
{
    view->crlSwitch()->click();
    EXPECT_TRUE(state->checkCRL());
    EXPECT_TRUE(view->crlRow()->isVisibleTo(view));
    QTest::keyClicks(view->crlField(), QStringLiteral("http://127.0.0.1:8/x.crl"));
    EXPECT_EQ(state->crlURL(), QStringLiteral("http://127.0.0.1:8/x.crl"));
    view->crlSwitch()->click();
    EXPECT_FALSE(view->crlRow()->isVisibleTo(view));
    EXPECT_EQ(state->crlURL(), QStringLiteral("http://127.0.0.1:8/x.crl"));
    view->crlSwitch()->click();
    EXPECT_EQ(view->crlField()->text(), QStringLiteral("http://127.0.0.1:8/x.crl"));
}

TEST_F(RevocationViewTest, OnlyReturnAndTheCheckButtonsStartACheck)
{
    QApplication::setActiveWindow(window);
    state->load(revocationCertificate("leaf"), revocationCertificate("inter"));
    settle();
    view->ocspField()->setFocus();
    QTest::keyClicks(view->ocspField(), QStringLiteral("http://127.0.0.1:8/ocsp"));
    EXPECT_EQ(state->ocspURL(), QStringLiteral("http://127.0.0.1:8/ocsp"));
    EXPECT_EQ(revocationRequests(), 0u);

    QTest::keyClick(view->ocspField(), Qt::Key_Return);
    EXPECT_EQ(revocationRequests(), 1u);
    view->cardCheckButton()->click();
    EXPECT_EQ(revocationRequests(), 2u);
    view->checkButton()->click();
    EXPECT_EQ(revocationRequests(), 3u);
    // Return elsewhere in the view presses the default button.
    view->crlSwitch()->setFocus();
    QTest::keyClick(view->crlSwitch(), Qt::Key_Return);
    EXPECT_EQ(revocationRequests(), 4u);

    // While a check runs both buttons are off and the indicator turns.
    engine->hold = true;
    view->checkButton()->click();
    settle();
    EXPECT_FALSE(view->checkButton()->isEnabled());
    EXPECT_FALSE(view->cardCheckButton()->isEnabled());
    EXPECT_TRUE(view->progress()->isVisibleTo(view));
    QTest::keyClick(view->ocspField(), Qt::Key_Return);
    EXPECT_EQ(revocationRequests(), 5u);
    engine->release(engine->asked.size() - 1);
    settle();
    EXPECT_FALSE(view->progress()->isVisibleTo(view));
    EXPECT_TRUE(view->checkButton()->isEnabled());
}

TEST_F(RevocationViewTest, TextDroppedOnTheViewOrAZoneIsPastedText)
{
    QMimeData dropped;
    dropped.setText(QStringLiteral("leaf+inter"));
    for (const bool onZone : { false, true }) {
        state->clear();
        settle();
        // The zones are made again with every change of the inputs.
        QWidget* target = onZone ? static_cast<QWidget*>(shown<DropZone>(QStringLiteral("issuerZone")))
                                 : view->scrollArea()->viewport();
        ASSERT_NE(target, nullptr);
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &drop);
        ASSERT_TRUE(testing::processEventsUntil([&] { return state->issuer().has_value(); }));
        EXPECT_EQ(state->certificateName(), QStringLiteral("Pasted text"));
        EXPECT_EQ(state->issuerName(), QStringLiteral("Pasted text"));
        settle();
    }
}

TEST_F(RevocationViewTest, ProblemAndFailureShowUnderTheOptions)
{
    state->load({ SlotInput { QUuid::createUuid(), QStringLiteral("k.pem"), QByteArray("key") } });
    settle();
    EXPECT_TRUE(view->problemLine()->isVisibleTo(view));
    EXPECT_EQ(view->problemText()->text(), QStringLiteral("No certificate in the drop."));

    state->load(revocationCertificate("aia-leaf"), std::nullopt);
    answers->fetchFailure = protocol::EngineFailure(
        protocol::EngineFailure::Code::network, "Fetching http://127.0.0.1:9/ca/inter.der failed: HTTP/1.1 404.", {});
    state->check();
    settle();
    EXPECT_FALSE(view->problemLine()->isVisibleTo(view));
    auto* problem = shown<Card>(QStringLiteral("problemCard"));
    ASSERT_NE(problem, nullptr);
    EXPECT_EQ(problem->title(), QStringLiteral("Problem"));
    EXPECT_NE(problem->findChild<FailureView*>(), nullptr);
}

// --- The answer's cards ---

protocol::OCSPResult revocationOCSP()
{
    protocol::OCSPResult ocsp;
    ocsp.url = "http://127.0.0.1:9/ocsp";
    ocsp.status = RevocationStatus::good;
    ocsp.thisUpdate = Date { 1'700'000'000 };
    ocsp.nextUpdate = Date { 1'700'086'400 };
    ocsp.producedAt = Date { 1'700'000'000 };
    ocsp.signatureVerified = true;
    ocsp.nonceMatched = true;
    ocsp.isCurrent = true;
    return ocsp;
}

protocol::CRLResult revocationCRL()
{
    protocol::CRLResult crl;
    crl.url = "http://127.0.0.1:9/inter.crl";
    crl.status = RevocationStatus::good;
    crl.lastUpdate = Date { 1'700'000'000 };
    crl.nextUpdate = Date { 1'700'086'400 };
    crl.entryCount = 1;
    crl.byteCount = 512;
    crl.issuerName = "CN=Test inter";
    crl.signatureVerified = true;
    crl.isCurrent = true;
    return crl;
}

// The cards as "name: label=value|…", each row followed by "/" when it carries the last mark.
QStringList revocationCardTexts(const protocol::RevocationResult& result)
{
    QStringList out;
    for (Card* card : revocationResultCards(result)) {
        QStringList rows = testing::cardRowTexts(*card);
        const auto cardRows = card->rows();
        for (qsizetype i = 0; i < rows.size(); ++i) {
            if (cardRows[i]->isLast())
                rows[i] += QStringLiteral("/");
        }
        out << card->objectName() + QStringLiteral(": ") + rows.join(QLatin1Char('|'));
        delete card;
    }
    return out;
}

Tone revocationRowTone(Card& card, const QString& label)
{
    for (CardRow* row : card.rows()) {
        if (auto* verdict = qobject_cast<VerdictRow*>(row->content()); verdict && verdict->label() == label)
            return verdict->tone();
    }
    ADD_FAILURE() << "no row " << label.toStdString();
    return Tone::neutral;
}

TEST(RevocationResultCards, RowsFollowWhatTheAnswerHolds)
{
    const QString thisUpdate = QString::fromStdString(Formatting::utc(Date { 1'700'000'000 }));
    const QString nextUpdate = QString::fromStdString(Formatting::utc(Date { 1'700'086'400 }));
    const QString validity = "this update " + thisUpdate + ", next update " + nextUpdate;

    protocol::RevocationResult none;
    none.issuerMatches = true;
    EXPECT_TRUE(revocationCardTexts(none).isEmpty());

    protocol::RevocationResult full = none;
    full.ocsp = revocationOCSP();
    full.crl = revocationCRL();
    EXPECT_EQ(revocationCardTexts(full),
        (QStringList {
            "ocspCard: Responder=http://127.0.0.1:9/ocsp|Status=Good (not revoked)|Signature=Verified against the "
            "issuer|Validity="
                + validity + "|Produced At=" + thisUpdate
                + "|Freshness=The responder echoed our nonce: a fresh answer./",
            "crlCard: Distribution Point=http://127.0.0.1:9/inter.crl|Status=Good (not revoked)|Signature=Verified "
            "against the issuer|Issued By=CN=Test inter|Validity=last update "
                + thisUpdate + ", next update " + nextUpdate + "|Entries=1 revoked certificate \u00b7 512 bytes/",
        }));

    // No status: the address and the answer's problem only; an empty address is a dash.
    protocol::RevocationResult silent = none;
    silent.issuerMatches = false;
    silent.issuer = revocationCertificate("other");
    silent.ocsp.emplace();
    silent.ocsp->problem = "The responder did not answer.";
    silent.crl.emplace();
    EXPECT_EQ(revocationCardTexts(silent),
        (QStringList {
            "issuerWarningCard: =\u201cTest other\u201d did not issue this certificate: the verdicts below cannot be "
            "verified./",
            "ocspCard: Responder=\u2014|Answer=The responder did not answer./",
            "crlCard: Distribution Point=\u2014/",
        }));
}

TEST(RevocationResultCards, StatusSignatureAndFreshnessTexts)
{
    const struct
    {
        RevocationStatus status;
        bool verified;
        std::optional<std::string> note;
        std::optional<bool> nonce;
        bool current;
        bool producedAt;
        const char* statusText;
        Tone statusTone;
        const char* signature;
        const char* freshness;
        Tone freshnessTone;
    } cases[] = {
        { RevocationStatus::good, false, "the responder's certificate is not trusted", std::nullopt, true, false,
            "Good (not revoked)", Tone::warning, "NOT verified: the responder's certificate is not trusted",
            "No nonce in the answer: it may be a pre-produced (cached) response, which is common.",
            Tone::neutral },
        { RevocationStatus::revoked, true, std::nullopt, false, false, true, "REVOKED", Tone::bad,
            "Verified against the issuer", "The responder sent a different nonce.", Tone::bad },
        { RevocationStatus::unknown, false, std::nullopt, true, true, true, "Unknown to the responder",
            Tone::warning, "NOT verified", "The responder echoed our nonce: a fresh answer.", Tone::good },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.statusText);
        protocol::OCSPResult ocsp;
        ocsp.status = c.status;
        ocsp.signatureVerified = c.verified;
        ocsp.signatureNote = c.note;
        ocsp.nonceMatched = c.nonce;
        ocsp.isCurrent = c.current;
        if (c.producedAt)
            ocsp.producedAt = Date { 1'700'000'000 };
        protocol::RevocationResult result;
        result.issuerMatches = true;
        result.ocsp = ocsp;
        auto cards = revocationResultCards(result);
        ASSERT_EQ(cards.size(), 1u);
        std::unique_ptr<Card> card(cards.front());
        const QStringList rows = testing::cardRowTexts(*card);
        ASSERT_EQ(rows.size(), c.producedAt ? 6 : 5);
        EXPECT_EQ(rows[1], QStringLiteral("Status=") + QString::fromUtf8(c.statusText));
        EXPECT_EQ(revocationRowTone(*card, QStringLiteral("Status")), c.statusTone);
        EXPECT_EQ(rows[2], QStringLiteral("Signature=") + QString::fromUtf8(c.signature));
        EXPECT_EQ(revocationRowTone(*card, QStringLiteral("Signature")), c.verified ? Tone::good : Tone::bad);
        EXPECT_EQ(rows[3], c.current ? QStringLiteral("Validity=") : QStringLiteral("Validity= \u2014 not current"));
        EXPECT_EQ(rows.back(), QStringLiteral("Freshness=") + QString::fromUtf8(c.freshness));
        EXPECT_EQ(revocationRowTone(*card, QStringLiteral("Freshness")), c.freshnessTone);
    }
    EXPECT_EQ(revocationEntriesText(0, 0), QStringLiteral("0 revoked certificates \u00b7 0 bytes"));
    EXPECT_EQ(revocationEntriesText(2, 1048576), QStringLiteral("2 revoked certificates \u00b7 1048576 bytes"));
}

// A good, verified answer past its next update is a warning, in its status and in its dates; the
// current answer beside it stays good.
TEST(RevocationResultCards, AnswersThatAreNotCurrentAreWarnings)
{
    const QString lastUpdate = QString::fromStdString(Formatting::utc(Date { 1'700'000'000 }));
    const QString nextUpdate = QString::fromStdString(Formatting::utc(Date { 1'700'086'400 }));
    const struct
    {
        const char* name;
        bool ocspCurrent;
        bool crlCurrent;
    } cases[] = { { "stale CRL", true, false }, { "stale OCSP answer", false, true } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        protocol::RevocationResult result;
        result.issuerMatches = true;
        result.ocsp = revocationOCSP();
        result.ocsp->isCurrent = c.ocspCurrent;
        result.crl = revocationCRL();
        result.crl->isCurrent = c.crlCurrent;
        auto cards = revocationResultCards(result);
        ASSERT_EQ(cards.size(), 2u);
        std::unique_ptr<Card> ocsp(cards[0]);
        std::unique_ptr<Card> crl(cards[1]);
        const auto tone = [](bool current) { return current ? Tone::good : Tone::warning; };
        EXPECT_EQ(revocationRowTone(*ocsp, QStringLiteral("Status")), tone(c.ocspCurrent));
        EXPECT_EQ(revocationRowTone(*crl, QStringLiteral("Status")), tone(c.crlCurrent));
        Card& stale = c.crlCurrent ? *ocsp : *crl;
        EXPECT_EQ(revocationRowTone(stale, QStringLiteral("Validity")), Tone::warning);
        const QString first = c.crlCurrent ? QStringLiteral("this update ") : QStringLiteral("last update ");
        EXPECT_TRUE(testing::cardRowTexts(stale).contains(
            "Validity=" + first + lastUpdate + ", next update " + nextUpdate + " \u2014 not current"))
            << testing::cardRowTexts(stale).join(QLatin1Char('|')).toStdString();
    }
}

TEST_F(RevocationViewTest, ScreenshotsAtTheSmallestWindowSize)
{
    state->load(revocationCertificate("aia-leaf"), revocationCertificate("inter"));
    state->setCheckCRL(true);
    answers->revocation.issuerMatches = true;
    answers->revocation.issuer = revocationCertificate("inter");
    answers->revocation.ocsp = revocationOCSP();
    answers->revocation.ocsp->status = RevocationStatus::revoked;
    answers->revocation.ocsp->revokedAt = Date { 1'699'000'000 };
    answers->revocation.ocsp->reason = "keyCompromise";
    answers->revocation.crl = revocationCRL();
    state->check();
    window->resize(window->minimumSize());
    settle();
    testing::saveScrolledPictures(*window, *view->scrollArea(), QStringLiteral("revocation"));
    view->clearButton()->click();
    ASSERT_TRUE(testing::processEventsUntil([&] { return shown<DropZone>(QStringLiteral("issuerZone")) != nullptr; }));
    settle();
    testing::saveArtefact(window->grab().toImage(), QStringLiteral("revocation-empty.png"));
    // Stacked at this width, the issuer zone lies whole inside the inputs.
    auto* zone = shown<DropZone>(QStringLiteral("issuerZone"));
    EXPECT_TRUE(view->inputs()->stacksAt(view->inputs()->width()));
    EXPECT_LE(zone->geometry().bottom(), view->inputs()->height() - 1);
    EXPECT_LE(view->scrollArea()->widget()->width(), view->scrollArea()->viewport()->width());
    EXPECT_TRUE(testing::clippedTexts(*view->scrollArea()->widget()).isEmpty());
}

} // namespace
} // namespace vantrel::app
