/*
 * Checks what a drop zone takes and what it hands on, first by calling DropZone::accept on bare
 * MIME data, then by sending drag events to zones that are really on screen. A drop gives its yes
 * or no at once, while the files or text follow in a queued call, so the tests read the answer
 * first and then run the event loop before they look at what arrived. That gap is also used on
 * purpose: the zone or the state behind it is destroyed in between, and the pending delivery must
 * then come to nothing.
 */
#include "views/DropZone.h"

#include "app/core/AppEnvironment.h"
#include "core/ToolState.h"

#include <QDropEvent>
#include <QFile>
#include <QTemporaryDir>
#include <QLabel>
#include <QMimeData>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace vantrel::app {
namespace {

const QString utf8Type = QStringLiteral("text/plain;charset=utf-8");
const QString plainType = QStringLiteral("text/plain");

QUrl local(const char* path)
{
    return QUrl::fromLocalFile(QString::fromUtf8(path));
}

// What one drop delivered, once its queued call has run.
struct Delivered
{
    // The counters tell a handler that never ran from one that ran with an empty list or an empty
    // string.
    int fileCalls = 0;
    QList<QUrl> files;
    int textCalls = 0;
    QString text;
};

struct DropCase
{
    const char* name;
    std::function<void(QMimeData&)> fill;
    // When false, accept gets an empty text handler, which is how a zone says that it takes no
    // text.
    bool takesText;
    // The answer to the drop itself. It can be true though both fields below are unset: the drop
    // is taken, but its content turns out to be unusable.
    bool accepted;
    // Unset means that the handler must not run at all, here and for the text below.
    std::optional<QList<QUrl>> files; // one onFiles call with these
    std::optional<QString> text; // one onText call with this
};

TEST(DropZoneAccept, FilesBeforeTextAndUTF8First)
{
    const DropCase cases[] = {
        { "three files in drop order",
            [](QMimeData& d) { d.setUrls({ local("/tmp/c.pem"), local("/tmp/a.pem"), local("/tmp/b.key") }); }, true,
            true, QList<QUrl> { local("/tmp/c.pem"), local("/tmp/a.pem"), local("/tmp/b.key") }, {} },
        { "a file with a text snippet gives the file only",
            [](QMimeData& d) {
                d.setUrls({ local("/tmp/a.pem") });
                d.setData(utf8Type, "example.net");
            },
            true, true, QList<QUrl> { local("/tmp/a.pem") }, {} },
        { "UTF-8 text is read before plain text",
            [](QMimeData& d) {
                // The two formats carry different words, so the result shows which of them was
                // read. The bytes c3 a9 are one UTF-8 letter, so the text has four characters, not
                // five.
                d.setData(plainType, "plain");
                d.setData(utf8Type, "caf\xc3\xa9");
            },
            true, true, {}, QStringLiteral("café") },
        { "plain text alone", [](QMimeData& d) { d.setData(plainType, "AAEC"); }, true, true, {},
            QStringLiteral("AAEC") },
        { "text on a zone without text is refused", [](QMimeData& d) { d.setData(utf8Type, "example.net"); }, false,
            false, {}, {} },
        { "text that is not UTF-8 is taken but delivers nothing", [](QMimeData& d) { d.setData(utf8Type, "\xff\xfe"); },
            true, true, {}, {} },
        { "empty text is taken but delivers nothing", [](QMimeData& d) { d.setData(plainType, ""); }, true, true, {},
            {} },
        { "file addresses without a usable path deliver nothing",
            [](QMimeData& d) { d.setData(QStringLiteral("text/uri-list"), "file:\r\n"); }, true, true, {}, {} },
        { "a web link is no file: its text is taken",
            [](QMimeData& d) {
                // The data does hold a URL here, so having URLs is not enough to count as files;
                // the zone has to fall back to the text.
                d.setUrls({ QUrl(QStringLiteral("https://example.net/ca.pem")) });
                d.setData(plainType, "https://example.net/ca.pem");
            },
            true, true, {}, QStringLiteral("https://example.net/ca.pem") },
        { "nothing to take", [](QMimeData& d) { d.setData(QStringLiteral("image/png"), "PNG"); }, true, false, {},
            {} },
    };
    for (const DropCase& c : cases) {
        SCOPED_TRACE(c.name);
        QMimeData data;
        c.fill(data);
        // Both handlers share ownership of the record, so a copy held by a queued call still
        // writes to live memory even if it outlasts this round of the loop.
        auto delivered = std::make_shared<Delivered>();
        DropZone::TextHandler onText;
        if (c.takesText)
            onText = [delivered](QString text) {
                ++delivered->textCalls;
                delivered->text = text;
            };
        // The result is known before either handler has run, and the count of zero below holds for
        // accepted and refused drops alike.
        const bool accepted = DropZone::accept(
            &data,
            [delivered](QList<QUrl> files) {
                ++delivered->fileCalls;
                delivered->files = files;
            },
            onText);
        EXPECT_EQ(accepted, c.accepted);
        // Delivery comes afterwards, never inside the drop.
        EXPECT_EQ(delivered->fileCalls + delivered->textCalls, 0);
        // One pass of the event loop is enough for the queued delivery.
        QCoreApplication::processEvents();
        // Checking both counters in each case also proves that files and text are never delivered
        // together: with a file and a snippet, the files count is 1 and the text count stays 0.
        EXPECT_EQ(delivered->fileCalls, c.files ? 1 : 0);
        if (c.files) {
            EXPECT_EQ(delivered->files, *c.files);
        }
        EXPECT_EQ(delivered->textCalls, c.text ? 1 : 0);
        if (c.text) {
            EXPECT_EQ(delivered->text, *c.text);
        }
    }
}

TEST(DropZoneWidget, ADropOnTheZoneReachesItsHandlersAndNothingAfterItIsGone)
{
    // Declared before the zone because the handler refers to it, so it outlives the zone.
    QList<QUrl> received;
    auto zone = std::make_unique<DropZone>(QStringLiteral("Drop a certificate"), QStringLiteral("PEM, DER or PKCS#12"),
        "doc.text.magnifyingglass", true, 120, [&](QList<QUrl> files) { received = files; });
    // Title and subtitle are joined with a full stop and a space for screen readers.
    EXPECT_EQ(zone->accessibleName(), QStringLiteral("Drop a certificate. PEM, DER or PKCS#12"));
    // The height asked for covers the content; the compact padding of 14 is added above and below,
    // which gives 148.
    EXPECT_EQ(zone->minimumHeight(), 120 + 2 * 14);
    zone->show();
    // The drag events below are meant for a zone that is on screen, so the test stops here if the
    // window never appears.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(zone.get()));

    // Drops reach the widget a drag entered, as they do from the window system.
    auto enter = [&](QMimeData& data) {
        QDragEnterEvent event(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // sendEvent runs the zone's handler before it returns, so the event already carries the
        // answer on the next line.
        QCoreApplication::sendEvent(zone.get(), &event);
        return event.isAccepted();
    };
    auto drop = [&](QMimeData& data) {
        QDropEvent event(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(zone.get(), &event);
        return event.isAccepted();
    };

    QMimeData text;
    text.setData(utf8Type, "example.net");
    // This zone was built without a text handler, so it refuses the drag on entry and shows no
    // highlight.
    EXPECT_FALSE(enter(text));
    EXPECT_FALSE(zone->isTargeted());

    QMimeData files;
    files.setUrls({ local("/tmp/leaf.pem") });
    EXPECT_TRUE(enter(files));
    EXPECT_TRUE(zone->isTargeted());
    EXPECT_TRUE(drop(files));
    // The highlight ends with the drop itself, before the files have been delivered.
    EXPECT_FALSE(zone->isTargeted());
    QCoreApplication::processEvents();
    EXPECT_EQ(received, QList<QUrl> { local("/tmp/leaf.pem") });

    // A zone closed between the drop and the delivery delivers nothing.
    received.clear();
    ASSERT_TRUE(enter(files));
    ASSERT_TRUE(drop(files));
    // The drop was accepted, so a delivery is pending at this moment; destroying the zone has to
    // cancel it.
    zone.reset();
    QCoreApplication::processEvents();
    EXPECT_TRUE(received.isEmpty());
}

// A state that reads the first file and takes text, writing down what reaches it.
class DropTargetState final : public ToolState
{
public:
    FileInput fileInput() const override { return FileInput::firstFile; }
    // Appends instead of replacing, so a second, unwanted delivery would show up as an extra
    // entry.
    void receiveInputs(QList<SlotInput> list) override { inputs += list; }
    void receiveText(const QString& text) override { texts << text; }
    QList<SlotInput> inputs;
    QStringList texts;
};

TEST(DropZoneWidget, AZoneOverAStateReadsItsFilesAsOpenDoes)
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("leaf.pem")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("LEAF");
    file.close();

    // Held by pointer so that the test can destroy the state while the zone, a local object, lives
    // on.
    auto state = std::make_unique<DropTargetState>();
    DropZone zone(QStringLiteral("Drop"), QString(), "doc", true, std::nullopt, *state, true);
    zone.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&zone));
    // Enter and drop are sent as a pair, since a drop follows a drag that has entered the widget.
    const auto drop = [&](QMimeData& data) {
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&zone, &enter);
        QDropEvent event(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&zone, &event);
        return event.isAccepted();
    };

    QMimeData files;
    files.setUrls({ QUrl::fromLocalFile(file.fileName()) });
    ASSERT_TRUE(drop(files));
    // The state receives the file's name and contents, not its address, so the test waits for the
    // read to finish instead of counting on one pass of the event loop.
    ASSERT_TRUE(testing::processEventsUntil([&] { return !state->inputs.isEmpty(); }, 30000));
    EXPECT_EQ(state->inputs.at(0).name, QStringLiteral("leaf.pem"));
    EXPECT_EQ(state->inputs.at(0).data, QByteArray("LEAF"));

    QMimeData text;
    text.setData(utf8Type, "example.net");
    ASSERT_TRUE(drop(text));
    QCoreApplication::processEvents();
    EXPECT_EQ(state->texts, QStringList { QStringLiteral("example.net") });

    // A state gone before the drop is delivered receives nothing.
    ASSERT_TRUE(drop(files));
    ASSERT_TRUE(drop(text));
    // Two deliveries are pending now, one of a file and one of text. Nothing can be compared
    // afterwards because the lists went with the state; the test passes if running the calls
    // doesn't touch it.
    state.reset();
    QCoreApplication::processEvents();
}

TEST(DropZoneWidget, CompactAndRegularSizes)
{
    struct Case
    {
        bool compact;
        int symbolHeight;
        int padding;
        int spacing;
    };
    for (const Case c : { Case { true, 32, 14, 4 }, Case { false, 48, 36, 8 } }) {
        SCOPED_TRACE(c.compact);
        DropZone zone(QStringLiteral("T"), QStringLiteral("S"), "checkmark", c.compact, std::nullopt, [](QList<QUrl>) {});
        // The symbol is found by its object name, so renaming that label in the widget breaks this
        // lookup.
        EXPECT_EQ(zone.findChild<QLabel*>(QStringLiteral("dropZoneSymbol"))->height(), c.symbolHeight);
        // The padding is the same on all four sides: 14 when compact, 36 otherwise.
        EXPECT_EQ(zone.layout()->contentsMargins(), QMargins(c.padding, c.padding, c.padding, c.padding));
        EXPECT_EQ(zone.layout()->spacing(), c.spacing);
    }
}

} // namespace
} // namespace vantrel::app
