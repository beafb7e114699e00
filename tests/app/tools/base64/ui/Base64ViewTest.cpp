// The Base64 view in a window: what it shows for each state, its buttons, drops, and its pictures
// in both palettes at the smallest window size.
#include "app/core/FakeFilePanels.h"
#include "app/tools/base64/Base64Testing.h"
#include "app/ui/Fixtures.h"
#include "app/ui/ViewTestSupport.h"
#include "look/Appearance.h"
#include "tools/base64/Base64Tool.h"
#include "tools/base64/ui/Base64View.h"
#include "toolset/ToolViews.h"
#include "views/DropZone.h"
#include "windows/WindowRoot.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDropEvent>
#include <QLabel>
#include <QImage>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>

#include <cstdlib>
#include <QToolButton>
#include <cmath>
#include <functional>

namespace vantrel::app {
namespace {

using Mode = Base64State::Mode;
using Wrap = Base64State::Wrap;

// The Inspect tool as the Base64 view hands it bytes: it writes down what it received.
class Base64InspectRecorder final : public ToolState
{
public:
    FileInput fileInput() const override { return FileInput::firstFile; }
    // Inputs are added to the earlier ones instead of replacing them, so a second handover would
    // show in the count.
    void receiveInputs(QList<SlotInput> inputs) override { received += inputs; }
    QList<SlotInput> received;
};

// The Base64 row gets its real view, while the Inspect row has a state and no view. That is enough
// to show where the bytes go without building the other tool's window part.
ToolTable base64Tools()
{
    ToolRow base64 = base64ToolRow();
    base64.makeView = viewFor<Base64State, Base64View>();
    ToolRow inspect;
    inspect.tool = ToolKind::inspect;
    inspect.makeState = [](const AppServices&) { return std::make_unique<Base64InspectRecorder>(); };
    return ToolTable({ base64, inspect });
}

// The colour a button is painted with, a little inside its leading edge, clear of its title.
QColor base64Middle(QWidget& button)
{
    // The button is rendered into an image, so what is measured is the painted colour with style
    // and checked state applied, not a palette entry.
    const QImage image = button.grab().toImage();
    return image.pixelColor(6, image.height() / 2);
}

class Base64ViewWindow : public testing::WindowTest
{
protected:
    void SetUp() override
    {
        // The fake panels are put in place before the window is opened with these services. The
        // view is looked up once the tool is chosen, and if it is missing, the fatal failure keeps
        // the test body from running with a null pointer.
        AppServices appServices = testing::services();
        appServices.panels = panels;
        openWindow(base64Tools(), appServices);
        model->setTool(ToolKind::base64);
        view = window->findChild<Base64View*>();
        ASSERT_NE(view, nullptr);
    }

    Base64State& state() { return *model->stateAs<Base64State>(ToolKind::base64); }

    // The result is null when no such part exists, which the tests use to show that a control is
    // gone. Cards change with the state, so parts should be looked up again after a change instead
    // of being kept.
    template <class W = QWidget> W* part(const char* name) const
    {
        return view->findChild<W*>(QString::fromLatin1(name));
    }
    QString cardTitle(const char* name) const
    {
        // A missing card and a card without a title both give an empty string, so a comparison
        // fails cleanly instead of crashing.
        auto* card = part<Card>(name);
        return card && card->title() ? *card->title() : QString();
    }
    QStringList resultCards() const
    {
        QStringList names;
        // Direct children alone are listed, so a card nested in another would not count. The names
        // come in child order, and the tests compare that order as well as the set.
        for (auto* card : part<QWidget>("base64Result")->findChildren<Card*>(Qt::FindDirectChildrenOnly))
            names << card->objectName();
        return names;
    }
    // Runs the posted events until the column has the height its cards ask for.
    void settle()
    {
        // The first pass lets the view react to the state. The height is then compared with what
        // the column needs at the viewport's present width, since wrapped text grows taller as it
        // gets narrower. A hidden column counts as settled, because it would otherwise hold up the
        // wait until it fails.
        QCoreApplication::processEvents();
        QWidget* column = view->scrollArea()->widget();
        const auto laidOut = [&] {
            return !column->isVisible()
                || column->height() >= column->heightForWidth(view->scrollArea()->viewport()->width());
        };
        EXPECT_TRUE(testing::processEventsUntil(laidOut, 30000));
    }

