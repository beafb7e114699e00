// The Checksum view over its state: which parts show for each state, the comparison verdicts and
// highlighted digest, drops, progress with Stop, and pictures in both palettes.
#include "app/core/FakeFilePanels.h"
#include "app/core/FakeServices.h"
#include "app/tools/checksum/ChecksumTesting.h"
#include "app/ui/ViewTestSupport.h"
#include "core/WindowModel.h"
#include "tools/checksum/ChecksumState.h"
#include "tools/checksum/ui/ChecksumView.h"
#include "toolset/ToolList.h"
#include "views/DropZone.h"

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace vantrel::app {
namespace {

using certificates::DigestAlgorithm;
using certificates::HashFormat;

// Drives a ChecksumView with synthetic keys, clicks and drag events, then reads the outcome from
// the widgets and from the ChecksumState behind them. The fixture takes the state out of a window
// model and hands both to the view, so tests can act on one side and check the other. Digests
// arrive asynchronously, so they are read only after a wait, while comparisons and format changes
// are checked straight after the call. Input files live in a temporary directory, and a named pipe
// takes their place where a run must stay unfinished. The limit below costs a passing test
// nothing, since a wait ends as soon as its condition holds.
constexpr int checksumViewWaitMilliseconds = 30000;

// A window model over the application's tools (views included) and the Checksum view over its state.
class ChecksumViewTest : public ::testing::Test
{
protected:
    ChecksumViewTest()
    {
        // The fake panels must be in the services before the model is built from them, because the
        // Open button is later answered from panels->chosenFiles.
        services.panels = panels;
        model = std::make_unique<WindowModel>(services, std::nullopt, standardToolTable());
        model->setTool(ToolKind::checksum);
        state = model->stateAs<ChecksumState>(ToolKind::checksum);
        view = std::make_unique<ChecksumView>(*state, *model);
        // Set before show(): Qt then treats the view as visible and lays it out without putting a
        // window on the screen, which visibility checks, geometry and grab() rely on.
        view->setAttribute(Qt::WA_DontShowOnScreen);
        view->resize(560, 900);
        view->show();
    }

    // Creates or overwrites a file in the temporary directory. The local QFile closes on return,
    // which flushes the bytes, so the caller's URL names a complete file.
    QUrl write(const QString& name, const QByteArray& bytes)
    {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return QUrl::fromLocalFile(file.fileName());
    }

    // Needs both conditions: a stopped run is no longer working either, yet leaves nothing to
    // compare. The wait keeps the event loop turning so results can be delivered. It returns false
    // on timeout, so callers assert on it before they dereference digests().
    bool hashed()
    {
        return QTest::qWaitFor([this] { return !state->isWorking() && state->digests(); }, checksumViewWaitMilliseconds);
    }

    // Drops the data on the view's content, as a drag from another program would.
    void drop(const QMimeData& data)
    {
        // The enter event comes first because Qt offers a drop only to a widget that accepted the
        // drag. The assertions here return from this helper alone; the calling test carries on
        // after a failure.
        QWidget* target = view->widget();
        const QPoint at(10, 10);
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &enter);
        ASSERT_TRUE(enter.isAccepted());
        QDropEvent dropped(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &dropped);
        ASSERT_TRUE(dropped.isAccepted());
        QCoreApplication::processEvents();
    }

    // Gives an empty string when there is no card or no title label, so a missing card shows up as
    // a failed comparison and not as a null dereference.
    QString digestsTitle() const
    {
        auto* label = view->digestsCard() ? view->digestsCard()->findChild<QLabel*>("cardTitle") : nullptr;
        return label ? label->text() : QString();
    }

    // Nested layouts settle one level per round of posted layout requests.
    static void settleLayout()
    {
        // Six rounds is a fixed bound, one per nesting level; a layout nested deeper than that
        // would still be moving when it is measured.
        for (int round = 0; round < 6; ++round) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QCoreApplication::processEvents();
        }
    }

    // Asks whether the widget would be visible if the view were, so a hidden parent inside the
    // view counts as hidden too. A null widget counts as not shown, which covers cards that do not
    // exist yet.
    bool shown(const QWidget* widget) const { return widget && widget->isVisibleTo(view.get()); }

    // Members are destroyed in reverse order: the view goes before the model and state it was
    // built on, and the directory goes last, after everything that may read its files.
    QTemporaryDir dir;
    std::shared_ptr<testing::FakeFilePanels> panels = std::make_shared<testing::FakeFilePanels>();
    AppServices services = testing::fakeServices();
    std::unique_ptr<WindowModel> model;
    // Not owned here; it comes from the model and is used only while the model lives.
    ChecksumState* state = nullptr;
    std::unique_ptr<ChecksumView> view;
};

