/*
 * Checks the rows that show values, verdicts and failures: the tone each leaves for its container,
 * how its text wraps and aligns, and what its menu actions copy. Rows write a tone, toneInside
 * folds the tones below a container into the worst one, and a tone event lets ancestors know of a
 * change. Widgets need a QApplication, which the environment registered in UiEnvironment.cpp
 * creates before the first test runs. Wrapping can be read only once a row has been laid out at a
 * width, so that test calls layOutAndGrab before it looks at lines.
 */
#include "UiEnvironment.h"
#include "ViewTestSupport.h"
#include "look/Icons.h"
#include "views/ValueRow.h"

#include <QLabel>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <memory>

namespace vantrel::app {
namespace {

using testing::actionTitled;
using testing::actionTitles;
using testing::copiedBy;
using MaybeTone = std::optional<Tone>;

// An absent tone is the identity of worstTone: combined with any tone it gives that tone back, so
// a fold can start from nullopt. Most pairs are tried in both orders, since a fold must not depend
// on which row comes first: good then neutral and neutral then good both give good.
TEST(WorstTone, RanksNeutralBelowGoodAndNoneBelowAll)
{
    struct Case
    {
        const char* name;
        MaybeTone current;
        MaybeTone next;
        MaybeTone expected;
    };
    const Case cases[] = {
        { "none and none", std::nullopt, std::nullopt, std::nullopt },
        { "none takes the next", std::nullopt, Tone::neutral, Tone::neutral },
        { "a missing next keeps the current", Tone::good, std::nullopt, Tone::good },
        { "good over neutral", Tone::neutral, Tone::good, Tone::good },
        { "neutral after good loses", Tone::good, Tone::neutral, Tone::good },
        { "warning over good", Tone::good, Tone::warning, Tone::warning },
        { "good after warning loses", Tone::warning, Tone::good, Tone::warning },
        { "bad over warning", Tone::warning, Tone::bad, Tone::bad },
        { "neutral after bad loses", Tone::bad, Tone::neutral, Tone::bad },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(worstTone(c.current, c.next), c.expected);
    }
}

// The card is asked again after each group of rows is added, so every expectation covers all rows
// so far: none, none, warning, bad. The layouts hand the rows to the card or to the nested widget,
// which free them.
TEST(WorstTone, ReachesTheContainerFromRowsAtAnyDepth)
{
    QWidget card;
    auto* column = new QVBoxLayout(&card);
    EXPECT_EQ(toneInside(card), std::nullopt) << "no rows";

    // Neutral verdicts write nothing; a value row never writes.
    column->addWidget(new VerdictRow("Not checked", Tone::neutral));
    column->addWidget(new ValueRow("Serial", "01"));
    EXPECT_EQ(toneInside(card), std::nullopt) << "neutral rows only";

    // The good verdict lies one level deeper than the warning. The answer has to be the worse of
    // the two levels, not the first tone found or the deepest one.
    auto* nested = new QWidget;
    auto* nestedColumn = new QVBoxLayout(nested);
    nestedColumn->addWidget(new VerdictRow("Trusted", Tone::good));
    column->addWidget(nested);
    column->addWidget(new VerdictRow("Expires soon", Tone::warning, QString("Status")));
    EXPECT_EQ(toneInside(card), Tone::warning);

    // The failure goes into the nested widget, which comes before the warning row in the card. Bad
    // must therefore win by rank and not by being the last tone visited.
    protocol::EngineFailure failure;
    failure.message = "The connection was refused.";
    nestedColumn->addWidget(new FailureView(failure));
    EXPECT_EQ(toneInside(card), Tone::bad);
}

// Plain widgets carry the tones here, because a neutral verdict row writes none and could not show
// how a written neutral ranks. Written neutral still beats no tone at all, then loses to good.
TEST(WorstTone, AnExplicitNeutralWinsOnlyOverNone)
{
    QWidget container;
    auto* neutral = new QWidget(&container);
    writeTone(*neutral, Tone::neutral);
    EXPECT_EQ(toneInside(container), Tone::neutral);
    auto* good = new QWidget(&container);
    writeTone(*good, Tone::good);
    EXPECT_EQ(toneInside(container), Tone::good);
    // A hidden part writes nothing.
    good->hide();
    // The container itself is never shown, yet the neutral child counts. Being hidden must thus be
    // judged relative to the container, not by whether a widget is on screen. The answer also
    // drops back from good to neutral, so a tone seen earlier must not stick.
    EXPECT_EQ(toneInside(container), Tone::neutral);
}

TEST(WorstTone, AnnouncesAToneToEveryAncestor)
{
    struct Listener : QWidget
    {
        using QWidget::QWidget;
        int heard = 0;
        // Counts the tone event and still passes it to QWidget, so the listener observes without
        // swallowing anything.
        bool event(QEvent* event) override
        {
            if (event->type() == toneChangedEventType())
                ++heard;
            return QWidget::event(event);
        }
    };
    Listener outer;
    auto* inner = new Listener(&outer);
    // The row is built without a parent, so nothing announced during construction can reach the
    // listeners; the announcement has to come when it gets its parent. At least one event is
    // required rather than exactly one, which leaves room for repeated announcements.
    auto* row = new VerdictRow("Revoked", Tone::bad);
    row->setParent(inner); // as a layout does when the row is placed
    EXPECT_GE(inner->heard, 1);
    EXPECT_GE(outer.heard, 1);
}

TEST(VerdictTonePresentation, SymbolsNamesRanksAndColoursPerPalette)
{
    struct Case
    {
        Tone tone;
        const char* symbol;
        const char* accessibility;
        int rank;
    };
    const Case cases[] = {
        { Tone::good, "checkmark.circle.fill", "OK", 1 },
        { Tone::warning, "exclamationmark.circle.fill", "Warning", 2 },
        { Tone::bad, "xmark.circle.fill", "Problem", 3 },
        { Tone::neutral, "circle", "", 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.symbol);
        EXPECT_EQ(symbolName(c.tone), c.symbol);
        // A name alone proves little: the symbol must also be one the icon code knows.
        EXPECT_TRUE(hasSymbol(symbolName(c.tone)));
        EXPECT_EQ(accessibilityName(c.tone), QString(c.accessibility));
        EXPECT_EQ(rank(c.tone), c.rank);
    }

    for (const QPalette& palette : { lightPalette(), darkPalette() }) {
        SCOPED_TRACE(isDarkPalette(palette) ? "dark" : "light");
        const QColor good = toneColor(Tone::good, palette);
        const QColor warning = toneColor(Tone::warning, palette);
        const QColor bad = toneColor(Tone::bad, palette);
        // The colours are checked by the order of their channels, not by exact values, so shades
        // can be tuned while good stays green, warning stays between red and green, and bad stays
        // clearly red.
        EXPECT_GT(good.green(), good.red());
        EXPECT_GT(good.green(), good.blue());
        EXPECT_GT(warning.red(), warning.green());
        EXPECT_GT(warning.green(), warning.blue());
        EXPECT_GT(bad.red(), 2 * bad.green());
        EXPECT_EQ(toneColor(Tone::neutral, palette), palette.color(QPalette::PlaceholderText));
        // Each colour stands out from the window it is drawn on.
        const int window = palette.color(QPalette::Window).lightness();
        // Lightness runs from 0 to 255. Against a window of lightness 240, for example, a colour
        // must lie below 180 to pass; on a dark window the same gap applies upwards.
        for (const QColor& colour : { good, warning, bad })
            EXPECT_GT(std::abs(colour.lightness() - window), 60) << colour.name().toStdString();
    }
    // The dark palette has its own, lighter variants.
    EXPECT_NE(toneColor(Tone::good, lightPalette()), toneColor(Tone::good, darkPalette()));
}

TEST(ValueRowView, CopiesTheValueOrTheLabelAndValue)
{
    ValueRow row("Serial", "01 A2", true);
    EXPECT_EQ(actionTitles(row), (QStringList { "Copy Value", "Copy Label and Value" }));
    EXPECT_EQ(copiedBy(actionTitled(row, "Copy Value")), "01 A2");
    EXPECT_EQ(copiedBy(actionTitled(row, "Copy Label and Value")), "Serial: 01 A2");
    EXPECT_EQ(row.accessibleName(), "Serial, 01 A2");
    EXPECT_EQ(writtenTone(row), std::nullopt);
    // QFont reports what was requested here, not the font found, so the check does not depend on
    // the fonts installed. Either way of asking for a monospace font is accepted.
    EXPECT_TRUE(row.valueText()->font().fixedPitch() || row.valueText()->font().styleHint() == QFont::Monospace);
    EXPECT_EQ(row.valueText()->lineAlignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);

    // An empty value keeps its label, and its actions still write. copiedBy puts stale text on the
    // clipboard first, so an empty result means the action really replaced it.
    ValueRow empty("Comment", "");
    EXPECT_EQ(empty.findChild<QLabel*>("valueLabel")->text(), "Comment");
    EXPECT_EQ(copiedBy(actionTitled(empty, "Copy Value")), "");
    EXPECT_EQ(copiedBy(actionTitled(empty, "Copy Label and Value")), "Comment: ");
}

TEST(ValueRowView, ALongValueWrapsInsteadOfWideningTheRow)
{
    const QString fingerprint = "3A:F1:09:77:C4:5E:2B:DD:10:8A:6F:42:E3:99:0C:B7:"
                                "51:2E:AA:04:9D:63:F8:1C:70:B5:3E:C2:88:16:4D:E9";
    // The fingerprint has 32 pairs and 31 colons, 95 characters without a space. Unless it can
    // break inside, its full length would become the row's minimum width.
    ValueRow row("SHA-256", fingerprint, true);
    row.resize(360, row.heightForWidth(360));
    EXPECT_LE(row.minimumSizeHint().width(), 360);
    const int oneLine = row.valueText()->fontMetrics().height();
    EXPECT_GE(row.heightForWidth(360), 2 * oneLine) << "wrapped onto several lines";
}

// The lines a selectable text shows, as laid out at its width, without the zero-width spaces.
QStringList shownLines(const SelectableText& text)
{
    // Lines exist only after the document has been laid out, so lay the row out before calling
    // this. Line positions count from the start of their block, which is why the text is cut from
    // the block and not from the whole document.
    QStringList lines;
    for (QTextBlock block = text.document()->begin(); block.isValid(); block = block.next()) {
        const QTextLayout* layout = block.layout();
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            lines << block.text().mid(line.textStart(), line.textLength()).remove(QChar(0x200B));
        }
    }
    return lines;
}

TEST(ValueRowView, ColonSeparatedBytesWrapOnlyBetweenPairs)
{
    const QString sha256 = "3A:F1:09:77:C4:5E:2B:DD:10:8A:6F:42:E3:99:0C:B7:"
                           "51:2E:AA:04:9D:63:F8:1C:70:B5:3E:C2:88:16:4D:E9";
    // Accepts a line of whole pairs with an optional colon at its end: "3A:F1:" passes, while
    // "A:F1", ":F1" and "3A:F" fail. A break inside a pair or before a colon is thereby caught.
    const QRegularExpression pairsFromTheStart(QStringLiteral("^[0-9A-Fa-f]{2}(:[0-9A-Fa-f]{2})*:?$"));
    struct Case
    {
        const char* name;
        QString value;
        int width;
    };
    // Cutting at 3 * n - 1 characters keeps n whole pairs and drops the colon after the last: 3 *
    // 20 - 1 = 59 characters make 20 pairs. The last case puts one pair before 15 others, 47
    // characters in all.
    const Case cases[] = {
        { "a fingerprint in a narrow row", sha256, 200 },
        { "a fingerprint in a very narrow row", sha256, 120 },
        { "a lower-case serial", sha256.toLower().left(3 * 20 - 1), 160 },
        { "a run of odd width", "04:" + sha256.left(3 * 15 - 1), 170 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ValueRow row("Fingerprint", c.value, true);
        testing::layOutAndGrab(row, c.width);
        const QStringList lines = shownLines(*row.valueText());
        // Without a second line the pattern below would match the unbroken value and prove nothing
        // about wrapping. Joining the lines then shows that no character was lost at a break.
        EXPECT_GE(lines.size(), 2) << "wrapped";
        EXPECT_EQ(lines.join(QString()), c.value);
        for (const QString& line : lines)
            EXPECT_TRUE(pairsFromTheStart.match(line).hasMatch()) << line.toStdString();

        // Whatever is copied is the value, without the break opportunities.
        EXPECT_EQ(copiedBy(actionTitled(row, "Copy Value")), c.value);
        // Copying a selection goes through the text widget rather than the row's action, so it
        // needs its own check that the zero-width spaces stay out.
        row.valueText()->selectAll();
        row.valueText()->copy();
        EXPECT_EQ(QApplication::clipboard()->text(), c.value);
    }

    // Texts that are no run of byte pairs keep no break opportunity.
    for (const QString& text : { QStringLiteral("16 Dec 2026 at 22:13:13"), QStringLiteral("2001:db8::1"),
             QStringLiteral("01:A2"), QStringLiteral("host:443") })
        EXPECT_EQ(withBreaksBetweenBytePairs(text), text) << text.toStdString();
    // Three pairs, as in the time 22:13:13, stay untouched, while the four here get a break after
    // each of their three colons. The colon after "Key ID" belongs to no pair and gets none.
    EXPECT_EQ(withBreaksBetweenBytePairs("Key ID: 3A:F1:09:77 end"),
        QStringLiteral("Key ID: 3A:\u200BF1:\u200B09:\u200B77 end"));
}

TEST(VerdictRowView, AlignsByLabelAndCopiesTheTextOnly)
{
    VerdictRow labelled("Valid, expires in 400 days", Tone::good, QString("Status"));
    EXPECT_EQ(labelled.verdictText()->lineAlignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    auto* label = labelled.findChild<QLabel*>("verdictLabel");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "Status");
    EXPECT_GE(label->minimumWidth(), 104);
    EXPECT_EQ(labelled.symbolView()->symbol(), "checkmark.circle.fill");
    EXPECT_EQ(labelled.symbolView()->accessibleName(), "OK");
    EXPECT_EQ(actionTitles(labelled), QStringList { "Copy" });
    EXPECT_EQ(copiedBy(actionTitled(labelled, "Copy")), "Valid, expires in 400 days");
    EXPECT_EQ(writtenTone(labelled), Tone::good);

    // Without a label the row creates no label widget at all, and its text moves from the right
    // edge to the left.
    VerdictRow bare("Signature does NOT verify", Tone::bad);
    EXPECT_EQ(bare.findChild<QLabel*>("verdictLabel"), nullptr);
    EXPECT_EQ(bare.verdictText()->lineAlignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
    EXPECT_EQ(bare.symbolView()->color(), toneColor(Tone::bad, bare.palette()));

    VerdictRow neutral("Not asked", Tone::neutral);
    EXPECT_EQ(writtenTone(neutral), std::nullopt);
    EXPECT_EQ(neutral.symbolView()->accessibleName(), "");
}

// Parts the failure lacks are null pointers, not hidden widgets, so callers must test for null
// before using the diagnosis or the library details.
TEST(FailureViewLayout, ShowsOnlyThePartsTheFailureHas)
{
    protocol::EngineFailure plain;
    plain.message = "The server closed the connection.";
    FailureView messageOnly(plain);
    EXPECT_EQ(messageOnly.messageText()->text(), "The server closed the connection.");
    EXPECT_EQ(messageOnly.diagnosisText(), nullptr);
    EXPECT_EQ(messageOnly.libraryDetails(), nullptr) << "no empty Library details group";
    EXPECT_EQ(writtenTone(messageOnly), Tone::bad);

    protocol::EngineFailure full = plain;
    // The last loop searches the texts for "tls" with case respected, so the "TLS 1.0" of the
    // diagnosis does not match and only a displayed code would.
    full.code = protocol::EngineFailure::Code::tls;
    full.diagnosis = "The server only speaks TLS 1.0.";
    full.libraryErrors = { "error:0A000102:SSL routines::unsupported protocol", "error:second line" };
    FailureView detailed(full);
    ASSERT_NE(detailed.diagnosisText(), nullptr);
    EXPECT_EQ(detailed.diagnosisText()->text(), "The server only speaks TLS 1.0.");
    ASSERT_NE(detailed.libraryDetails(), nullptr);
    EXPECT_FALSE(detailed.libraryDetails()->isExpanded()) << "collapsed at first";
    // The view is never shown, so isVisible would be false even when expanded; isVisibleTo asks
    // whether the content would appear if the view did.
    EXPECT_FALSE(detailed.libraryDetails()->content()->isVisibleTo(&detailed));
    QStringList lines;
    for (auto* line : detailed.findChildren<SelectableText*>("libraryErrorLine"))
        lines << line->text();
    EXPECT_EQ(lines, (QStringList { "error:0A000102:SSL routines::unsupported protocol", "error:second line" }));
    detailed.libraryDetails()->toggle()->click();
    EXPECT_TRUE(detailed.libraryDetails()->content()->isVisibleTo(&detailed));
    // Neither the code nor a client-authentication report is part of the view.
    for (auto* text : detailed.findChildren<SelectableText*>())
        EXPECT_FALSE(text->text().contains("tls"));
}

} // namespace
} // namespace vantrel::app
