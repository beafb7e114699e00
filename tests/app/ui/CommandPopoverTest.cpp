/*
 * Tests the popover that shows shell commands equivalent to a tool's work, from splitting the text
 * to the button that opens it. Parsed text becomes blocks of one comment plus command lines, drawn
 * as labels and copy buttons that the tests find by object name. The popover takes its command
 * from a function given at construction, and refresh() brings in a change of input. The last tests
 * tie the popup to a flag in WindowModel, in both directions. Copies are checked through the
 * application's one clipboard.
 */
#include "views/CommandPopover.h"

#include "Fixtures.h"
#include "app/core/AppEnvironment.h"
#include "core/WindowModel.h"
#include "look/Appearance.h"
#include "tools/checksum/ChecksumState.h"
#include "toolset/ToolList.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QScrollArea>
#include <QTest>
#include <gtest/gtest.h>

namespace vantrel::app {
namespace {

// The first comment after a command line begins the next block. IDs count up from 0 in text order.
TEST(CommandPopoverBlocks, SplitsAtCommentsAfterCommands)
{
    struct Case
    {
        const char* name;
        QString text;
        QList<CommandBlock> blocks;
    };
    // Comment lines lose the # and the whitespace around them and are joined by one space, so "#
    // Two" and a bare "#" give "Two " with a space at its end. Command lines keep their
    // indentation and backslashes. A # marks a comment only in the first column. Text made of
    // blank lines gives no blocks, just like empty text.
    const Case cases[] = {
        { "comment only", QStringLiteral("# Enter a host name first."),
            { { 0, QStringLiteral("Enter a host name first."), QString() } } },
        { "comments merge, blank line dropped",
            QStringLiteral("# Connect\n#   and show the chain\nopenssl s_client \\\n  -connect example.net:443\n\n"
                           "  -showcerts"),
            { { 0, QStringLiteral("Connect and show the chain"),
                QStringLiteral("openssl s_client \\\n  -connect example.net:443\n  -showcerts") } } },
        { "a comment after a command starts a block",
            QStringLiteral("# One\ncmd one\n# Two\n#\ncmd two\n"),
            { { 0, QStringLiteral("One"), QStringLiteral("cmd one") }, { 1, QStringLiteral("Two "), QStringLiteral("cmd two") } } },
        { "an indented # is a command", QStringLiteral("  # not a comment"),
            { { 0, QString(), QStringLiteral("  # not a comment") } } },
        { "command before any comment", QStringLiteral("dig example.net\n# then"),
            { { 0, QString(), QStringLiteral("dig example.net") }, { 1, QStringLiteral("then"), QString() } } },
        { "tabs trimmed from comments", QStringLiteral("#\tTabbed\t"), { { 0, QStringLiteral("Tabbed"), QString() } } },
        { "nothing", QString(), {} },
        { "only blank lines", QStringLiteral("\n \n\t\n"), {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CommandPopover::blocks(TerminalCommand::parse(c.text)), c.blocks);
    }
}

// The values fit 20 plus 110 per block, held between 60 and 420: three blocks give 350, ten would
// give 1120 and stop at 420, and none would give 20 and is raised to 60.
TEST(CommandPopoverBlocks, IdealHeight)
{
    EXPECT_EQ(CommandPopover::idealHeight(1), 130);
    EXPECT_EQ(CommandPopover::idealHeight(3), 350);
    EXPECT_EQ(CommandPopover::idealHeight(10), 420);
    EXPECT_EQ(CommandPopover::idealHeight(0), 60);
}

// Looks the buttons up anew on each call and relies on findChildren() returning them in block
// order.
QStringList buttonTexts(const CommandPopover& popover)
{
    QStringList out;
    for (auto* b : popover.findChildren<QToolButton*>(QStringLiteral("copyCommandButton")))
        out.append(b->text());
    return out;
}

// There is one mark at a time: a copy sets "Copied" on the button just clicked and returns the
// earlier one to its usual caption.
TEST(CommandPopoverView, CopiesOneCommandOrEverythingAndMovesTheMark)
{
    const QString text = QStringLiteral("# Fetch the chain\nopenssl s_client -connect example.net:443\n"
                                        "# Check OCSP\n    openssl ocsp -issuer ca.pem \\\n      -cert leaf.pem");
    // The lambda holds text by reference, so text is declared first and outlives the popover.
    CommandPopover popover([&] { return TerminalCommand::parse(text); });
    EXPECT_EQ(popover.findChild<QLabel*>(QStringLiteral("commandTitle"))->text(), QStringLiteral("Terminal Commands"));
    auto* copyAll = popover.findChild<QToolButton*>(QStringLiteral("copyAllButton"));
    EXPECT_FALSE(copyAll->isHidden());
    // Two blocks give 20 + 2 * 110 = 240, which is below the limit of 420.
    EXPECT_EQ(popover.findChild<QScrollArea*>(QStringLiteral("commandScroll"))->height(), 240);

    auto buttons = popover.findChildren<QToolButton*>(QStringLiteral("copyCommandButton"));
    ASSERT_EQ(buttons.size(), 2);
    buttons[1]->click();
    // The block's comment is left out, while the leading spaces and the line break after the
    // backslash stay.
    EXPECT_EQ(QApplication::clipboard()->text(),
        QStringLiteral("    openssl ocsp -issuer ca.pem \\\n      -cert leaf.pem"));
    EXPECT_EQ(buttonTexts(popover), (QStringList { "Copy", "Copied" }));

    buttons[0]->click();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("openssl s_client -connect example.net:443"));
    EXPECT_EQ(buttonTexts(popover), (QStringList { "Copied", "Copy" }));
    // 0 is the first block's ID, so "nothing copied" must be a state of its own; the wait below
    // looks for that state.
    EXPECT_EQ(popover.copiedID(), 0);

    copyAll->click();
    // Unlike the buttons of single blocks, this one copies the comments too.
    EXPECT_EQ(QApplication::clipboard()->text(), text);
    EXPECT_EQ(copyAll->text(), QStringLiteral("Copied"));
    EXPECT_EQ(buttonTexts(popover), (QStringList { "Copy", "Copy" }));

    // The mark goes by itself; the earlier copies' timers leave it alone until its own runs.
    ASSERT_TRUE(testing::processEventsUntil([&] { return !popover.copiedID(); }, 30000));
    EXPECT_EQ(copyAll->text(), QStringLiteral("Copy All"));
}

// A lone comment makes the title singular. The Copy All button still exists but is hidden, whereas
// no command box is created.
TEST(CommandPopoverView, ASingleCommentShowsNoCommandBoxAndNoCopyAll)
{
    CommandPopover popover([] { return TerminalCommand::note(QStringLiteral("Enter a host name and press Connect.")); });
    EXPECT_EQ(popover.findChild<QLabel*>(QStringLiteral("commandTitle"))->text(), QStringLiteral("Terminal Command"));
    EXPECT_TRUE(popover.findChild<QToolButton*>(QStringLiteral("copyAllButton"))->isHidden());
    EXPECT_FALSE(popover.findChild<QFrame*>(QStringLiteral("commandBox")));
    EXPECT_EQ(popover.findChild<QLabel*>(QStringLiteral("commandComment"))->text(),
        QStringLiteral("Enter a host name and press Connect."));
}

TEST(CommandPopoverView, ShowsTheCurrentToolsBlocksAndFollowsItsInput)
{
    WindowModel model(testing::services(), std::nullopt, standardToolTable());
    model.setTool(ToolKind::checksum);
    CommandPopover popover([&] { return model.terminalCommand(); });
    // Searches the popover on each call, so the result shows the labels as they are after
    // refresh() and keeps no pointers from before it.
    const auto comments = [&] {
        QStringList out;
        for (auto* label : popover.findChildren<QLabel*>(QStringLiteral("commandComment")))
            out.append(label->text());
        return out;
    };
    const auto commands = [&] {
        QStringList out;
        for (auto* label : popover.findChildren<QLabel*>(QStringLiteral("commandText")))
            out.append(label->text());
        return out;
    };
    EXPECT_EQ(comments(), QStringList { QStringLiteral("Drop a file or paste text to see the equivalent checksum commands.") });
    EXPECT_TRUE(commands().isEmpty());

    auto* checksum = model.stateAs<ChecksumState>(ToolKind::checksum);
    ASSERT_TRUE(checksum);
    checksum->setText(QStringLiteral("hello"));
    checksum->setExpected(QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
    // Makes the popover take the command from the model again, now that both inputs are set.
    popover.refresh();
    // One box per generator block, each line as the generator wrote it.
    EXPECT_EQ(comments(),
        (QStringList { QStringLiteral("SHA-256 (the usual one); sha1sum, sha384sum or sha512sum for the others"),
            QStringLiteral("The same with openssl"), QStringLiteral("Compare with an expected hash (prints OK or FAILED)"),
            QStringLiteral("Pasted text is hashed without a trailing newline: printf, not echo") }));
    EXPECT_EQ(commands(),
        (QStringList { QStringLiteral("sha256sum <file>\nmd5sum <file>"), QStringLiteral("openssl dgst -sha256 <file>"),
            QStringLiteral("echo '<expected-hash>  <file>' | sha256sum -c"), QStringLiteral("printf '%s' '<text>' | sha256sum") }));
    EXPECT_EQ(popover.findChild<QLabel*>(QStringLiteral("commandTitle"))->text(), QStringLiteral("Terminal Commands"));

    auto buttons = popover.findChildren<QToolButton*>(QStringLiteral("copyCommandButton"));
    ASSERT_EQ(buttons.size(), 4);
    buttons[0]->click();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("sha256sum <file>\nmd5sum <file>"));
    popover.findChild<QToolButton*>(QStringLiteral("copyAllButton"))->click();
    // The model is asked again for the expected text, so Copy All is held to the source and not to
    // the labels.
    EXPECT_EQ(QApplication::clipboard()->text(), model.terminalCommand().text());

    // Saves a picture in each palette and checks only that the file was written. The folder is
    // made first because saving an image does not create it.
    for (const bool dark : { false, true }) {
        popover.setPalette(dark ? darkPalette() : lightPalette());
        popover.adjustSize();
        const QString folder = QStringLiteral(VANTREL_ARTEFACT_DIR);
        QDir().mkpath(folder);
        EXPECT_TRUE(popover.grab().save(folder + (dark ? QStringLiteral("/command-popover-dark.png") : QStringLiteral("/command-popover-light.png"))));
    }
    checksum->cancel();
}

// Flag and popup must agree whichever changes first: the button, the flag or the popup itself.
TEST(TerminalCommandButtonTest, OpensAndClosesWithTheModelsFlag)
{
    WindowModel model(testing::services(), std::nullopt, standardToolTable());
    QWidget window;
    // The window is the button's parent and deletes it. It is declared after the model, so the
    // button is gone before the model it refers to.
    auto* button = new TerminalCommandButton(model, &window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(button->text(), QStringLiteral("Terminal Command"));

    button->click();
    EXPECT_TRUE(model.showsTerminalCommand());
    ASSERT_TRUE(button->popup());
    EXPECT_TRUE(button->popup()->isVisible());
    // No command yet: the popover shows the tool's hint and no command.
    EXPECT_FALSE(button->popover()->findChild<QLabel*>(QStringLiteral("commandText")));
    EXPECT_TRUE(button->popover()->findChild<QLabel*>(QStringLiteral("commandComment")));

    // No events are processed before the next check, so clearing the flag has to hide the popup at
    // once.
    model.setShowsTerminalCommand(false);
    EXPECT_FALSE(button->popup()->isVisible());

    // The menu's toggle opens it too, and closing the popup clears the flag.
    model.setShowsTerminalCommand(true);
    EXPECT_TRUE(button->popup()->isVisible());
    button->popup()->close();
    EXPECT_FALSE(model.showsTerminalCommand());
}

TEST(TerminalCommandButtonTest, ReturnPressesTheFocusedCopyButton)
{
    WindowModel model(testing::services(), std::nullopt, standardToolTable());
    // This tool offers a command before anything is entered; a hint alone would give nothing to
    // copy.
    model.setTool(ToolKind::random);
    QWidget window;
    auto* button = new TerminalCommandButton(model, &window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    button->click();
    ASSERT_TRUE(button->popup() && button->popup()->isVisible());
    auto* copy = button->popover()->findChild<QToolButton*>(QStringLiteral("copyCommandButton"));
    ASSERT_NE(copy, nullptr);
    // A known text goes in first, so one left by an earlier copy cannot pass the check below.
    QApplication::clipboard()->setText(QStringLiteral("before"));
    copy->setFocus();
    QTest::keyClick(copy, Qt::Key_Return);
    EXPECT_EQ(QApplication::clipboard()->text(), model.terminalCommand().blocks().front().commands.join(u'\n'));
    EXPECT_EQ(copy->text(), QStringLiteral("Copied"));
    // Copying must leave the popup open, or the "Copied" caption would never be seen.
    EXPECT_TRUE(button->popup()->isVisible());
}

} // namespace
} // namespace vantrel::app