    // Drops the data on the view's scroll area, outside the editor, as a drag would.
    void dropOnScrollArea(QMimeData& data)
    {
        // Drag events go to a scroll area's viewport, not to the area itself. The point is centred
        // and five pixels above the bottom edge.
        QWidget* target = view->scrollArea()->viewport();
        const QPointF where(target->width() / 2.0, target->height() - 5.0);
        QDragEnterEvent enter(where.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &enter);
        // A drop follows an accepted enter, as in a real drag, so the helper gives up if the enter
        // is refused. Its assertions leave this helper alone; the calling test goes on.
        ASSERT_TRUE(enter.isAccepted());
        QDropEvent drop(where, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &drop);
        ASSERT_TRUE(drop.isAccepted());
    }

    std::shared_ptr<testing::FakeFilePanels> panels = std::make_shared<testing::FakeFilePanels>();
    Base64View* view = nullptr;
};

TEST_F(Base64ViewWindow, TypingChoosesTheDirectionAndTheCards)
{
    EXPECT_FALSE(view->clearButton()->isEnabled());
    EXPECT_EQ(view->openButton()->toolTip(), QStringLiteral("Open a file to encode or decode (Ctrl+O)"));
    // This pointer is used for the whole test, so it also depends on the editor surviving each
    // change of cards. A rebuilt editor would lose the caret and the focus while someone types.
    auto* editor = part<QPlainTextEdit>("inputEditor");
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->placeholderText(),
        QStringLiteral("Type or paste text here \u2014 plain text to encode, or base64 to decode."));
    EXPECT_EQ(resultCards(), QStringList());

    editor->setFocus();
    // One byte encodes to four characters, two of them padding, which is the count in the card's
    // title.
    QTest::keyClicks(editor, QStringLiteral("h"));
    settle();
    EXPECT_TRUE(view->clearButton()->isEnabled());
    EXPECT_EQ(resultCards(), QStringList { QStringLiteral("base64Card") });
    EXPECT_EQ(cardTitle("base64Card"), QStringLiteral("Base64 (4 characters)"));
    EXPECT_TRUE(part<QCheckBox>("urlSafeToggle")->isVisibleTo(view));
    EXPECT_TRUE(part<QWidget>("lineLengthRow")->isEnabled());

    QTest::keyClicks(editor, QStringLiteral("ello"));
    // With everything selected, the first key replaces the old text. The keys arrive one by one,
    // so the state sees each prefix: the first seven characters are still encoded, and the final
    // "=" completes the eight that choose decoding.
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("aGVsbG8="));
    settle();
    EXPECT_EQ(state().text(), QStringLiteral("aGVsbG8="));
    EXPECT_TRUE(part<QAbstractButton>("decodeButton")->isChecked());
    EXPECT_FALSE(part<QAbstractButton>("encodeButton")->isChecked());
    // The two encoding options go in different ways when decoding: the line length stays visible
    // but disabled, while the URL-safe box is absent from the view.
    EXPECT_FALSE(part<QWidget>("lineLengthRow")->isEnabled());
    EXPECT_EQ(part<QCheckBox>("urlSafeToggle"), nullptr);
    EXPECT_EQ(resultCards(), (QStringList { QStringLiteral("decodedTextCard"), QStringLiteral("saveCard") }));
    EXPECT_EQ(cardTitle("decodedTextCard"), QStringLiteral("Decoded text (5 bytes)"));
    EXPECT_EQ(part<QPlainTextEdit>("inputEditor"), editor) << "the editor stays while the cards change";
    EXPECT_EQ(model->statusText(), QStringLiteral("Decoded: 5 bytes"));

    // Overriding the direction swaps the cards at once.
    part<QAbstractButton>("encodeButton")->click();
    settle();
    EXPECT_EQ(state().mode(), Mode::encode);
    EXPECT_EQ(resultCards(), QStringList { QStringLiteral("base64Card") });
    part<QCheckBox>("urlSafeToggle")->click();
    EXPECT_TRUE(state().urlSafe());
    auto* wrap = part<QComboBox>("wrapPicker");
    EXPECT_EQ(wrap->count(), 3);
    EXPECT_EQ(wrap->itemText(2), QStringLiteral("76 (MIME)"));

