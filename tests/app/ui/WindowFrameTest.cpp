/*
 * Checks one main window as a whole, from sidebar, detail area and title to menus and status bar,
 * and then the application's palettes and toolbar drawing. The window tests start from cleared
 * settings and a fresh window. They act through a click, a key, a menu action or the model, and
 * then read the result from the other side, so the widgets and the model must stay in step. The
 * recorded session calls show which saves a change asked for. Palette and style belong to the
 * whole application and outlive a test, so the window tests that switch to dark finish on the
 * light palette.
 */
#include "Fixtures.h"
#include "UiEnvironment.h"
#include "ViewTestSupport.h"
#include "core/AppSettings.h"
#include "core/QtText.h"
#include "look/Appearance.h"
#include "menus/Commands.h"
#include "toolset/ToolList.h"
#include "windows/StatusBarView.h"
#include "windows/WindowManagement.h"
#include "windows/WindowRoot.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenuBar>
#include <QPainter>
#include <QStackedWidget>
#include <QImage>
#include <QTest>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QToolBar>
#include <QToolButton>
#include <gtest/gtest.h>
#include <cmath>
#include <memory>

namespace vantrel::app {
namespace {

using testing::RecordingSession;

// The helpers look widgets up by object name at every call, so renaming a widget in the window
// makes them return null, and most tests use the result without a check.
class WindowFrame : public testing::WindowTest
{
protected:
    void SetUp() override
    {
        // Settings are cleared before the window opens, because values stored by an earlier test
        // could otherwise shape the new window.
        testing::clearSettings();
        openWindow(standardToolTable());
    }

