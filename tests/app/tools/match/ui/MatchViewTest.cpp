// The Match tool's view in a window over a scripted engine: slots, verdict and summary cards,
// drops on the slots and on the view, the passphrase sheet, and how it looks.
#include "../../../ui/Fixtures.h"
#include "../../../ui/UiEnvironment.h"
#include "../../../ui/ViewTestSupport.h"
#include "app/core/FakeFilePanels.h"
#include "app/tools/match/MatchScript.h"
#include "look/Appearance.h"
#include "tools/match/MatchState.h"
#include "tools/match/ui/MatchView.h"
#include "toolset/ToolList.h"
#include "views/DropZone.h"
#include "views/PassphraseSheet.h"
#include "windows/WindowRoot.h"

#include <QDragEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QToolButton>
#include <gtest/gtest.h>

namespace vantrel::app {
namespace {

using testing::matchInput;

// Opens the real view in a window, with the scripted engine and fake file panels behind it. Tests
// act on the widgets or on the state and then check the other side. The view and state pointers
// are null until SetUp() has run.
class MatchViewTest : public testing::WindowTest
{
protected:
    void SetUp() override
    {
        openTool(standardToolTable(), ToolKind::match, testing::services(engine, panels), view, state);
    }

    // Finds widgets that are not hidden anywhere between themselves and the view, whether or not
    // the window is on screen. The default name is null, which findChildren() takes as any name.
    template <class T> QList<T*> shown(const QString& name = {}) const
    {
        QList<T*> out;
        for (T* widget : view->findChildren<T*>(name)) {
            if (!widget->testAttribute(Qt::WA_WState_Hidden) && widget->isVisibleTo(view))
                out << widget;
        }
        return out;
    }
    // Null means that no such card is shown, which is how the tests check that one is absent.
    Card* card(const QString& name) const
    {
        const auto cards = shown<Card>(name);
        return cards.isEmpty() ? nullptr : cards.front();
    }
    // The summary cards, row by row: "left|right", the filler as "-".
    QStringList summaryLayout() const
    {
        QStringList rows;
        for (TwoColumns* row : shown<TwoColumns>(QStringLiteral("summaryRow"))) {
            auto title = [](QWidget* side) {
                auto* c = qobject_cast<Card*>(side);
                // A side that is not a card is the filler. A card without a title gives "?", so it
                // cannot pass for one.
                return c ? c->title().value_or("?") : QStringLiteral("-");
            };
            rows << title(row->left()) + "|" + title(row->right());
        }
        return rows;
    }
    QString writeFile(const QString& name, const char* content)
    {
        const QString path = files.filePath(name);
        QFile file(path);
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. The file is closed when the function returns, so its content is on disk
        // before a view reads it.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    }
    // Lets the view take up a state change. It does not wait for files being read; tests that drop
    // or open files use processEventsUntil() instead.
    void settle() { QCoreApplication::processEvents(); }

    std::shared_ptr<testing::ScriptedEngine> engine = testing::matchEngine();
    std::shared_ptr<testing::FakeFilePanels> panels = std::make_shared<testing::FakeFilePanels>();
    QTemporaryDir files;
    MatchView* view = nullptr;
    MatchState* state = nullptr;
};

TEST_F(MatchViewTest, SlotsFillAndEmptyWithTheState)
{
    EXPECT_FALSE(view->clearButton()->isEnabled());
    for (SlotView* slot : { view->certificateSlot(), view->privateKeySlot(), view->requestSlot() }) {
        EXPECT_FALSE(slot->isFilled());
        ASSERT_NE(slot->dropZone(), nullptr);
    }
    // The shortcut is spelled differently on each platform, so the expected text is built with the
    // same native format.
    EXPECT_EQ(view->openButton()->toolTip(),
        QStringLiteral("Open files; each lands in the slot matching its kind (%1)")
            .arg(QKeySequence(Qt::CTRL | Qt::Key_O).toString(QKeySequence::NativeText)));

    state->setCertificate(matchInput("leaf.pem", "certificate"));
    settle();
    EXPECT_TRUE(view->clearButton()->isEnabled());
    ASSERT_TRUE(view->certificateSlot()->isFilled());
    EXPECT_EQ(view->certificateSlot()->nameLabel()->text(), QStringLiteral("leaf.pem"));
    EXPECT_EQ(view->certificateSlot()->accessibleName(), QStringLiteral("Certificate: leaf.pem"));
    // One filled slot sends no match, so there is neither a verdict nor a summary to show.
    EXPECT_EQ(card("verdictCard"), nullptr);
    EXPECT_TRUE(summaryLayout().isEmpty());

    // The button works through the state: the slot in the state empties first, and the view
    // follows.
    view->certificateSlot()->removeButton()->click();
    settle();
    EXPECT_FALSE(state->certificate().has_value());
    EXPECT_FALSE(view->certificateSlot()->isFilled());
    EXPECT_FALSE(view->clearButton()->isEnabled());
}

// Each row of the table fills two or three slots. The cards keep the order certificate, key,
// request and skip what is missing; with three, the last has a row to itself and the filler takes
// the right side.
TEST_F(MatchViewTest, VerdictsKeepTheirOrderAndSummaryCardsGoTwoToARow)
{
    struct Case
    {
        const char* name;
        bool certificate, key, request;
        QStringList verdicts;
        QStringList layout;
    };
    const QString ck = QStringLiteral("Certificate \u2194 Private Key");
    const QString rk = QStringLiteral("Request \u2194 Private Key");
    const QString cr = QStringLiteral("Certificate \u2194 Request");
    const Case cases[] = {
        { "certificate and key", true, true, false, { ck + "=Same public key." }, { "Certificate|Private Key" } },
        { "key and request", false, true, true, { rk + "=Same public key." }, { "Private Key|Certificate Request" } },
        { "certificate and request", true, false, true, { cr + "=Same public key." }, { "Certificate|Certificate Request" } },
        { "all three", true, true, true, { ck + "=Same public key.", rk + "=Same public key.", cr + "=Same public key." },
            { "Certificate|Private Key", "Certificate Request|-" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Empties what the previous row left. In the first round the button is disabled and the
        // click does nothing, which is fine as the slots are still empty.
        view->clearButton()->click();
        // Filled backwards: the verdicts still come in their fixed order.
        if (c.request)
            state->setRequest(matchInput("r.csr", "certificateRequest"));
        if (c.key)
            state->setPrivateKey(matchInput("k.pem", "privateKey"));
        if (c.certificate)
            state->setCertificate(matchInput("c.pem", "certificate"));
        settle();
        Card* verdicts = card("verdictCard");
        ASSERT_NE(verdicts, nullptr);
        // Each row reads as its label, an equals sign and its value, so one comparison checks the
        // pairs, their order and the engine's words.
        EXPECT_EQ(testing::cardRowTexts(*verdicts), c.verdicts);
        EXPECT_TRUE(verdicts->rows().back()->isLast());
        EXPECT_EQ(summaryLayout(), c.layout);
    }
    // Relies on "all three" being the last row: its second line is the one place where a filler is
    // shown.
    const auto filler = shown<QWidget>(QStringLiteral("filler"));
    ASSERT_EQ(filler.size(), 1);
    EXPECT_EQ(filler.front()->height(), 1);
}

TEST_F(MatchViewTest, AResultWithoutVerdictsShowsAnEmptyVerdictCard)
{
    // A key dropped on the certificate slot: the engine reads no certificate there, so no pair.
    view->certificateSlot()->takeText(QStringLiteral("privateKey"));
    // Two slots are now filled, so a match is sent. The request is the one object in its result,
    // and no pair has both sides.
    state->setRequest(matchInput("r.csr", "certificateRequest"));
    settle();
    ASSERT_TRUE(state->result().has_value());
    Card* verdicts = card("verdictCard");
    ASSERT_NE(verdicts, nullptr);
    // The verdict card appears with any result, even one without verdicts.
    EXPECT_TRUE(verdicts->rows().isEmpty());
    EXPECT_EQ(summaryLayout(), (QStringList { "Certificate Request|-" }));
    // With no false verdict to count, the status is the same as for matching pairs.
    EXPECT_EQ(state->statusText(), QStringLiteral("Everything matches"));
}

// A key with digest 0x22 against a request with 0x11 gives one false verdict, and the cards have
// to show each object's own digest.
TEST_F(MatchViewTest, SummaryCardsShowWhatTheEngineRead)
{
    state->setPrivateKey(matchInput("k.pem", "privateKey-other"));
    state->setRequest(matchInput("r.csr", "certificateRequest"));
    settle();
    Card* verdicts = card("verdictCard");
    ASSERT_NE(verdicts, nullptr);
    ASSERT_EQ(verdicts->rows().size(), 1);
    auto* verdict = qobject_cast<VerdictRow*>(verdicts->rows().front()->content());
    ASSERT_NE(verdict, nullptr);
    EXPECT_EQ(verdict->tone(), Tone::bad);

    // 32 groups of two digits joined by colons, the form in which the card shows the 32 digest
    // bytes.
    const QString spkiOther = QStringList(32, QStringLiteral("22")).join(':');
    const QString spki = QStringList(32, QStringLiteral("11")).join(':');
    QStringList rows;
    // Cards come in the order of the widget tree, so the key's card is expected before the
    // request's.
    for (KeyValueCard* c : shown<KeyValueCard>())
        rows << c->title().value_or("") + ": " + testing::cardRowTexts(*c).join(", ");
    EXPECT_EQ(rows,
        (QStringList {
            "Private Key: Key=EC prime256v1, Encrypted=No, SPKI SHA-256=" + spkiOther,
            "Certificate Request: Subject=CN=request.test, Public Key=EC prime256v1, Signature=Verifies, SPKI SHA-256="
                + spki,
        }));
    // Checks both directions: the digest rows are monospaced and the other rows are not.
    for (ValueRow* row : shown<ValueRow>())
        EXPECT_EQ(row->isMonospaced(), row->label() == QStringLiteral("SPKI SHA-256")) << row->label().toStdString();
}

// The problem card and the verdict card take turns: a failed run leaves no result to show, and the
// next run that succeeds removes the failure.
TEST_F(MatchViewTest, AFailureShowsInTheProblemCard)
{
    state->setCertificate(matchInput("c.pem", "certificate"));
    // Set directly, because sorting would refuse "broken" and the match would never be sent.
    state->setPrivateKey(matchInput("k.pem", "broken"));
    settle();
    Card* problem = card("problemCard");
    ASSERT_NE(problem, nullptr);
    EXPECT_EQ(problem->title(), QStringLiteral("Problem"));
    auto* failure = problem->findChild<FailureView*>();
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->messageText()->text(), QStringLiteral("The key is damaged."));
    EXPECT_EQ(card("verdictCard"), nullptr);

    state->setPrivateKey(matchInput("k.pem", "privateKey"));
    settle();
    EXPECT_EQ(card("problemCard"), nullptr);
    EXPECT_NE(card("verdictCard"), nullptr);
}

TEST_F(MatchViewTest, DropsOnASlotFillThatSlotWhateverTheyHold)
{
    // Several files on one empty slot: the first is read and placed, without a kind check.
    const QString key = writeFile("server.key", "privateKey");
    const QString other = writeFile("other.pem", "certificate");
    view->certificateSlot()->takeFiles({ QUrl::fromLocalFile(key), QUrl::fromLocalFile(other) });
    // Files are read outside the call, so the test has to process events until the slot is filled.
    ASSERT_TRUE(testing::processEventsUntil([&] { return state->certificate().has_value(); }));
    EXPECT_EQ(state->certificate()->name, QStringLiteral("server.key"));
    // The content is a private key, yet it stays in the slot it was dropped on.
    EXPECT_FALSE(state->privateKey().has_value());
    // A drop on a slot asks for no inspection, so the kind is not known until the match is
    // answered.
    EXPECT_EQ(engine->count<protocol::request::Inspect>(), 0u);

    // Text on an empty slot fills it as pasted text.
    view->requestSlot()->takeText(QStringLiteral("certificateRequest"));
    // Text needs no reading: the slot is filled as soon as takeText() returns.
    ASSERT_TRUE(state->request().has_value());
    EXPECT_EQ(state->request()->name, QStringLiteral("Pasted text"));
    EXPECT_EQ(state->request()->data, QByteArray("certificateRequest"));

    // A file that cannot be read leaves the slot empty.
    view->privateKeySlot()->takeFiles({ QUrl::fromLocalFile(files.filePath("missing.pem")) });
    settle();
    // That a slot stays empty cannot be waited for, so pending events get a turn and any open run
    // is allowed to end before the check.
    EXPECT_TRUE(testing::processEventsUntil([&] { return !state->isRunning(); }));
    EXPECT_FALSE(state->privateKey().has_value());
}

TEST_F(MatchViewTest, DropsOnTheViewAreSortedAndTextIsRefused)
{
    QMimeData text;
    text.setText(QStringLiteral("certificate"));
    QDragEnterEvent textEnter(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    // The event goes straight to the view, past the slots, which do accept text.
    QCoreApplication::sendEvent(view, &textEnter);
    EXPECT_FALSE(textEnter.isAccepted());

    // Declared before the events, which keep only a pointer to it, and so it outlives them.
    QMimeData dropped;
    dropped.setUrls({ QUrl::fromLocalFile(writeFile("server.key", "privateKey")),
        QUrl::fromLocalFile(writeFile("leaf.pem", "certificate")) });
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
    // A drop is preceded by an enter event in Qt, and the test keeps that order.
    QCoreApplication::sendEvent(view, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view, &drop);
    // Waits for the whole chain: both files read, both inspected, then the match. The key comes
    // first in the list, yet each file ends in the slot of its kind.
    ASSERT_TRUE(testing::processEventsUntil([&] { return state->result().has_value(); }));
    EXPECT_EQ(state->privateKey()->name, QStringLiteral("server.key"));
    EXPECT_EQ(state->certificate()->name, QStringLiteral("leaf.pem"));
}

TEST_F(MatchViewTest, OpenAsksForSeveralFiles)
{
    // Queued before the click, as the fake panel answers from this list. The entry is itself a
    // list of files, here with one in it.
    panels->chosenFiles.push_back({ QUrl::fromLocalFile(writeFile("r.csr", "certificateRequest")) });
    view->openButton()->click();
    ASSERT_TRUE(testing::processEventsUntil([&] { return state->request().has_value(); }));
    ASSERT_EQ(panels->calls.size(), 1u);
    EXPECT_TRUE(panels->calls.front().allowsMultiple);
}

// Walks the sheet through a wrong passphrase, the right one and Cancel. sheet() is null whenever
// no prompt is open.
TEST_F(MatchViewTest, ThePassphraseSheetUnlocksOrEmptiesTheKeySlot)
{
    state->assign({ matchInput("c.pem", "certificate"), matchInput("enc.key", "locked") });
    settle();
    PassphraseSheet* sheet = view->passphraseSheet().sheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_FALSE(sheet->prompt().isRetry);

    auto* field = sheet->findChild<QLineEdit*>();
    ASSERT_NE(field, nullptr);
    field->setText(QStringLiteral("wrong"));
    sheet->submit();
    settle();
    // Fetched again because the refused passphrase opened a new prompt; the pointer from before
    // the submit must not be used, and the same goes for its text field.
    sheet = view->passphraseSheet().sheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->prompt().isRetry);

    sheet->findChild<QLineEdit*>()->setText(QStringLiteral("secret"));
    sheet->submit();
    settle();
    EXPECT_EQ(view->passphraseSheet().sheet(), nullptr);
    EXPECT_EQ(state->statusText(), QStringLiteral("Everything matches"));
    EXPECT_TRUE(state->privateKey().has_value());

    // A new encrypted key, and Cancel: the key slot empties, the certificate stays.
    state->setPrivateKey(matchInput("enc2.key", "locked"));
    // The new key does not inherit "secret" from the old one, so its match is refused and the
    // sheet opens again.
    settle();
    sheet = view->passphraseSheet().sheet();
    ASSERT_NE(sheet, nullptr);
    // Rejecting the dialog is its Cancel: the state takes the key out of its slot and closes the
    // prompt.
    sheet->reject();
    settle();
    EXPECT_EQ(view->passphraseSheet().sheet(), nullptr);
    EXPECT_FALSE(state->privateKey().has_value());
    EXPECT_TRUE(state->certificate().has_value());
}

// The inputs are chosen to fill the view: a long file name, two false verdicts from the differing
// key and a true one between certificate and request.
TEST_F(MatchViewTest, ScreenshotsAtTheSmallestWindowSize)
{
    state->setCertificate(matchInput("leaf.example.org.pem", "certificate"));
    state->setPrivateKey(matchInput("a-rather-long-name-for-a-private-key-file.key", "privateKey-other"));
    state->setRequest(matchInput("Pasted text", "certificateRequest"));
    // The smallest size leaves the least width, so it is where content would first stick out.
    window->resize(window->minimumSize());
    settle();
    testing::saveScrolledPictures(*window, *view->scrollArea(), QStringLiteral("match"));
    // The second picture, and the width check after it, are of the empty view.
    view->clearButton()->click();
    settle();
    testing::saveArtefact(window->grab().toImage(), QStringLiteral("match-empty.png"));
    // Nothing of the view is wider than the window.
    EXPECT_LE(view->scrollArea()->widget()->width(), view->scrollArea()->viewport()->width());
}

// A filled slot shows its file's name in at most two lines at every window width: a long name keeps
// its start and its extension around an ellipsis, and every line it shows fits the slot.
TEST_F(MatchViewTest, SlotNamesTakeAtMostTwoLines)
{
    const QString longName = QStringLiteral("a-very-long-certificate-file-name-for-the-production-web-server.pem");
    const struct
    {
        QString name;
        // Holds for both widths below: the long names do not fit even in the wider window.
        bool shortened;
    } cases[] = {
        { QStringLiteral("leaf.pem"), false },
        { longName, true },
        { QStringLiteral("name with spaces that runs on and on past the width of one slot.crt"), true },
    };
    for (const int width : { 760, 1040 }) {
        window->resize(width, 600);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name.toStdString() + " at " + std::to_string(width));
            state->setCertificate(matchInput(c.name, "certificate"));
            // The name is broken to fit the label's width, which is final only once the layout has
            // handled the resize and the new text.
            settle();
            settle();
            QLabel* label = view->certificateSlot()->nameLabel();
            ASSERT_NE(label, nullptr);
            // The line breaks are part of the label's text, so splitting it gives the lines as
            // they are shown.
            const QStringList lines = label->text().split(u'\n');
            EXPECT_LE(lines.size(), 2);
            for (const QString& line : lines)
                EXPECT_LE(label->fontMetrics().horizontalAdvance(line), label->width()) << line.toStdString();
            // The label is given at least the height it asks for, so a second line is not cut off.
            EXPECT_LE(label->sizeHint().height(), label->height());
            // The tooltip carries the full name, whether or not the label had to shorten it.
            EXPECT_EQ(label->toolTip(), c.name);
            if (c.shortened) {
                EXPECT_TRUE(label->text().contains(u'\u2026'));
                // The last four characters are the extension with its dot, ".pem" or ".crt".
                EXPECT_TRUE(lines.back().endsWith(c.name.right(4)));
                // The first line has to be an unchanged start of the name, which itself contains
                // no ellipsis. Together with the limit of two lines this puts the ellipsis on the
                // second.
                EXPECT_TRUE(c.name.startsWith(lines.front()));
            } else {
                // Equal to the name, so a short name is neither shortened nor broken into lines.
                EXPECT_EQ(label->text(), c.name);
            }
        }
    }
}

} // namespace
} // namespace vantrel::app