    // Text that does not decode, forced to decode.
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("abcde"));
    part<QAbstractButton>("decodeButton")->click();
    settle();
    EXPECT_EQ(resultCards(), QStringList { QStringLiteral("problemCard") });
    auto* problem = part<Card>("problemCard")->findChild<VerdictRow*>();
    ASSERT_NE(problem, nullptr);
    EXPECT_EQ(problem->tone(), Tone::bad);
    EXPECT_TRUE(problem->text().startsWith(QStringLiteral("The input is not base64")));
}

TEST_F(Base64ViewWindow, ACertificateIsRecognisedAndHandedToInspect)
{
    const QByteArray der = testing::base64DERCertificate();
    ASSERT_FALSE(der.isEmpty());
    // The certificate goes straight into the state, which is quicker than typing it and still
    // passes through the view's reaction to changes.
    state().setText(QString::fromLatin1(der.toBase64(QByteArray::Base64Encoding)));
    settle();
    // Bytes that are not text get the card with the hexadecimal preview, and a recognised format
    // adds a card between it and the save card.
    EXPECT_EQ(resultCards(),
        (QStringList { QStringLiteral("decodedBytesCard"), QStringLiteral("recognisedCard"),
            QStringLiteral("saveCard") }));
    EXPECT_EQ(cardTitle("decodedBytesCard"), QStringLiteral("Decoded bytes (%1 bytes)").arg(der.size()));
    EXPECT_EQ(part<SelectableText>("hexPreview")->text(), hexPreview(der));
    // A certificate is a DER sequence, tag 30, and 82 says that its length follows in two bytes,
    // as it does for sizes from 256 to 65535 bytes.
    EXPECT_TRUE(hexPreview(der).startsWith(QStringLiteral("30 82 ")));
    auto* verdict = part<Card>("recognisedCard")->findChild<VerdictRow*>();
    ASSERT_NE(verdict, nullptr);
    EXPECT_EQ(verdict->text(), QStringLiteral("The decoded bytes are a DER file the app can read."));
    EXPECT_EQ(verdict->tone(), Tone::good);

    // The click both switches the tool and hands over the input, with no events to wait for in
    // between.
    part<QPushButton>("openInInspectButton")->click();
    EXPECT_EQ(model->tool(), ToolKind::inspect);
    // The cast is unchecked and holds because the tool table above makes this very type for
    // Inspect.
    auto& inspect = static_cast<Base64InspectRecorder&>(model->state(ToolKind::inspect));
    ASSERT_EQ(inspect.received.size(), 1);
    EXPECT_EQ(inspect.received[0].name, QStringLiteral("Pasted text"));
    // The whole value is handed over, not the shortened preview. Its name is the one used for
    // pasted input, as there is no file.
    EXPECT_EQ(inspect.received[0].data, der);
}

TEST_F(Base64ViewWindow, LongOutputIsCutOnScreenButCopiedWhole)
{
    QString text;
    // The loop overshoots by part of a line and the text is then cut to exactly 70000. It is
    // ASCII, so characters and bytes agree, and numbered lines make a cut at the wrong place
    // visible.
    for (int i = 0; text.size() < 70000; ++i)
        text += QStringLiteral("line %1 of the decoded text\n").arg(i);
    text.truncate(70000);
    state().setText(QString::fromLatin1(text.toUtf8().toBase64()));
    settle();
    ASSERT_EQ(cardTitle("decodedTextCard"), QStringLiteral("Decoded text (70000 bytes)"));
    auto* output = part<Card>("decodedTextCard")->findChild<QPlainTextEdit*>("outputText");
    ASSERT_NE(output, nullptr);
    const QString shown = output->toPlainText();
    // The screen shows the first 65536 characters, then a line break and an ellipsis, which are
    // the two extra characters counted again below.
    EXPECT_EQ(shown, text.left(65536) + QStringLiteral("\n\u2026"));
    EXPECT_LE(output->height(), 360);

    EXPECT_EQ(actionTitles(*output), QStringList { QStringLiteral("Copy Text") });
    EXPECT_EQ(testing::copiedBy(testing::actionTitled(*output, QStringLiteral("Copy Text"))), text);
    // The menu action has just put the same text on the clipboard. Overwriting it makes sure the
    // button itself does the copying.
    QApplication::clipboard()->setText(QStringLiteral("stale"));
    part<Card>("decodedTextCard")->findChild<QPushButton*>("copyButton")->click();
    EXPECT_EQ(QApplication::clipboard()->text(), text);

    // Encoding keeps the same rule for the base64 text.
    state().setMode(Mode::encode);
    settle();
    auto* encoded = part<Card>("base64Card")->findChild<QPlainTextEdit*>("outputText");
    EXPECT_EQ(encoded->toPlainText().size(), 65536 + 2);
    EXPECT_EQ(testing::copiedBy(testing::actionTitled(*encoded, QStringLiteral("Copy Base64"))), *state().encoded());
}