    QListWidget* sidebar() const { return window->findChild<QListWidget*>(QStringLiteral("sidebar")); }
    QStackedWidget* toolViews() const { return window->findChild<QStackedWidget*>(QStringLiteral("toolViews")); }
    // The id of the tool whose view the detail area shows.
    QString shownTool() const
    {
        // A page that is current but hidden counts as no tool and gives an empty string. Comparing
        // the result with a tool's id therefore also checks that the view is on screen.
        QWidget* view = toolViews()->currentWidget();
        return view && view->isVisible() ? view->property("tool").toString() : QString();
    }
    QListWidgetItem* row(const QString& text) const
    {
        // The whole text has to match, so "Server" does not find "Server (advanced)". With no
        // match the result is null.
        const auto found = sidebar()->findItems(text, Qt::MatchExactly);
        return found.isEmpty() ? nullptr : found.first();
    }
};

TEST_F(WindowFrame, SidebarListsFourSectionsWithTheirToolsInOrder)
{
    // Each group's header, then its tools, as the tool table lists them.
    QStringList expected;
    // The expected rows are built from the tool table, so a tool added there needs no change here.
    // The section names are spelled out further down, which pins their wording and order
    // independently of the table.
    for (ToolSection section : allToolSections) {
        expected << QString::fromUtf8(header(section));
        for (ToolKind tool : tools(section))
            expected << QString::fromUtf8(title(tool));
    }
    QStringList shown;
    QStringList headers;
    for (int i = 0; i < sidebar()->count(); ++i) {
        const QListWidgetItem* item = sidebar()->item(i);
        shown << item->text();
        // A header is recognised by its missing selectable flag, the same property that keeps a
        // click from choosing it.
        if (!(item->flags() & Qt::ItemIsSelectable))
            headers << item->text();
    }
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(headers, (QStringList { "Remote", "Local", "Utilities", "DNS" }));
    EXPECT_EQ(row("Server (advanced)")->toolTip(),
        "Check a server at another address, against your own CA, or without SNI");
    EXPECT_EQ(row("Lookup")->toolTip(), "Ask a resolver for a name's records");
    for (const char* tool : { "Server", "Zone", "Random" })
        EXPECT_FALSE(row(tool)->icon().isNull()) << tool;
}

TEST_F(WindowFrame, FreshWindowShowsServerWithTitleAndSubtitle)
{
    EXPECT_EQ(model->tool(), ToolKind::server);
    EXPECT_EQ(window->windowTitle(), QString::fromUtf8("Vantrel \u2014 Server"));
    EXPECT_EQ(shownTool(), "server");
    ASSERT_EQ(sidebar()->selectedItems().size(), 1);
    EXPECT_EQ(sidebar()->selectedItems().first()->text(), "Server");
    // Nothing to copy before any tool has a report.
    EXPECT_FALSE(window->findChild<QToolButton*>(QStringLiteral("copyReportButton"))->isEnabled());
}

TEST_F(WindowFrame, ChoosingARowChangesToolDetailAndTitle)
{
    struct Case
    {
        const char* row;
        ToolKind tool;
    };
    // "Zone" comes twice so that one view is asked for again. Five clicks after the opening Server
    // view make six showings, yet the count at the end is five because the second "Zone" reuses
    // its view.
    const Case cases[] = {
        { "Zone", ToolKind::dnsZone },
        { "Server (advanced)", ToolKind::serverAdvanced },
        { "Checksum", ToolKind::checksum },
        { "Inspect", ToolKind::inspect },
        { "Zone", ToolKind::dnsZone },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        // Cleared in each round so that the single "schedule" counted below belongs to this click
        // and not to the opening of the window or an earlier row.
        session.calls.clear();
        QListWidgetItem* item = row(c.row);
        ASSERT_NE(item, nullptr);
        // The click goes to the viewport because an item view takes its mouse events there, and
        // visualItemRect() answers in the viewport's coordinates.
        QTest::mouseClick(
            sidebar()->viewport(), Qt::LeftButton, {}, sidebar()->visualItemRect(item).center());
        EXPECT_EQ(model->tool(), c.tool);
        EXPECT_EQ(window->windowTitle(), QString::fromUtf8("Vantrel \u2014 ") + c.row);
        EXPECT_EQ(shownTool().toStdString(), id(c.tool));
        // The choice is kept with the window.
        EXPECT_EQ(std::count(session.calls.begin(), session.calls.end(), "schedule"), 1);
    }
    // One view per tool shown, made once: Server's first, then the four chosen.
    EXPECT_EQ(toolViews()->count(), 5);
}

TEST_F(WindowFrame, HeadersAndEmptySpaceKeepTheSelection)
{
    // Starts from a tool other than the initial Server, so that a fall back to the default would
    // be noticed.
    model->setTool(ToolKind::match);
    QTest::mouseClick(
        sidebar()->viewport(), Qt::LeftButton, {}, sidebar()->visualItemRect(row("DNS")).center());
    EXPECT_EQ(model->tool(), ToolKind::match);
    // A point 40 pixels below the bottom of the last row lies on no item, which makes this a click
    // on empty space.
    const QRect last = sidebar()->visualItemRect(sidebar()->item(sidebar()->count() - 1));
    QTest::mouseClick(
        sidebar()->viewport(), Qt::LeftButton, {}, QPoint(last.center().x(), last.bottom() + 40));
    sidebar()->clearSelection();
    // The list was emptied behind the model's back. The selection may come back in a later event,
    // so the test runs the event loop until one row is selected instead of checking at once.
    ASSERT_TRUE(testing::processEventsUntil([&] { return sidebar()->selectedItems().size() == 1; }, 30000));
    EXPECT_EQ(sidebar()->selectedItems().first()->text(), "Match");
    EXPECT_EQ(model->tool(), ToolKind::match);
}

TEST_F(WindowFrame, ModelToolMovesSidebarSelection)
{
    // No events are processed between this call and the checks, so the selection and the detail
    // area have to follow the model synchronously.
    model->setTool(ToolKind::dnsPropagation);
    ASSERT_EQ(sidebar()->selectedItems().size(), 1);
    EXPECT_EQ(sidebar()->selectedItems().first()->text(), "Propagation");
    EXPECT_EQ(shownTool(), "dnsPropagation");
}

TEST_F(WindowFrame, ControlDigitsSelectTheFirstTenTools)
{
    struct Case
    {
        Qt::Key key;
        ToolKind expected;
    };
    // The keys are deliberately out of order. A fresh window already shows Server, so Ctrl+1 as
    // the first key would pass even if the shortcut did nothing; here every key has to change the
    // tool. Ctrl+0 stands for the tenth tool.
    const Case cases[] = {
        { Qt::Key_3, ToolKind::clientAuth },
        { Qt::Key_1, ToolKind::server },
        { Qt::Key_5, ToolKind::inspect },
        { Qt::Key_8, ToolKind::convert },
        { Qt::Key_9, ToolKind::base64 },
        { Qt::Key_0, ToolKind::checksum },
        { Qt::Key_2, ToolKind::serverAdvanced },
        { Qt::Key_4, ToolKind::revocation },
        { Qt::Key_6, ToolKind::match },
        { Qt::Key_7, ToolKind::chain },
    };
    // Qt matches a shortcut of the default context only while its window is active.
    window->activateWindow();
    for (const Case& c : cases) {
        SCOPED_TRACE(QKeySequence(c.key).toString().toStdString());
        QTest::keyClick(window, c.key, Qt::ControlModifier);
        EXPECT_EQ(model->tool(), c.expected);
        EXPECT_EQ(shownTool().toStdString(), id(c.expected));
    }
}

TEST_F(WindowFrame, ToolMenuFollowsTheToolTable)
{
    auto* view = window->findChild<QMenu*>(QStringLiteral("viewMenu"));
    ASSERT_NE(view, nullptr);
    // The menu is flattened to text so that one comparison covers order, titles, shortcuts and
    // separators. An entry reads "Server|Ctrl+1", and a separator reads "-".
    QStringList items;
    for (QAction* action : view->actions())
        items << (action->isSeparator() ? QStringLiteral("-")
                                        : action->text() + "|" + action->shortcut().toString());
    // The tools by group, each with Ctrl and its shortcut key, then the window's own items.
    QStringList expected;
    for (ToolSection section : allToolSections) {
        for (ToolKind tool : tools(section)) {
            // A tool may have no shortcut key. Its entry then ends with the bar and nothing after
            // it, which is also what an action without a shortcut gives.
            const auto key = shortcut(tool);
            expected << QString::fromUtf8(title(tool)) + "|" + (key ? "Ctrl+" + QString::fromUtf8(*key) : QString());
        }
        // Each group is followed by a separator, the last one included, so one also stands between
        // the DNS tools and the window's own items.
        expected << QStringLiteral("-");
    }
    expected << "Show Raw Output|Ctrl+R" << "Show Terminal Command|Ctrl+Shift+T" << "-" << "Show Sidebar|F9";
    EXPECT_EQ(items, expected);
    // The action is found by "toolAction_" and the tool's name, and triggering it needs no open
    // menu.
    window->findChild<QAction*>(QStringLiteral("toolAction_dnsLookupAdvanced"))->trigger();
    EXPECT_EQ(model->tool(), ToolKind::dnsLookupAdvanced);
}

TEST_F(WindowFrame, SidebarSwitchHidesAndShowsThroughTheModel)
{
    QAction* toggle = window->findChild<QAction*>(QStringLiteral("toggleSidebarAction"));
    ASSERT_NE(toggle, nullptr);
    EXPECT_TRUE(toggle->isChecked());
    // Drops the calls made while opening, so that the comparison below proves the switch asks for
    // exactly one save.
    session.calls.clear();
    toggle->trigger();
    EXPECT_FALSE(model->sidebarVisible());
    EXPECT_FALSE(sidebar()->isVisible());
    EXPECT_EQ(session.calls, std::vector<std::string> { "schedule" });
    // Now the other direction: the model changes first, and both the sidebar and the check mark of
    // the action have to follow.
    model->setSidebarVisible(true);
    EXPECT_TRUE(sidebar()->isVisible());
    EXPECT_TRUE(toggle->isChecked());
}

TEST_F(WindowFrame, SidebarKeepsItsWidthLimits)
{
    EXPECT_EQ(sidebar()->minimumWidth(), 160);
    EXPECT_EQ(sidebar()->maximumWidth(), 260);
    EXPECT_GE(sidebar()->width(), 160);
    EXPECT_LE(sidebar()->width(), 260);
    // This minimum belongs to the content under the menu bar and toolbar, so the window's own
    // minimum height has to be larger to leave room for them.
    EXPECT_GE(window->root()->minimumWidth(), 760);
    EXPECT_GE(window->root()->minimumHeight(), 480);
}

TEST_F(WindowFrame, AtTheMinimumSizeTheStatusBarAndTheWholeSidebarShow)
{
    auto* bar = window->findChild<StatusBarView*>(QStringLiteral("statusBar"));
    ASSERT_NE(bar, nullptr);
    // The window is made as small as it allows. The size check after the events shows that no
    // layout pass has pushed it larger again.
    window->resize(window->minimumSize());
    QCoreApplication::processEvents();
    EXPECT_EQ(window->size(), window->minimumSize());
    // The content keeps its own minimum under the menu bar and the toolbar.
    EXPECT_GE(window->root()->width(), 760);
    EXPECT_GE(window->root()->height(), 480);
    // Moves a rectangle from a widget's own coordinates into the window's, so that it can be
    // compared with the window's rectangle.
    const auto inWindow
        = [this](const QWidget& w, const QRect& r) { return QRect(w.mapTo(window, r.topLeft()), r.size()); };
    // Every tool is shown in turn because each brings its own view, and a view that needs more
    // room could squeeze the status bar or push it out of the window.
    for (ToolKind tool : allToolKinds) {
        SCOPED_TRACE(qtText(title(tool)).toStdString());
        model->setTool(tool);
        QCoreApplication::processEvents();
        EXPECT_TRUE(bar->isVisible());
        EXPECT_EQ(bar->height(), 28);
        EXPECT_TRUE(window->rect().contains(inWindow(*bar, bar->rect())));
    }
    QListWidgetItem* last = sidebar()->item(sidebar()->count() - 1);
    // Makes sure that the row measured below really is the end of the list. A list that had lost
    // its last tools would fit more easily and hide the problem.
    ASSERT_EQ(last->text(), "Zone");
    const QRect lastRow = sidebar()->visualItemRect(last);
    // Two checks are needed: the row has to lie inside the viewport, and that part of the viewport
    // has to lie inside the window, which could cut it off.
    EXPECT_TRUE(sidebar()->viewport()->rect().contains(lastRow));
    EXPECT_TRUE(window->rect().contains(inWindow(*sidebar()->viewport(), lastRow)));
}

TEST_F(WindowFrame, LongStatusLineStaysOnOneLine)
{
    auto* bar = window->findChild<StatusBarView*>(QStringLiteral("statusBar"));
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->height(), 28);
    auto* line = bar->findChild<QLabel*>(QStringLiteral("statusLine"));
    EXPECT_FALSE(line->wordWrap());
    EXPECT_LE(line->height(), 28);
}

// Writes a light and a dark picture for people to look at. It fails only when the folder, the grab
// or the saving fails, since the pictures are not compared with a reference.
TEST_F(WindowFrame, ScreenshotOfTheWindow)
{
    model->setTool(ToolKind::dnsLookupAdvanced);
    window->resize(1040, 700);
    QCoreApplication::processEvents();
    const QString folder = QStringLiteral(VANTREL_ARTEFACT_DIR);
    // mkpath() also succeeds when the folder is already there, so repeated runs overwrite the same
    // two files.
    ASSERT_TRUE(QDir().mkpath(folder));
    const QPixmap shot = window->grab();
    EXPECT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(folder + QStringLiteral("/window-light.png")));

