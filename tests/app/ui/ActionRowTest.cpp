/*
 * Checks the row of action buttons above a tool's content, from the key hint in a tool tip up to
 * the laid-out page. The widgets here are never shown, so the layout tests set a size and activate
 * the layout themselves before they read any geometry. The symbol's colour is read back from the
 * icon's pixels, the rest through the widgets' properties.
 */
#include "UiEnvironment.h"
#include "views/ViewSupport.h"

#include <QImage>
#include <QLayout>
#include <QPalette>
#include <QScrollArea>
#include <gtest/gtest.h>
#include <memory>

namespace vantrel::app {
namespace {

TEST(ActionRowKeyHint, ThePlatformsKeyTextOrNothing)
{
    const struct
    {
        const char* command;
        // The hint brings its own leading space, so it can be appended straight to a tip: "Open a
        // file" becomes "Open a file (Ctrl+O)", and an unknown command adds nothing.
        QString hint;
    } cases[] = {
        { "open", QStringLiteral(" (Ctrl+O)") },
        { "save", QStringLiteral(" (Ctrl+S)") },
        { "paste", QStringLiteral(" (Ctrl+V)") },
        { "noSuchCommand", QString() },
    };
    for (const auto& c : cases)
        EXPECT_EQ(keyHint(c.command), c.hint) << c.command;
}

// The colour of the most opaque pixel of the button's icon.
QColor actionRowInkOf(const QToolButton& button)
{
    const QImage image = button.icon().pixmap(QSize(16, 16)).toImage().convertToFormat(QImage::Format_ARGB32);
    QColor ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // The alpha of an invalid colour is unspecified, so the first pixel is taken whatever
            // its alpha; after that only a more opaque one replaces it.
            if (pixel.alpha() > ink.alpha() || !ink.isValid())
                ink = pixel;
        }
    return ink;
}

TEST(ActionRowButton, DrawsItsSymbolAgainInANewPalette)
{
    ActionButton button(QStringLiteral("Open\u2026"), "folder", QStringLiteral("openButton"),
        QStringLiteral("Open a file") + keyHint("open"));
    EXPECT_EQ(button.objectName(), "openButton");
    EXPECT_EQ(button.text(), "Open\u2026");
    EXPECT_EQ(button.toolTip(), "Open a file (Ctrl+O)");
    EXPECT_EQ(button.toolButtonStyle(), Qt::ToolButtonTextBesideIcon);

    // Both colours go to the same button: an icon drawn once and kept would still be red in the
    // second pass.
    for (const QColor ink : { QColor(Qt::red), QColor(Qt::white) }) {
        QPalette palette = button.palette();
        palette.setColor(QPalette::ButtonText, ink);
        button.setPalette(palette);
        const QColor drawn = actionRowInkOf(button);
        EXPECT_GT(drawn.alpha(), 128);
        // rgb() leaves the alpha out, so a translucent pixel still matches by its colour.
        EXPECT_EQ(drawn.rgb(), ink.rgb()) << ink.name().toStdString();
    }
}

TEST(ActionRowLayout, ButtonsInOrderAtTheTrailingEnd)
{
    QWidget view;
    auto* first = new ActionButton(QStringLiteral("Open\u2026"), "folder", QStringLiteral("first"), QString());
    auto* last = new ActionButton(QStringLiteral("Clear"), "xmark.circle", QStringLiteral("last"), QString());
    QWidget* row = actionRow({ first, last }, &view);
    EXPECT_EQ(first->parentWidget(), row);
    EXPECT_EQ(last->parentWidget(), row);
    row->resize(600, row->sizeHint().height());
    row->layout()->activate();
    EXPECT_LT(first->geometry().right(), last->geometry().left());
    // right() is the last pixel inside, x + width - 1. With a margin of 20 in a row 600 wide that
    // is 579.
    EXPECT_EQ(last->geometry().right(), 600 - 20 - 1);
    EXPECT_GT(first->geometry().left(), 300);
}

TEST(ActionRowClearButton, ClearUnlessTheToolNamesItOtherwise)
{
    int cleared = 0;
    const auto clear = [&cleared] { ++cleared; };
    const struct
    {
        ActionButton* button;
        QString text;
        QString name;
        QString tip;
    } cases[] = {
        { clearToolButton(clear), QStringLiteral("Clear"), QStringLiteral("clearButton"), QString() },
        { clearToolButton(clear, QStringLiteral("Forget it")), QStringLiteral("Clear"), QStringLiteral("clearButton"),
            QStringLiteral("Forget it") },
        { clearToolButton(clear, QString(), QStringLiteral("Start Over"), QStringLiteral("startOverButton")),
            QStringLiteral("Start Over"), QStringLiteral("startOverButton"), QString() },
    };
    for (const auto& c : cases) {
        // clearToolButton is given no parent, so each pass takes its button and deletes it at the
        // end.
        const std::unique_ptr<ActionButton> owned(c.button);
        EXPECT_EQ(c.button->text(), c.text);
        EXPECT_EQ(c.button->objectName(), c.name);
        EXPECT_EQ(c.button->toolTip(), c.tip);
        EXPECT_EQ(c.button->symbol(), "xmark.circle");
        // The buttons share one counter; without the reset the second click would leave it at 2.
        cleared = 0;
        c.button->click();
        EXPECT_EQ(cleared, 1) << c.name.toStdString();
    }
}

TEST(ActionRowPage, TheRowAboveAScrollAreaFillingTheRest)
{
    QWidget view;
    auto* button = new ActionButton(QStringLiteral("Clear"), "xmark.circle", QStringLiteral("clearButton"), QString());
    QScrollArea* scroll = toolPage(view, { button }, "toolScroll");
    EXPECT_EQ(scroll->objectName(), "toolScroll");
    EXPECT_TRUE(scroll->widgetResizable());
    view.resize(600, 400);
    view.layout()->activate();
    const QWidget* row = button->parentWidget();
    ASSERT_EQ(row->parentWidget(), &view);
    EXPECT_EQ(row->geometry(), QRect(0, 0, 600, row->sizeHint().height()));
    // bottom() is y + height - 1, so a row 40 high ends at 39 and the scroll area starts at 40
    // with a height of 399 - 39 = 360, which together make the 400 of the view.
    EXPECT_EQ(scroll->geometry(), QRect(0, row->geometry().bottom() + 1, 600, 399 - row->geometry().bottom()));
}

} // namespace
} // namespace vantrel::app