TEST(Base64Preview, HexPreviewStopsAfter256Bytes)
{
    struct Case
    {
        const char* name;
        qsizetype size;
        bool ellipsis;
    };
    const Case cases[] = { { "short", 3, false }, { "exactly 256", 256, false }, { "300", 300, true } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first byte is below 16 to show that its leading zero is written, and the others hold
        // letters to show the lower case.
        QByteArray bytes(c.size, '\xAB');
        bytes[0] = '\x0F';
        const QString preview = hexPreview(bytes);
        EXPECT_TRUE(preview.startsWith(QStringLiteral("0f ab"))) << "lower case, one space apart";
        EXPECT_EQ(preview.endsWith(QStringLiteral(" \u2026")), c.ellipsis);
        // The first byte is not "ab", so the count is one less than the bytes shown: 2 for three
        // bytes, and 255 for both 256 and 300.
        EXPECT_EQ(preview.count(QStringLiteral("ab")), std::min<qsizetype>(c.size, 256) - 1);
    }
    // Text of exactly the limit is returned unchanged, with no line break or ellipsis; the cut
    // begins with the next character.
    EXPECT_EQ(shownOutputText(QString(65536, QLatin1Char('x'))), QString(65536, QLatin1Char('x')));
}

TEST_F(Base64ViewWindow, DropsOpenTheFirstFileAndTextReplacesIt)
{
    QTemporaryDir dir;
    const QString first = dir.filePath(QStringLiteral("one.bin"));
    const QString second = dir.filePath(QStringLiteral("two.bin"));
    for (const QString& path : { first, second }) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The two files differ in length, so the size and the card's title tell which one was
        // opened. The file object closes at the end of each pass, which writes the data out before
        // the drop reads it.
        file.write(path == first ? QByteArray("A") : QByteArray("BB"));
    }
    state().setWrap(Wrap::pem);
    state().setUrlSafe(true);

    QMimeData files;
    files.setUrls({ QUrl::fromLocalFile(first), QUrl::fromLocalFile(second) });
    dropOnScrollArea(files);
    ASSERT_TRUE(testing::processEventsUntil([&] { return part<QWidget>("fileRow") != nullptr; }, 10000));
    EXPECT_EQ(part<QLabel>("fileName")->text(), QStringLiteral("one.bin"));
    EXPECT_EQ(part<QLabel>("fileSize")->text(), QStringLiteral("1 bytes"));
    EXPECT_EQ(part<QPlainTextEdit>("inputEditor"), nullptr);
    // One byte gives two characters once the padding is dropped. The count also shows that options
    // set before the drop apply to the dropped file.
    EXPECT_EQ(cardTitle("base64Card"), QStringLiteral("Base64 (2 characters)")) << "URL-safe, no padding";

    QMimeData text;
    text.setText(QStringLiteral("dropped words"));
    dropOnScrollArea(text);
    // The row vanishing is the sign that the text has taken over. The editor was gone while the
    // file was shown, so it is looked up anew afterwards.
    ASSERT_TRUE(testing::processEventsUntil([&] { return part<QWidget>("fileRow") == nullptr; }, 10000));
    auto* editor = part<QPlainTextEdit>("inputEditor");
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("dropped words"));
    EXPECT_EQ(state().file(), std::nullopt);
}