// Follows one typed letter from the empty view through hashing, three comparisons and a change of
// format, in that order, since each stage builds on the digests of the one before.
TEST_F(ChecksumViewTest, TypingHashesAndTheCardsFollowTheState)
{
    EXPECT_FALSE(view->clearButton()->isEnabled());
    EXPECT_EQ(view->openButton()->toolTip(), QStringLiteral("Open a file to hash (Ctrl+O)"));
    EXPECT_TRUE(shown(view->textEditor()));
    EXPECT_TRUE(shown(view->dropZone()));
    EXPECT_FALSE(shown(view->fileRow()));
    EXPECT_FALSE(shown(view->compareCard()));
    EXPECT_EQ(view->digestsCard(), nullptr);
    EXPECT_EQ(view->textEditor()->placeholderText(),
        QStringLiteral("Type or paste text to hash \u2014 hashed as UTF-8, without a trailing newline."));

    QTest::keyClicks(view->textEditor(), QStringLiteral("a"));
    EXPECT_EQ(state->text(), QStringLiteral("a"));
    EXPECT_TRUE(view->clearButton()->isEnabled());
    ASSERT_TRUE(hashed());

    // The pasted hash is empty: one row, no verdict.
    EXPECT_TRUE(shown(view->compareCard()));
    EXPECT_EQ(view->compareCard()->findChild<VerdictRow*>(), nullptr);
    // The count stays "bytes" for one byte.
    EXPECT_EQ(digestsTitle(), QStringLiteral("Digests of \u201CPasted text\u201D (1 bytes)"));
    // The expected text is rendered from the state's own digests, so this test checks how they are
    // presented and not the hash arithmetic.
    const QString md5 = QString::fromStdString(render(HashFormat::hex, (*state->digests())[DigestAlgorithm::md5]));
    EXPECT_EQ(testing::cardRowTexts(*view->digestsCard()).first(), QStringLiteral("MD5 (insecure)=") + md5);
    QStringList labels;
    for (const QString& row : testing::cardRowTexts(*view->digestsCard()))
        labels << row.section(QLatin1Char('='), 0, 0);
    EXPECT_EQ(labels,
        (QStringList { "MD5 (insecure)", "SHA-1 (insecure)", "SHA-256", "SHA-384", "SHA-512" }));
    EXPECT_TRUE(view->digestsCard()->rows().last()->isLast());

    struct Case
    {
        const char* name;
        QString expected;
        QString verdict;
        Tone tone;
    };
    // The upper-case MD5 shows that letter case does not matter. The 64 zeros have the length of a
    // SHA-256 in hex (32 bytes, two characters each), so they count as a well-formed hash that
    // matches nothing, unlike the second entry.
    const Case cases[] = {
        { "the MD5 digest", md5.toUpper(), QStringLiteral("Matches the MD5 of \u201CPasted text\u201D."),
            Tone::good },
        { "no hash", QStringLiteral("not a hash"),
            QStringLiteral("Not a hash (32 to 128 hex characters, or base64 of a digest)."), Tone::warning },
        { "another file's hash", QString(64, QLatin1Char('0')),
            QStringLiteral("Matches none of the digests: the file differs from the one the hash was made from."),
            Tone::bad },
    };
    // Remembered so that the check after the loop can show that editing the expected hash starts
    // no new run.
    const auto generation = state->generation();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view->expectedField()->clear();
        QTest::keyClicks(view->expectedField(), c.expected);
        EXPECT_EQ(state->expected(), c.expected);
        // Looked up again in each round, so the test does not depend on the same row widget
        // surviving a change of verdict.
        auto* verdict = view->compareCard()->findChild<VerdictRow*>(QStringLiteral("compareVerdict"));
        ASSERT_NE(verdict, nullptr);
        EXPECT_TRUE(shown(verdict));
        EXPECT_EQ(verdict->text(), c.verdict);
        EXPECT_EQ(verdict->tone(), c.tone);
        // Updating the card while the user types must not take the focus from the field. A widget
        // has focus only in an active window, so the check is waived where the platform never
        // activated this one.
        EXPECT_TRUE(view->expectedField()->hasFocus() || !view->isActiveWindow());
    }
    EXPECT_EQ(state->generation(), generation);

    // The matched digest's row is a good verdict labelled without the insecure mark.
    state->setExpected(md5);
    auto* first = qobject_cast<VerdictRow*>(view->digestsCard()->rows().first()->content());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->label(), QStringLiteral("MD5"));
    EXPECT_EQ(first->tone(), Tone::good);

    // Another format re-renders every digest without a new run.
    view->formatPicker()->setCurrentIndex(1);
    EXPECT_EQ(state->format(), HashFormat::colonHex);
    EXPECT_EQ(state->generation(), generation);
    const QString sha1 = QString::fromStdString(render(HashFormat::colonHex, (*state->digests())[DigestAlgorithm::sha1]));
    EXPECT_EQ(testing::cardRowTexts(*view->digestsCard())[1], QStringLiteral("SHA-1 (insecure)=") + sha1);
    EXPECT_EQ(view->formatPicker()->currentText(), QStringLiteral("Colon-separated"));
}

