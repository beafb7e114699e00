// The shared parts of the forms: host, name and address fields hold one line of at most 255 bytes,
// whichever way the text comes in, refused whole with the problem line the window's own paste rule
// gives; a form's page scrolls only when it has something to scroll.
#include "Fixtures.h"
#include "settings/ResolverEditor.h"
#include "toolset/ToolList.h"
#include "views/FormRows.h"
#include "windows/WindowRoot.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QTest>
#include <QToolTip>
#include <gtest/gtest.h>

namespace vantrel::app {
namespace {

// Each case gets a new field, an earlier text and a paste from the real clipboard, then both the
// text left and the tool tip are compared. The last part reaches the same bound by key press, with
// no clipboard involved.
TEST(OneLineField, PastesAndTypingPastTheBoundAreRefusedWhole)
{
    struct Case
    {
        const char* name;
        QString before;
        QString pasted;
        // Equal to `before` in every case that expects a problem, since a refused paste must
        // neither cut the new text to fit nor disturb the old.
        QString after;
        QString problem; // empty: taken without a word
    };
    const QString longest(255, QLatin1Char('a'));
    // 128 two-byte characters: 256 bytes in 128 characters.
    const QString wide(128, QChar(0x00E9));
    // The bound counts bytes of the whole resulting text, not characters or the paste alone: 128
    // two-byte characters make 256 and are refused, and so are 6 characters added to 250. A single
    // line end at the close is dropped, while one between two lines refuses the paste.
    const Case cases[] = {
        { "255 bytes", QString(), longest, longest, QString() },
        { "256 bytes", QString(), longest + QLatin1Char('a'), QString(), QStringLiteral("The pasted host is longer than 255 bytes.") },
        { "20 MB", QStringLiteral("kept.example"), QString(20 * 1024 * 1024, QLatin1Char('x')),
            QStringLiteral("kept.example"), QStringLiteral("The pasted host is longer than 255 bytes.") },
        { "128 characters of two bytes", QString(), wide, QString(),
            QStringLiteral("The pasted host is longer than 255 bytes.") },
        { "a line with its line end", QString(), QStringLiteral("example.com\n"), QStringLiteral("example.com"),
            QString() },
        { "two lines", QString(), QStringLiteral("a.example\nb.example"), QString(),
            QStringLiteral("The pasted host is more than one line.") },
        { "added to what is there", QString(250, QLatin1Char('b')), QStringLiteral("cccccc"),
            QString(250, QLatin1Char('b')), QStringLiteral("The pasted host is longer than 255 bytes.") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QLineEdit* field = formField("hostField", QString(), QStringLiteral("host"));
        // The field is made without a parent, so this pointer deletes it at the end of each round.
        const std::unique_ptr<QLineEdit> owner(field);
        field->show();
        field->setText(c.before);
        // The cursor goes to the end with nothing selected, so the paste adds to `before` instead
        // of replacing it.
        field->end(false);
        // The application has one tool tip for all widgets, so a message from the previous case
        // could be mistaken for this one's.
        QToolTip::hideText();
        QApplication::clipboard()->setText(c.pasted);
        field->paste();
        EXPECT_EQ(field->text(), c.after);
        if (c.problem.isEmpty())
            EXPECT_FALSE(QToolTip::isVisible());
        else
            EXPECT_EQ(QToolTip::text(), c.problem);
    }

    // Typing stops at the bound too.
    QLineEdit* field = formField("nameField", QString());
    const std::unique_ptr<QLineEdit> owner(field);
    field->show();
    field->setText(longest);
    field->end(false);
    QTest::keyClicks(field, QStringLiteral("z"));
    EXPECT_EQ(field->text(), longest);
    // Typed text gets the same wording as pasted text. The word "name" tells this message from the
    // last one of the loop, which spoke of a host.
    EXPECT_EQ(QToolTip::text(), QStringLiteral("The pasted name is longer than 255 bytes."));
}

TEST(FormPage, ShowsAScrollBarOnlyWithSomethingToScroll)
{
    QScrollArea page;
    // The page is laid out and counts as visible without appearing on the screen.
    page.setAttribute(Qt::WA_DontShowOnScreen);
    QVBoxLayout* column = scrollingFormColumn(page, QStringLiteral("formContent"));
    auto* block = new QWidget;
    block->setFixedHeight(100);
    // The layout hands the block to the content widget, which `setWidget` then gives to the page,
    // so the plain `new` needs no delete.
    column->addWidget(block);
    page.setWidget(column->parentWidget());
    page.resize(400, 600);
    page.show();
    QCoreApplication::processEvents();
    EXPECT_FALSE(page.verticalScrollBar()->isVisible());

    block->setFixedHeight(2000);
    // The new height reaches the scroll area through posted events, so the bar is waited for, up
    // to five seconds, instead of being checked at once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return page.verticalScrollBar()->isVisible(); }, 5000));
}

class OneLineFieldWindow : public testing::WindowTest
{
};

TEST_F(OneLineFieldWindow, EveryHostNameAndAddressFieldKeepsToTheBound)
{
    openWindow(standardToolTable());
    struct Case
    {
        ToolKind tool;
        const char* field;
    };
    const Case cases[] = {
        { ToolKind::server, "hostField" },
        { ToolKind::server, "serverNameField" },
        { ToolKind::serverAdvanced, "connectAddressField" },
        { ToolKind::dnsLookup, "nameField" },
        { ToolKind::dnsPropagation, "nameField" },
        { ToolKind::dnsZone, "domainField" },
        { ToolKind::dnsLookupAdvanced, "addressField" },
    };
    const QString huge(1024 * 1024, QLatin1Char('h'));
    for (const Case& c : cases) {
        // The tool's number is in the trace because `nameField` occurs under two tools.
        SCOPED_TRACE(std::string(c.field) + " of " + std::to_string(int(c.tool)));
        model->setTool(c.tool);
        QCoreApplication::processEvents();
        // Looked up again in each round, as the view shown depends on the tool just set.
        auto* field = window->root()->toolView()->findChild<QLineEdit*>(QString::fromLatin1(c.field));
        ASSERT_NE(field, nullptr);
        const QString before = field->text();
        QApplication::clipboard()->setText(huge);
        field->paste();
        EXPECT_EQ(field->text(), before);
        // Text put over a selection meets the same rule.
        field->selectAll();
        // An insert over a full selection would normally replace everything, so a refusal here has
        // to keep the selected text as well as drop the new one.
        field->insert(huge);
        EXPECT_EQ(field->text(), before);
    }

    // The custom resolvers' rows in Settings too.
    CustomResolverRow row(CustomResolver { QUuid::createUuid(), "home", "192.0.2.53", 53 });
    for (const char* name : { "name", "address" }) {
        SCOPED_TRACE(name);
        auto* field = row.findChild<QLineEdit*>(QString::fromLatin1(name));
        ASSERT_NE(field, nullptr);
        const QString before = field->text();
        QApplication::clipboard()->setText(huge);
        field->paste();
        EXPECT_EQ(field->text(), before);
    }
}

} // namespace
} // namespace vantrel::app