TEST_F(Base64ViewWindow, FilesDroppedOnTheEditorAreOpenedNotTyped)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("key.b64"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("AAECAwQFBgcICQ==\n");
    // Closing the file writes its content to disk, so that the tool does not read it empty or in
    // part.
    file.close();

    auto* editor = part<QPlainTextEdit>("inputEditor");
    QMimeData data;
    data.setUrls({ QUrl::fromLocalFile(path) });
    const QPoint where(10, 10);
    QDragEnterEvent enter(where, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // The events go to the editor's own viewport. A plain text editor would by default accept the
    // addresses and insert them as text, so the view has to take such a drop before the editor
    // does.
    QCoreApplication::sendEvent(editor->viewport(), &enter);
    QDropEvent drop(QPointF(where), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(editor->viewport(), &drop);
    ASSERT_TRUE(testing::processEventsUntil([&] { return state().file().has_value(); }, 10000));
    EXPECT_EQ(state().text(), QString()) << "no address was typed into the editor";
    // Sixteen characters with two of padding give ten bytes, and the line break at the end of the
    // file is ignored. The first byte is zero, so they appear as bytes and not as text.
    EXPECT_EQ(state().decoded(), QByteArray::fromHex("00010203040506070809"));
    settle();
    EXPECT_EQ(cardTitle("decodedBytesCard"), QStringLiteral("Decoded bytes (10 bytes)"));

    // Save… saves the decoded bytes under the file's name.
    part<QPushButton>("saveButton")->click();
    ASSERT_TRUE(testing::processEventsUntil([&] { return !panels->calls.empty(); }, 10000));
    // The assertion stops the test before the recorded files are read if another panel was called.
    ASSERT_EQ(panels->calls[0].operation, "saveFile");
    EXPECT_EQ(panels->calls[0].files.at(0).suggestedName, QStringLiteral("key-decoded.bin"));
    EXPECT_EQ(panels->calls[0].files.at(0).data, QByteArray::fromHex("00010203040506070809"));
}

TEST_F(Base64ViewWindow, RemoveAndClearKeepTheDirectionAndOptions)
{
    state().setWrap(Wrap::mime);
    state().setUrlSafe(true);
    state().open(SlotInput { QUuid::createUuid(), QStringLiteral("a.b64"), "aGVsbG8gdGhlcmU=" });
    settle();
    ASSERT_EQ(state().mode(), Mode::decode);
    // The row gives the size of the file as it was opened, 16 characters of base64, not that of
    // the text it decodes to.
    EXPECT_EQ(part<QLabel>("fileSize")->text(), QStringLiteral("16 bytes"));
    EXPECT_EQ(model->saveTitle(), QStringLiteral("Save Decoded Bytes\u2026"));

    part<QPushButton>("removeButton")->click();
    settle();
    EXPECT_NE(part<QPlainTextEdit>("inputEditor"), nullptr);
    EXPECT_EQ(resultCards(), QStringList());
    EXPECT_FALSE(view->clearButton()->isEnabled());
    // The direction remains although nothing is left to decode, and the button has to show that.
    EXPECT_TRUE(part<QAbstractButton>("decodeButton")->isChecked());
    EXPECT_EQ(state().wrap(), Wrap::mime);

    state().setMode(Mode::encode);
    // These nine letters are all in the base64 alphabet and long enough, but one is left over
    // after two groups of four. The text therefore keeps the encoding direction and its controls.
    state().setText(QStringLiteral("something"));
    settle();
    view->clearButton()->click();
    settle();
    EXPECT_EQ(part<QPlainTextEdit>("inputEditor")->toPlainText(), QString());
    EXPECT_EQ(resultCards(), QStringList());
    // The controls are checked as well as the state, because the view could lose the options while
    // the state keeps them.
    EXPECT_EQ(part<QComboBox>("wrapPicker")->currentText(), QStringLiteral("76 (MIME)"));
    EXPECT_TRUE(part<QCheckBox>("urlSafeToggle")->isChecked());
}

TEST_F(Base64ViewWindow, EveryTabStopShowsItsFocus)
{
    state().setText(QStringLiteral("hello"));
    QCoreApplication::processEvents();
    // Tab from the editor round the view: each stop is a control that draws its focus (a button's
    // ring, a field's caret), never a bare page or panel.
    QWidget* first = part("inputEditor");
    ASSERT_NE(first, nullptr);
    QStringList stops;
    QWidget* at = first;
    // The focus chain is a ring through the whole window, so the walk ends on returning to the
    // editor. The limit of 40 steps keeps it finite should the editor drop out of the ring.
    for (int step = 0; step < 40; ++step) {
        at = at->nextInFocusChain();
        if (at == first)
            break;
        // Parts outside the view, hidden or disabled ones, and those that take no focus by Tab are
        // passed over, since the keyboard cannot stop on them here.
        if (!view->isAncestorOf(at) || !at->isVisibleTo(view) || !at->isEnabled() || !(at->focusPolicy() & Qt::TabFocus))
            continue;
        const bool drawsFocus = qobject_cast<QAbstractButton*>(at) || qobject_cast<QComboBox*>(at)
            || qobject_cast<QPlainTextEdit*>(at) || qobject_cast<QLineEdit*>(at);
        EXPECT_TRUE(drawsFocus) << at->metaObject()->className() << " " << at->objectName().toStdString();
        stops << at->objectName();
    }
    // Without a single stop the loop would have checked nothing, so an empty list counts as a
    // failure.
    EXPECT_FALSE(stops.isEmpty());
}

TEST_F(Base64ViewWindow, PicturesAtTheSmallestSizeInBothPalettes)
{
    // The larger of the hint and the set minimum is taken in each dimension, so the window is not
    // asked to go below either.
    window->resize(window->minimumSizeHint().expandedTo(window->minimumSize()));
    // The certificate is made once and shared by the shots, which capture it by reference and run
    // while it is still in scope.
    const QString certificate = QString::fromLatin1(testing::base64DERCertificate().toBase64());
    struct Shot
    {
        const char* name;
        std::function<void(Base64State&)> show;
        // An opened file takes the editor's place, so the editor's height can be checked just for
        // the shots that use text.
        bool hasEditor;
    };
    const Shot shots[] = {
        { "decode", [&](Base64State& s) { s.setText(certificate); }, true },
        { "encode",
            [&](Base64State& s) {
                s.setText(certificate);
                // This has to follow the text, which would otherwise choose decoding for the
                // certificate and undo the setting.
                s.setMode(Mode::encode);
            },
            true },
        { "file-problem",
            [](Base64State& s) {
                s.open(SlotInput { QUuid::createUuid(), QStringLiteral("photo.jpg"), QByteArray::fromHex("ffd8ffe0") });
                s.setMode(Mode::decode);
            },
            false },
    };
    for (bool dark : { false, true }) {
        // The palette holds for one pass of the loop, and the same window is repainted in it, so
        // the pictures also cover a change of palette while the view is open.
        testing::ScopedPalette applied(dark ? darkPalette() : lightPalette());
        for (const Shot& shot : shots) {
            SCOPED_TRACE(shot.name);
            // The last shot leaves a file behind, and text is ignored while a file is set, so the
            // dark round would show the wrong input without this.
            state().clear();
            shot.show(state());
            settle();
            ASSERT_EQ(window->root()->toolView(), view);
            EXPECT_GE(view->scrollArea()->viewport()->width(), 400) << "the column keeps room at the smallest size";
            const QString name = QStringLiteral("base64-%1-%2").arg(QLatin1String(shot.name),
                dark ? QStringLiteral("dark") : QStringLiteral("light"));
            // The pictures are stored for people to look at and are not compared with earlier
            // ones. The second one holds the whole column, including what is scrolled out of the
            // window.
            testing::saveArtefact(window->grab().toImage(), name + QStringLiteral(".png"));
            testing::saveArtefact(view->scrollArea()->widget()->grab().toImage(), name + QStringLiteral("-column.png"));
            if (shot.hasEditor) {
                EXPECT_GE(part<QPlainTextEdit>("inputEditor")->height(), 90) << "the grab squeezed nothing";
            }
            // The chosen direction stands out from the other one in either palette.
            const bool decoding = state().mode() == Mode::decode;
            // Which button is the chosen one is read from the state, so the same check serves
            // shots in both directions.
            const QColor chosen = base64Middle(*part<QPushButton>(decoding ? "decodeButton" : "encodeButton"));
            const QColor other = base64Middle(*part<QPushButton>(decoding ? "encodeButton" : "decodeButton"));
            // Lightness and hue are added because either may carry the difference. Qt gives grey a
            // hue of -1, so a coloured button beside a grey one can pass with little difference in
            // lightness, while two greys have to differ in lightness by more than 40.
            EXPECT_GT(std::abs(chosen.lightness() - other.lightness()) + std::abs(chosen.hue() - other.hue()), 40)
                << chosen.name().toStdString() << " beside " << other.name().toStdString();
        }
    }
}

} // namespace
} // namespace vantrel::app