    QApplication::setPalette(darkPalette());
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->grab().save(folder + QStringLiteral("/window-dark.png")));
    QApplication::setPalette(lightPalette());
}

// The colour of a sidebar row's icon, as the row draws it.
QColor rowIconColour(const QListWidgetItem& item)
{
    // The pixmap is asked for at a device pixel ratio of 1.0, which keeps the result independent
    // of the screen's scaling.
    return testing::strokeColour(item.icon().pixmap(QSize(18, 18), 1.0));
}

TEST_F(WindowFrame, AnAppearanceChangedFromAnotherWindowTintsTheSidebarInActiveColours)
{
    // Given the window behind a Settings-like window that has the focus,
    QWidget settingsLike;
    settingsLike.resize(300, 200);
    settingsLike.show();
    settingsLike.activateWindow();
    // Activation is granted by the window system some time after the request, so the test waits
    // for it before relying on which window is in front.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&settingsLike));
    ASSERT_FALSE(window->isActiveWindow());
    // Light comes last, so the application is left with the light palette.
    for (const QPalette& chosen : { darkPalette(), lightPalette() }) {
        SCOPED_TRACE(isDarkPalette(chosen) ? "dark" : "light");
        // when the appearance changes there,
        QApplication::setPalette(chosen);
        QCoreApplication::processEvents();
        // the rows take the active highlight, not the pale one of an inactive window,
        const QColor active = chosen.color(QPalette::Active, QPalette::Highlight);
        // The comparison below means something only if the active and inactive highlights differ.
        // With equal colours an icon tinted from the wrong group would pass.
        ASSERT_NE(active.rgb(), chosen.color(QPalette::Inactive, QPalette::Highlight).rgb());
        EXPECT_EQ(rowIconColour(*row("Zone")).rgb(), active.rgb());
        // and keep it once the window is in front again.
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        EXPECT_EQ(rowIconColour(*row("Zone")).rgb(), active.rgb());
        // Puts the tested window behind again, so that the next palette also arrives while it is
        // inactive.
        settingsLike.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&settingsLike));
    }
}

