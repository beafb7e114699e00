/*
 * Checks the cards that show key-value pairs, verdicts and raw library output, together with the
 * header and the two-column layout around them. Structure, tones and menus are read from the
 * widgets directly, while geometry is read after layOutAndGrab has laid the view out at a given
 * width. The painting tests compare single pixels with a colour worked out by hand, or a whole
 * image with a reference drawn by QPainter. Expected colours are derived from a palette, so the
 * widgets under test must be using that same palette. The last test builds a column of samples for
 * pictures and expects nothing itself.
 */
#include "UiEnvironment.h"
#include "ViewTestSupport.h"
#include "views/Cards.h"

#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <gtest/gtest.h>

namespace vantrel::app {
namespace {

using testing::actionTitled;
using testing::copiedBy;
using testing::layOutAndGrab;

// The opaque colour seen when a translucent fill is painted on an opaque base; the base's own
// alpha is ignored. Black at an opacity of 0.25 over white gives 0 * 0.25 + 1 * 0.75 in each
// channel, a grey of about 191.
QColor blendedOver(const QColor& fill, const QColor& base)
{
    const qreal a = fill.alphaF();
    return QColor::fromRgbF(float(fill.redF() * a + base.redF() * (1 - a)),
                            float(fill.greenF() * a + base.greenF() * (1 - a)),
                            float(fill.blueF() * a + base.blueF() * (1 - a)));
}

// Allows each channel to be off by 3 of 255, since painting in several translucent layers rounds
// at each of them: 100 is near 103 but not 104. Alpha is not compared.
bool near(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3
        && std::abs(a.blue() - b.blue()) <= 3;
}

TEST(CardLayout, HeadingOnlyWithATitle)
{
    Card plain;
    EXPECT_EQ(plain.heading(), nullptr);
    EXPECT_EQ(plain.findChild<QLabel*>("cardTitle"), nullptr);

    Card titled(QString("Validity"));
    ASSERT_NE(titled.heading(), nullptr);
    EXPECT_EQ(titled.findChild<QLabel*>("cardTitle")->text(), "Validity");
    EXPECT_TRUE(titled.findChild<QLabel*>("cardTitle")->font().bold()
                || titled.findChild<QLabel*>("cardTitle")->font().weight() >= QFont::DemiBold);
}

TEST(CardLayout, KeyValueCardRowsAndDividers)
{
    // Without pairs the card still has one row, which holds the replacement text in the secondary
    // colour.
    KeyValueCard empty("Subject", {}, "Empty subject");
    ASSERT_EQ(empty.rows().size(), 1);
    EXPECT_FALSE(empty.rows()[0]->hasDivider());
    auto* emptyText = empty.findChild<SelectableText*>("emptyText");
    ASSERT_NE(emptyText, nullptr);
    EXPECT_EQ(emptyText->text(), "Empty subject");
    EXPECT_EQ(emptyText->textColor(), secondaryColor(empty.palette()));

    KeyValueCard three("Certificate",
                       { KeyValue("Version", "3"), KeyValue("Serial Number", "01:a2", true), KeyValue("Kind", "CA") },
                       "None");
    // Dividers stand between rows, so three rows have two and the last has none.
    const auto rows = three.rows();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_TRUE(rows[0]->hasDivider());
    EXPECT_TRUE(rows[1]->hasDivider());
    EXPECT_FALSE(rows[2]->hasDivider());
    auto* serial = qobject_cast<ValueRow*>(rows[1]->content());
    ASSERT_NE(serial, nullptr);
    EXPECT_EQ(serial->label(), "Serial Number");
    EXPECT_TRUE(serial->isMonospaced());
    // The copied text joins label and value with a colon and a space, whatever font the value is
    // shown in.
    EXPECT_EQ(copiedBy(actionTitled(*serial, "Copy Label and Value")), "Serial Number: 01:a2");
}

// Equality goes by identity, not by text: two pairs made with the same words differ, because each
// gets an id of its own, while a copy keeps the id. Equal values must also hash alike, or a QHash
// would not find a copy under its original.
TEST(CardLayout, KeyValuesAreNewEachTimeTheyAreMade)
{
    const KeyValue a("Version", "3");
    const KeyValue b("Version", "3");
    EXPECT_NE(a.id, b.id);
    EXPECT_NE(a, b);
    const KeyValue copy = a;
    EXPECT_EQ(copy, a);
    EXPECT_EQ(qHash(copy), qHash(a));
}

TEST(CardTint, WholePanelOrRowBandsByTheWorstTone)
{
    const QPalette palette = lightPalette();
    testing::ScopedPalette applied(palette);
    // The fill without a tone, which the neutral cases below must give again.
    const QColor plain = panelFill(std::nullopt, palette);

    // With the last argument true the whole panel takes the tint, in the colour of the worst tone
    // among its rows: here warning outranks good. The rows then give no band of their own, which
    // would lay a second tint over the first.
    Card whole(QString("Validity"), 14, nullptr, true);
    whole.addRow(new VerdictRow("Valid", Tone::good), false);
    whole.addRow(new VerdictRow("Expires soon", Tone::warning), true);
    EXPECT_EQ(whole.tone(), Tone::warning);
    EXPECT_EQ(whole.panelColor(), withOpacity(systemColor(SystemColor::orange, palette), 0.13));
    for (CardRow* row : whole.rows()) {
        EXPECT_FALSE(row->tints());
        EXPECT_EQ(row->bandColor().alpha(), 0);
    }

    // Left at its defaults the card does the opposite: the panel stays plain and each row is
    // tinted by its own verdict, so the warning does not colour the good row.
    Card perRow(QString("Validity"));
    CardRow* good = perRow.addRow(new VerdictRow("Valid", Tone::good), false);
    CardRow* warning = perRow.addRow(new VerdictRow("Expires soon", Tone::warning), false);
    CardRow* neutral = perRow.addRow(new VerdictRow("Not checked", Tone::neutral), true);
    EXPECT_EQ(perRow.panelColor(), plain);
    EXPECT_EQ(good->bandColor(), withOpacity(systemColor(SystemColor::green, palette), 0.1));
    EXPECT_EQ(warning->bandColor(), withOpacity(systemColor(SystemColor::orange, palette), 0.13));
    EXPECT_EQ(neutral->bandColor().alpha(), 0) << "a neutral verdict gives no band";

    // A neutral verdict is a tone, yet it tints no more than having none, even where the whole
    // panel would take it.
    Card neutralOnly(std::nullopt, 14, nullptr, true);
    neutralOnly.addRow(new VerdictRow("Not checked", Tone::neutral), true);
    EXPECT_EQ(neutralOnly.panelColor(), plain);

    EXPECT_EQ(panelFill(Tone::bad, palette), withOpacity(systemColor(SystemColor::red, palette), 0.12));
    EXPECT_EQ(panelFill(Tone::neutral, palette), plain);
    EXPECT_EQ(plain, withOpacity(palette.color(QPalette::WindowText), 0.045));
}

TEST(CardTint, ABandReachesThePanelEdgesAndFollowsThePalette)
{
    for (const QPalette& palette : { lightPalette(), darkPalette() }) {
        SCOPED_TRACE(isDarkPalette(palette) ? "dark" : "light");
        testing::ScopedPalette applied(palette);
        // Created after the scoped palette, the window and its card are also destroyed before it.
        QWidget window;
        window.setAutoFillBackground(true);
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        auto* card = new Card;
        card->addRow(new ValueRow("Version", "3"), false);
        CardRow* bad = card->addRow(new VerdictRow("Revoked", Tone::bad), true);
        column->addWidget(card);
        const QImage image = layOutAndGrab(window, 400);

        const QColor base = palette.color(QPalette::Window);
        // The expected colours are mixed in the order of painting: the panel over the window, then
        // the band over the panel. Mixing the band straight over the window would leave out the
        // panel's share.
        const QColor panel = blendedOver(panelFill(std::nullopt, palette), base);
        const QColor band = blendedOver(bandFill(Tone::bad, palette), panel);
        // Two pixels from the row's left edge is well inside the inset of 14, so the band's colour
        // there shows that it is not limited to the row's content.
        const QPoint inBand = bad->mapTo(&window, QPoint(2, bad->height() / 2));
        const QPoint aboveBand = card->rows()[0]->mapTo(&window, QPoint(2, 4));
        EXPECT_TRUE(near(image.pixelColor(inBand), band)) << image.pixelColor(inBand).name().toStdString();
        EXPECT_TRUE(near(image.pixelColor(aboveBand), panel)) << image.pixelColor(aboveBand).name().toStdString();
        // The bottom-left corner is cut to the panel's rounded shape.
        const QPoint corner = bad->mapTo(&window, QPoint(0, bad->height() - 1));
        EXPECT_TRUE(near(image.pixelColor(corner), base)) << image.pixelColor(corner).name().toStdString();
    }
}

// A panel filled in bands looks exactly as one antialiased fill of its rounded shape, tall or short,
// translucent or opaque, at one or two device pixels per point.
TEST(CardPanelFill, SamePixelsAsOneFillOfTheRoundedShape)
{
    const struct
    {
        QSize size;
        qreal radius;
        QColor color;
        qreal pixelRatio;
    } cases[] = {
        { { 400, 30 }, 10, QColor(20, 40, 200, 12), 1 },
        { { 400, 84 }, 10, QColor(20, 40, 200, 12), 1 },
        { { 400, 85 }, 10, QColor(20, 40, 200, 12), 1 },
        { { 333, 701 }, 10, QColor(200, 40, 20, 31), 1 },
        { { 333, 701 }, 6.5, QColor(10, 120, 60), 1 },
        { { 250, 390 }, 10, QColor(255, 255, 255, 20), 2 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.size.width() << "x" << c.size.height() << " r" << c.radius << " x"
                                        << c.pixelRatio << " alpha " << c.color.alpha());
        const QRect rect(QPoint(3, 5), c.size);
        // The image leaves room around the panel, which starts at (3, 5), so paint spilled outside
        // the shape counts as a difference too. At a ratio of 2 a panel of 250 x 390 needs (258 x
        // 400) * 2 = 516 x 800 pixels.
        QImage banded((c.size + QSize(8, 10)) * c.pixelRatio, QImage::Format_ARGB32_Premultiplied);
        banded.setDevicePixelRatio(c.pixelRatio);
        banded.fill(QColor(236, 236, 236));
        // Copied after the ratio and the background are set, so both images start out the same.
        QImage whole = banded.copy();
        {
            // The block ends the painter before the pixels are read. No antialiasing is set here,
            // unlike for the reference, so fillRoundedPanel has to see to its own smooth corners.
            QPainter painter(&banded);
            fillRoundedPanel(painter, rect, c.radius, c.color);
        }
        {
            QPainter painter(&whole);
            painter.setRenderHint(QPainter::Antialiasing);
            QPainterPath path;
            path.addRoundedRect(QRectF(rect), c.radius, c.radius);
            painter.fillPath(path, c.color);
        }
        int differing = 0;
        for (int y = 0; y < banded.height(); ++y)
            for (int x = 0; x < banded.width(); ++x)
                if (banded.pixel(x, y) != whole.pixel(x, y)) {
                    // Only the first six differences are written out, but the count goes on for
                    // the check below.
                    if (differing++ < 6)
                        ADD_FAILURE() << x << "," << y << " " << std::hex << banded.pixel(x, y) << " vs " << whole.pixel(x, y);
                }
        EXPECT_EQ(differing, 0);
        // Two images left blank would be equal as well, so the middle must have changed. Even the
        // faintest fill does that: white at alpha 20 lifts 236 by 19 * 20 / 255, about 1.5.
        EXPECT_NE(banded.pixelColor(banded.rect().center()), QColor(236, 236, 236)) << "the middle is filled";
    }
}

TEST(CardTint, ARowOutsideACardUsesTheDefaults)
{
    // With no card around it to set them, the row falls back on an inset of 14 and its own tint.
    // The row added below takes both settings from its card instead.
    CardRow row(new VerdictRow("Trusted", Tone::good));
    EXPECT_EQ(row.inset(), 14);
    EXPECT_TRUE(row.tints());
    EXPECT_EQ(row.tone(), Tone::good);
    EXPECT_GT(row.bandColor().alpha(), 0);

    Card card(std::nullopt, 20, nullptr, true);
    CardRow* inside = card.addRow(new QLabel("x"), true);
    EXPECT_EQ(inside->inset(), 20);
    EXPECT_FALSE(inside->tints());
}

TEST(CardTint, AToneWrittenLaterRepaintsTheCard)
{
    Card card(std::nullopt, 14, nullptr, true);
    auto* holder = new QWidget;
    card.addRow(holder, true);
    EXPECT_EQ(card.tone(), std::nullopt);
    // The tone is written on a child of the row's content, after the row was added, so the card
    // has to find it below the content and cannot rely on what it saw in addRow.
    auto* later = new QWidget(holder);
    writeTone(*later, Tone::bad);
    EXPECT_EQ(card.tone(), Tone::bad);
}

TEST(TwoColumnsLayout, SharesTheWidthEquallyAndKeepsAnAbsentHalfEmpty)
{
    auto* left = new KeyValueCard("Subject", { KeyValue("Common Name", "example.org") }, "Empty subject");
    auto* right = new KeyValueCard("Issuer",
                                   { KeyValue("Common Name", "Example Intermediate CA with a rather long name"),
                                     KeyValue("Organization", "Example"), KeyValue("Country", "FR") },
                                   "Empty issuer");
    TwoColumns both(left, right);
    // 816 is two columns of 400 and a gap of 16, so the right one starts at 416. The cards have
    // one row and three, and the taller sets the height.
    layOutAndGrab(both, 816);
    EXPECT_EQ(left->width(), 400);
    EXPECT_EQ(right->width(), 400);
    EXPECT_EQ(right->x(), 416);
    EXPECT_EQ(left->y(), 0);
    EXPECT_EQ(right->y(), 0);
    EXPECT_EQ(both.height(), std::max(left->height(), right->height()));

    auto* alone = new KeyValueCard("Public Key", { KeyValue("Algorithm", "EC") }, "None");
    // A null half keeps its place: the card stays 400 wide and does not spread over the full 816.
    TwoColumns half(alone, nullptr);
    layOutAndGrab(half, 816);
    EXPECT_EQ(alone->width(), 400);
}

TEST(TwoColumnsLayout, StacksWhenTwoMinimumColumnsDoNotFit)
{
    auto* left = new KeyValueCard("Input", { KeyValue("Format", "PKCS#12") }, "None");
    auto* right = new KeyValueCard("Output", { KeyValue("Format", "PEM") }, "None");
    left->setMinimumWidth(300);
    right->setMinimumWidth(300);
    TwoColumns columns(left, right);
    // The narrowest the view can get is one column, not two with the gap, because it can stack
    // them.
    EXPECT_EQ(columns.minimumSizeHint().width(), 300);

    // 616 fits two columns of 300 and the gap; one point less does not.
    layOutAndGrab(columns, 616);
    EXPECT_FALSE(columns.stacksAt(616));
    EXPECT_EQ(right->y(), 0);
    EXPECT_EQ(right->x(), 316);

    layOutAndGrab(columns, 615);
    EXPECT_TRUE(columns.stacksAt(615));
    EXPECT_EQ(left->geometry(), QRect(0, 0, 615, left->height()));
    EXPECT_EQ(right->x(), 0);
    EXPECT_EQ(right->width(), 615);
    // The gap of 16 between the columns also separates them when they are stacked.
    EXPECT_EQ(right->y(), left->height() + 16);
    EXPECT_EQ(columns.height(), right->geometry().bottom() + 1);

    // A hidden view leaves no gap.
    left->hide();
    // 500 is too narrow for two columns, so the view stacks; a gap kept for the hidden card would
    // push the other down to 16.
    layOutAndGrab(columns, 500);
    EXPECT_EQ(right->y(), 0);
    EXPECT_EQ(columns.height(), right->height());
}

TEST(ObjectHeaderLayout, SymbolTitleSubtitleAndDetail)
{
    // Made without a parent: the header takes the label into its own widget tree and so deletes
    // it.
    auto* detail = new QLabel("detail");
    ObjectHeader header("key.fill", "RSA 2048-bit private key", "PKCS#8 PEM", detail);
    EXPECT_EQ(header.symbolView()->symbol(), "key.fill");
    EXPECT_EQ(header.symbolView()->color(), accentColor(header.palette()));
    EXPECT_EQ(header.titleText()->text(), "RSA 2048-bit private key");
    EXPECT_EQ(header.subtitleText()->text(), "PKCS#8 PEM");
    EXPECT_EQ(header.subtitleText()->textColor(), secondaryColor(header.palette()));
    EXPECT_EQ(header.detail(), detail);
    EXPECT_TRUE(header.isAncestorOf(detail));
}

TEST(LibraryOutput, NamesTheLibraryShowsTrimmedAndCopiesAsGiven)
{
    // Blank space at both ends and indented lines inside tell trimming from reformatting:
    // "Certificate:" loses its two leading spaces when shown, while "Data:" keeps its four.
    const QString text = "\n  Certificate:\n    Data:\n        Version: 3 (0x2)\n\n";
    struct Case
    {
        protocol::EngineKind engine;
        const char* title;
    };
    for (const Case& c : { Case { protocol::EngineKind::libressl, "LibreSSL rules Raw Output" },
                           Case { protocol::EngineKind::openssl, "OpenSSL Raw Output" } }) {
        SCOPED_TRACE(c.title);
        LibraryOutputCard card(text, c.engine);
        EXPECT_EQ(card.card()->title(), QString(c.title));
        EXPECT_EQ(card.outputText()->text(), "Certificate:\n    Data:\n        Version: 3 (0x2)");
        EXPECT_EQ(card.card()->rows().size(), 1);
        EXPECT_FALSE(card.card()->rows()[0]->hasDivider());

        QToolButton* button = card.actionsButton();
        EXPECT_EQ(button->toolTip(), "Copy the raw output");
        EXPECT_EQ(button->accessibleName(), "Raw output actions");
        ASSERT_NE(button->menu(), nullptr);
        ASSERT_EQ(button->menu()->actions().size(), 1);
        QAction* copyAll = button->menu()->actions()[0];
        EXPECT_EQ(copyAll->text(), "Copy Raw Output");
        // Both ways of copying, this menu and the Copy action on the text's holder, must give the
        // untrimmed text, not what is on display.
        EXPECT_EQ(copiedBy(copyAll), text);

        auto* holder = card.findChild<QWidget*>("rawOutput");
        ASSERT_NE(holder, nullptr);
        EXPECT_EQ(copiedBy(actionTitled(*holder, "Copy")), text);
    }
}

TEST(CardPictures, RowsVerdictsAndFailureInBothPalettes)
{
    // The builder captures nothing and makes every widget anew in the column it is given, so it
    // can run more than once. The samples cover all four tones, verdicts with and without a label,
    // and a failure with message, diagnosis and library error beside an empty card.
    testing::columnPictures("cards", 640, 16, [](QVBoxLayout& column) {
        column.setSpacing(16);
        auto* verdicts = new Card(QString("Verdicts"));
        verdicts->addRow(new ValueRow("Serial", "01:a2:9f", true), false);
        verdicts->addRow(new VerdictRow("Trusted by the system", Tone::good, QString("Trust")), false);
        verdicts->addRow(new VerdictRow("Expires in 12 days", Tone::warning), false);
        verdicts->addRow(new VerdictRow("Revoked", Tone::bad, QString("OCSP")), false);
        verdicts->addRow(new VerdictRow("Not checked", Tone::neutral), true);
        column.addWidget(verdicts);
        protocol::EngineFailure failure;
        failure.message = "The handshake failed.";
        failure.diagnosis = "The server accepts only TLS 1.0.";
        failure.libraryErrors = { "error:0A000102:SSL routines::unsupported protocol" };
        auto* failed = new Card(QString("Failure"), 14, nullptr, true);
        failed->addRow(new FailureView(failure), true);
        column.addWidget(new TwoColumns(failed, new KeyValueCard("Empty", {}, "None")));
        column.addWidget(new LibraryOutputCard("Certificate:\n    Data:\n        Version: 3 (0x2)", protocol::EngineKind::openssl));
    });
}

} // namespace
} // namespace vantrel::app