// Replaces the input three times in one view: a file by drop, then text by drop, then a file
// through the panel. Each step must leave nothing of the previous source showing.
TEST_F(ChecksumViewTest, DropsTakeTheFirstFileAndTextReplacesAFile)
{
    const QUrl big = write(QStringLiteral("big.bin"), testing::checksumPattern(1048576));
    QMimeData files;
    // Only the first URL should be taken; the other two have different names and sizes, so picking
    // one would show in the title.
    files.setUrls({ big, write(QStringLiteral("two.bin"), "2"), write(QStringLiteral("three.bin"), "3") });
    drop(files);
    EXPECT_EQ(state->file(), big);
    ASSERT_TRUE(hashed());
    EXPECT_TRUE(shown(view->fileRow()));
    EXPECT_FALSE(shown(view->textEditor()));
    EXPECT_EQ(view->fileRow()->findChild<QLabel*>(QStringLiteral("fileName"))->text(), QStringLiteral("big.bin"));
    EXPECT_EQ(digestsTitle(), QStringLiteral("Digests of \u201Cbig.bin\u201D (1048576 bytes)"));

    QMimeData text;
    // The trailing newline must survive the drop: seven letters and the newline make the 8 bytes
    // expected in the title below.
    text.setText(QStringLiteral("dropped\n"));
    drop(text);
    EXPECT_FALSE(state->file());
    EXPECT_FALSE(shown(view->fileRow()));
    EXPECT_TRUE(shown(view->textEditor()));
    EXPECT_EQ(view->textEditor()->toPlainText(), QStringLiteral("dropped\n"));
    ASSERT_TRUE(hashed());
    EXPECT_EQ(digestsTitle(), QStringLiteral("Digests of \u201CPasted text\u201D (8 bytes)"));

    // Open… hands the chosen file over the same way.
    const QUrl empty = write(QStringLiteral("empty.bin"), {});
    // Queued before the click, because the fake panel answers from this list.
    panels->chosenFiles.push_back({ empty });
    view->openButton()->click();
    // Waits for the file as well as the digests, since hashed() alone could be satisfied by the
    // dropped text's digests. An empty file still gets digests, with a count of 0 bytes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return state->file() == empty && state->digests(); }, checksumViewWaitMilliseconds));
    EXPECT_EQ(digestsTitle(), QStringLiteral("Digests of \u201Cempty.bin\u201D (0 bytes)"));
}

TEST_F(ChecksumViewTest, OpenAndClearSitAtTheTopRight)
{
    settleLayout();
    // Both rectangles are mapped into the view's coordinates, because the buttons' own positions
    // are relative to their parents and could not be compared.
    const QRect open(view->openButton()->mapTo(view.get(), QPoint(0, 0)), view->openButton()->size());
    const QRect clear(view->clearButton()->mapTo(view.get(), QPoint(0, 0)), view->clearButton()->size());
    EXPECT_LT(open.right(), clear.left());
    // Against the trailing edge, with the column's margin, above everything else.
    EXPECT_GE(clear.right(), view->viewport()->width() - 40) << clear.right() << " of " << view->viewport()->width();
    EXPECT_GT(open.left(), view->viewport()->width() / 2);
    EXPECT_LT(clear.bottom(), view->textEditor()->mapTo(view.get(), QPoint(0, 0)).y());
}

TEST_F(ChecksumViewTest, AChecksumFilePastedIntoTheCompareFieldMatchesTheFilesLine)
{
    state->openFile(write(QStringLiteral("abc.iso"), "abc"));
    ASSERT_TRUE(hashed());
    const QString hex = QString::fromStdString(render(HashFormat::hex, (*state->digests())[DigestAlgorithm::sha256]));
    QGuiApplication::clipboard()->setText(
        QString(64, QLatin1Char('e')) + QStringLiteral("  other.iso\n") + hex + QStringLiteral(" *abc.iso\n"));
    view->expectedField()->setFocus();
    view->expectedField()->paste();
    EXPECT_EQ(state->statusLine(), QStringLiteral("Matches SHA-256, line 2 (abc.iso)"));
    auto* verdict = view->compareCard()->findChild<VerdictRow*>(QStringLiteral("compareVerdict"));
    ASSERT_NE(verdict, nullptr);
    EXPECT_EQ(verdict->text(), QStringLiteral("Matches the SHA-256 of \u201Cabc.iso\u201D, line 2 (abc.iso)."));
    EXPECT_EQ(verdict->tone(), Tone::good);
}