// WCAG contrast ratio of two opaque colours.
double contrastRatio(const QColor& a, const QColor& b)
{
    // Relative luminance: each channel is made linear first and then weighted. The weights add up
    // to 1, so black gives 0 and white gives 1.
    const auto luminance = [](const QColor& c) {
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    // The lighter colour is always on top, so the order of the arguments does not matter and the
    // result runs from 1 to 21. Black and white give (1 + 0.05) / (0 + 0.05) = 21, and equal
    // colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The colour in `area` that stands out most from `background`.
QColor mostContrasting(const QImage& image, const QRect& area, const QColor& background)
{
    // Starting from the background means that an evenly filled area returns the background itself,
    // with a contrast of 1. Smoothed edge pixels are blends and contrast less than the solid core
    // of a stroke, so the core's colour wins.
    QColor best = background;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (contrastRatio(image.pixelColor(x, y), background) > contrastRatio(best, background))
                best = image.pixelColor(x, y);
    return best;
}

TEST_F(WindowFrame, TheSelectedToolsSymbolTakesItsLabelsContrastFocusedOrNot)
{
    model->setTool(ToolKind::dnsZone);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QListWidget* list = sidebar();
    QListWidgetItem* zone = row("Zone");
    ASSERT_NE(zone, nullptr);
    ASSERT_TRUE(zone->isSelected());
    // A second place for the focus inside the same window. The sidebar can lose the focus while
    // its window stays active, which separates the two effects.
    QWidget* field = window->root()->toolView()->findChild<QLineEdit*>(QStringLiteral("domainField"));
    ASSERT_NE(field, nullptr);
    for (const QPalette& chosen : { lightPalette(), darkPalette() }) {
        for (const bool sidebarFocused : { true, false }) {
            SCOPED_TRACE(std::string(isDarkPalette(chosen) ? "dark" : "light") + (sidebarFocused ? ", focused" : ", not focused"));
            QApplication::setPalette(chosen);
            QCoreApplication::processEvents();
            if (sidebarFocused)
                list->setFocus();
            else
                field->setFocus();
            QCoreApplication::processEvents();
            // The row's colours can depend on the focus, so the case is measured only if the focus
            // really is where it was asked to be.
            ASSERT_EQ(list->hasFocus(), sidebarFocused);
            const QImage image = list->viewport()->grab().toImage();
            const QRect rowRect = list->visualItemRect(zone);
            // Two pixels from the right edge is outside both areas searched below, as the label's
            // area already stops eight pixels short of that edge.
            const QColor background = image.pixelColor(rowRect.right() - 2, rowRect.center().y());
            // Divides the row into a symbol part and a label part. For an icon 18 wide this is
            // left + 32: the symbol is searched from left + 8 to left + 32 and the label from left
            // + 36, so no column is shared.
            const int iconRight = rowRect.left() + 12 + list->iconSize().width() + 2;
            const QColor symbol = mostContrasting(
                image, QRect(QPoint(rowRect.left() + 8, rowRect.top() + 2), QPoint(iconRight, rowRect.bottom() - 2)), background);
            const QColor label = mostContrasting(image,
                QRect(QPoint(iconRight + 4, rowRect.top() + 2), QPoint(rowRect.right() - 8, rowRect.bottom() - 2)), background);
            const double symbolContrast = contrastRatio(symbol, background);
            const double labelContrast = contrastRatio(label, background);
            // Without this floor a symbol and a label that both vanish into the background would
            // agree with each other and pass.
            EXPECT_GT(labelContrast, 3.0);
            // The tolerance grows with the label's contrast: a label at 10 accepts a symbol from
            // 8.5 to 11.5.
            EXPECT_NEAR(symbolContrast, labelContrast, labelContrast * 0.15)
                << symbol.name().toStdString() << " and " << label.name().toStdString() << " on "
                << background.name().toStdString();
        }
    }
    QApplication::setPalette(lightPalette());
}

TEST(Appearance, SettingChoosesThePalette)
{
    struct Case
    {
        const char* name;
        std::optional<QString> stored;
        QPalette desktop;
        bool dark;
    };
    // The stored word is compared by exact case. "Dark" is tried over both desktops because it has
    // to give light over the light one and dark over the dark one, which a fixed fallback could
    // not do.
    const Case cases[] = {
        { "dark", QStringLiteral("dark"), lightPalette(), true },
        { "light over a dark desktop", QStringLiteral("light"), darkPalette(), false },
        { "wrong letter case follows a light desktop", QStringLiteral("Dark"), lightPalette(), false },
        { "wrong letter case follows a dark desktop", QStringLiteral("Dark"), darkPalette(), true },
        { "absent follows the desktop", std::nullopt, darkPalette(), true },
        { "system", QStringLiteral("system"), lightPalette(), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the "absent" row would still find the value written by the row before it.
        testing::clearSettings();
        if (c.stored)
            AppSettings().setValue(AppSettings::appearanceKey, *c.stored);
        EXPECT_EQ(isDarkPalette(paletteFor(AppSettings().appearance(), c.desktop)), c.dark);
    }
    testing::clearSettings();
}

TEST(Appearance, ToolbarExtensionShowsTheFusionIcon)
{
    testing::clearSettings();
    applyAppearance(*qApp, AppSettings());
    // A separate, plain Fusion instance serves as the reference for the style that the application
    // has installed.
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    struct Case
    {
        const char* name;
        Qt::Orientation orientation;
        Qt::LayoutDirection direction;
        bool appearanceChanged; // after the toolbar was made, before its icon was drawn
        QStyle::StandardPixmap expected;
    };
    const Case cases[] = {
        { "horizontal", Qt::Horizontal, Qt::LeftToRight, false, QStyle::SP_ToolBarHorizontalExtensionButton },
        { "horizontal, right to left", Qt::Horizontal, Qt::RightToLeft, false,
            QStyle::SP_ToolBarHorizontalExtensionButton },
        { "vertical", Qt::Vertical, Qt::LeftToRight, false, QStyle::SP_ToolBarVerticalExtensionButton },
        { "horizontal, the appearance changed since", Qt::Horizontal, Qt::LeftToRight, true,
            QStyle::SP_ToolBarHorizontalExtensionButton },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QToolBar bar;
        bar.setLayoutDirection(c.direction);
        bar.setOrientation(c.orientation);
        // The toolbar and its button already exist here, so this shows that an icon handed out
        // earlier still draws correctly after the appearance is applied again.
        if (c.appearanceChanged)
            applyAppearance(*qApp, AppSettings());
        // This is the object name that Qt itself gives to the button for the items that do not
        // fit.
        auto* extension = bar.findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"));
        ASSERT_NE(extension, nullptr);
        QStyleOption option;
        // Copies the button's layout direction, palette and state into the option, so that the
        // reference icon is chosen under the same conditions, right to left included.
        option.initFrom(extension);
        const QIcon expected = fusion->standardIcon(c.expected, &option);
        for (const QSize size : { QSize(16, 16), QSize(32, 32) }) {
            for (const QIcon::Mode mode : { QIcon::Normal, QIcon::Disabled }) {
                EXPECT_EQ(extension->icon().pixmap(size, mode).toImage(), expected.pixmap(size, mode).toImage())
                    << size.width() << " " << int(mode);
            }
        }
        // Two missing icons would produce equal empty images, so the comparisons above need this
        // check beside them.
        EXPECT_FALSE(extension->icon().isNull());
    }
}

TEST(Appearance, ToolbarsLookAsFusionDrawsThem)
{
    applyAppearance(*qApp, AppSettings());
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    QMainWindow window;
    QToolBar* bar = window.addToolBar(QStringLiteral("Toolbar"));
    struct Case
    {
        QSize size;
        qreal ratio;
        QPalette palette;
        QStyle::State state;
        Qt::Orientation orientation;
        QStyleOptionToolBar::ToolBarPosition position;
    };
    const QStyle::State active = QStyle::State_Enabled | QStyle::State_Active;
    const auto middle = QStyleOptionToolBar::Middle;
    // The rows vary one drawing input after another: active state, place in the line, palette,
    // scale and orientation. The two narrow bars test the widths at which the two ends nearly meet
    // or overlap.
    const Case cases[] = {
        { QSize(1040, 41), 1.0, lightPalette(), active, Qt::Horizontal, QStyleOptionToolBar::OnlyOne },
        { QSize(1040, 41), 1.0, lightPalette(), QStyle::State_Enabled, Qt::Horizontal, QStyleOptionToolBar::OnlyOne },
        { QSize(2000, 30), 1.0, darkPalette(), active, Qt::Horizontal, QStyleOptionToolBar::Beginning },
        { QSize(300, 36), 2.0, lightPalette(), active, Qt::Horizontal, QStyleOptionToolBar::End },
        { QSize(33, 40), 1.0, lightPalette(), active, Qt::Horizontal, middle }, // hardly longer than its ends
        { QSize(20, 40), 1.0, lightPalette(), active, Qt::Horizontal, middle },  // shorter than its ends
        { QSize(40, 700), 1.0, lightPalette(), active, Qt::Vertical, middle },
        { QSize(500, 40), 1.5, darkPalette(), active, Qt::Horizontal, middle },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size.width()) + "x" + std::to_string(c.size.height()) + " at "
            + std::to_string(c.ratio));
        QStyleOptionToolBar option;
        option.initFrom(bar);
        option.rect = QRect(QPoint(0, 0), c.size);
        option.palette = c.palette;
        // Orientation reaches the style through this flag and again through the toolbar area, so
        // both are derived from the same field and cannot disagree.
        option.state = c.state | (c.orientation == Qt::Horizontal ? QStyle::State_Horizontal : QStyle::State_None);
        option.toolBarArea = c.orientation == Qt::Horizontal ? Qt::TopToolBarArea : Qt::LeftToolBarArea;
        option.positionOfLine = c.position;
        option.positionWithinLine = c.position;
        auto drawn = [&](const QStyle& style) {
            // The image is sized in device pixels while the option keeps logical ones. A bar of
            // 300x36 at 2.0 is drawn into 600x72 pixels, and one of 500x40 at 1.5 into 750x60.
            QImage image(c.size * c.ratio, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(c.ratio);
            // A new QImage has undefined contents. Without the fill, pixels that a style leaves
            // alone could differ between the two images by chance.
            image.fill(c.palette.color(QPalette::Window));
            QPainter painter(&image);
            style.drawControl(QStyle::CE_ToolBar, &option, &painter, bar);
            // The painter has to let go of the image before it is returned, because the painter is
            // destroyed only after the return value has been made.
            painter.end();
            return image;
        };
        EXPECT_EQ(drawn(*QApplication::style()), drawn(*fusion));
    }
}

TEST(Appearance, PalettesKeepTextReadable)
{
    for (const QPalette& p : { lightPalette(), darkPalette() }) {
        for (auto [back, fore] : { std::pair { QPalette::Window, QPalette::WindowText },
                 { QPalette::Base, QPalette::Text }, { QPalette::Button, QPalette::ButtonText },
                 { QPalette::Highlight, QPalette::HighlightedText } }) {
            // Lightness runs from 0 to 255, so black on white has a gap of 255, while a gap of
            // exactly 100 already fails. Only the active colour group is checked.
            const int gap = std::abs(
                p.color(QPalette::Active, back).lightness() - p.color(QPalette::Active, fore).lightness());
            EXPECT_GT(gap, 100) << int(back);
        }
    }
}

} // namespace
} // namespace vantrel::app