TEST_F(ChecksumViewTest, ProgressStopRemoveAndProblems)
{
    // Set before any input exists, so that the checks after Remove can show that the expected hash
    // and the format outlive the file.
    state->setExpected(QStringLiteral("sha256:abc"));
    state->setFormat(HashFormat::base64);
    // Nothing is written to the pipe, so the run cannot finish and the progress row stays up for
    // as long as the checks need it.
    testing::ChecksumBlockingFile pipe(dir.filePath(QStringLiteral("slow.fifo")));
    state->openFile(pipe.url());
    EXPECT_TRUE(shown(view->progressRow()));
    EXPECT_TRUE(shown(view->stopButton()));
    EXPECT_TRUE(shown(view->fileRow()));
    EXPECT_FALSE(shown(view->compareCard()));
    // A pipe has no size: the bar is busy rather than at some percentage.
    EXPECT_EQ(view->progressBar()->maximum(), 0);
    view->stopButton()->click();
    EXPECT_FALSE(state->isWorking());
    EXPECT_FALSE(shown(view->progressRow()));
    EXPECT_TRUE(shown(view->fileRow()));
    // Stop has already changed the state and the view, but the reader may still be waiting on the
    // pipe; closing the writing end lets it finish.
    pipe.release();

    view->removeButton()->click();
    EXPECT_FALSE(state->hasInput());
    EXPECT_FALSE(view->clearButton()->isEnabled());
    EXPECT_TRUE(shown(view->textEditor()));
    EXPECT_EQ(view->expectedField()->text(), QStringLiteral("sha256:abc"));
    EXPECT_EQ(view->formatPicker()->currentText(), QStringLiteral("Base64"));

    // This name was never written, so the run ends in a problem and not in digests, which is why
    // hashed() cannot be used here.
    state->openFile(QUrl::fromLocalFile(dir.filePath(QStringLiteral("gone.bin"))));
    ASSERT_TRUE(QTest::qWaitFor([&] { return state->problem().has_value(); }, checksumViewWaitMilliseconds));
    ASSERT_NE(view->problemCard(), nullptr);
    EXPECT_TRUE(shown(view->problemCard()));
    // The row has no label, so its text begins with the equals sign that joins label and value.
    EXPECT_EQ(testing::cardRowTexts(*view->problemCard()),
        QStringList { QStringLiteral("=\u201Cgone.bin\u201D could not be read: No such file or directory") });
    EXPECT_EQ(view->problemCard()->tone(), Tone::bad);
    view->clearButton()->click();
    EXPECT_EQ(view->problemCard(), nullptr);
}

// Saves four pictures per palette (empty, hashing, small and match). Apart from the scroll bar
// check, the images themselves are not compared with anything.
TEST_F(ChecksumViewTest, PicturesInBothPalettes)
{
    const QUrl file = write(QStringLiteral("debian-12.iso"), testing::checksumPattern(4096));
    for (const QPalette& palette : { lightPalette(), darkPalette() }) {
        const QString suffix = isDarkPalette(palette) ? QStringLiteral("dark") : QStringLiteral("light");
        testing::ScopedPalette applied(palette);
        state->clear();
        settleLayout();
        testing::saveArtefact(view->grab().toImage(), QStringLiteral("checksum-empty-%1.png").arg(suffix));

        // The palette is part of the name because mkfifo fails on a path that already exists, and
        // both rounds share one directory.
        testing::ChecksumBlockingFile pipe(dir.filePath(QStringLiteral("progress-%1.fifo").arg(suffix)));
        state->openFile(pipe.url());
        settleLayout();
        testing::saveArtefact(view->grab().toImage(), QStringLiteral("checksum-hashing-%1.png").arg(suffix));
        pipe.release();

        state->openFile(file);
        ASSERT_TRUE(hashed());
        state->setExpected(
            QString::fromStdString(render(HashFormat::hex, (*state->digests())[DigestAlgorithm::sha256])));
        // The smallest window leaves the view about this much room beside the sidebar.
        view->resize(540, 400);
        settleLayout();
        testing::saveArtefact(view->grab().toImage(), QStringLiteral("checksum-small-%1.png").arg(suffix));
        // At the small size the content must fit the width, so that only vertical scrolling is
        // needed.
        EXPECT_EQ(view->horizontalScrollBar()->maximum(), 0);
        view->resize(560, 900);
        settleLayout();
        testing::saveArtefact(view->grab().toImage(), QStringLiteral("checksum-match-%1.png").arg(suffix));
        // Emptied so that the second palette's first pictures do not start with this round's hash.
        state->setExpected(QString());
    }
}

} // namespace
} // namespace vantrel::app
