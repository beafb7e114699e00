// Quoting of values and file names for the shell, and the block structure of a tool's commands.
#include "core/TerminalCommand.h"

#include "app/core/ShellTesting.h"

#include <gtest/gtest.h>

namespace vantrel::app {
namespace {

TEST(TerminalCommandQuote, BareOnlyWhenTheShellTakesTheValueAsItIs)
{
    struct Case
    {
        const char* name;
        QString value;
        QString quoted;
    };
    const Case cases[] = {
        { "empty", QString(), QStringLiteral("''") },
        { "plain file", QStringLiteral("cert.pem"), QStringLiteral("cert.pem") },
        { "space", QStringLiteral("my cert.pem"), QStringLiteral("'my cert.pem'") },
        { "single quote", QStringLiteral("it's.pem"), QStringLiteral("'it'\\''s.pem'") },
        { "lone hyphen", QStringLiteral("-"), QStringLiteral("./-") },
        { "option-like", QStringLiteral("-key.pem"), QStringLiteral("./-key.pem") },
        { "option-like with a space", QStringLiteral("-a b"), QStringLiteral("'./-a b'") },
        { "Unicode letters", QStringLiteral("caf\u00e9.pem"), QStringLiteral("caf\u00e9.pem") },
        { "tilde", QStringLiteral("~/x.pem"), QStringLiteral("'~/x.pem'") },
        { "dollar", QStringLiteral("$HOME"), QStringLiteral("'$HOME'") },
        { "the nine", QStringLiteral("user@host:/a+b=c,d"), QStringLiteral("user@host:/a+b=c,d") },
        { "looks like a placeholder", QStringLiteral("<x>"), QStringLiteral("'<x>'") },
        { "history expansion", QStringLiteral("a!b"), QStringLiteral("'a!b'") },
        { "line feed", QStringLiteral("a\nb"), QStringLiteral("$'a\\nb'") },
        { "tab and carriage return", QStringLiteral("a\tb\r"), QStringLiteral("$'a\\tb\\r'") },
        { "escape and quotes beside a control", QStringLiteral("\x1b[2J'\\"), QStringLiteral("$'\\x1b[2J\\'\\\\'") },
        { "line separator", QStringLiteral("a\u2028b"), QStringLiteral("$'a\\xe2\\x80\\xa8b'") },
        { "right-to-left override", QStringLiteral("gpj.\u202eexe"), QStringLiteral("$'gpj.\\xe2\\x80\\xaeexe'") },
        { "hyphen and line feed", QStringLiteral("-x\ny"), QStringLiteral("$'./-x\\ny'") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TerminalCommand::quote(c.value), c.quoted);
    }
}

TEST(TerminalCommandQuote, HostileValuesComeBackFromBashUnchanged)
{
    const QStringList values {
        QStringLiteral("it's \"quoted\""),
        QStringLiteral("$(touch pwned) `id` ${HOME}"),
        QStringLiteral("!! !$ !-1"),
        QStringLiteral("a\nrm -rf x\n"),
        QStringLiteral("\r\t\x01\x7f end"),
        QStringLiteral("back\\slash\\'"),
        QStringLiteral("caf\u00e9 \u2028 \u0085 \u202e \U0001F600"),
        QStringLiteral("*?[a] {a,b} ; & | > <"),
        QStringLiteral("#not a comment"),
        QStringLiteral("=x"),
    };
    QStringList words;
    for (const QString& value : values)
        words.append(TerminalCommand::quote(value));
    for (const QString& value : values)
        words.append(TerminalCommand::quoteAlways(value));
    // Every quoted word stays on its line.
    for (const QString& word : words)
        EXPECT_FALSE(word.contains(QLatin1Char('\n')) || word.contains(QLatin1Char('\r'))) << word.toStdString();
    const QStringList back = testing::bashWords(words.join(QLatin1Char(' ')));
    EXPECT_EQ(back, values + values);

    // A leading hyphen keeps the value a path that no program takes for an option.
    EXPECT_EQ(testing::bashWords(TerminalCommand::quote(QStringLiteral("-rf\n"))), QStringList { QStringLiteral("./-rf\n") });
}

TEST(TerminalCommandFileName, PlaceholderUnlessTheNameIsUsable)
{
    const QString placeholder = QStringLiteral("<certificate.pem>");
    EXPECT_EQ(TerminalCommand::fileName(std::nullopt, placeholder), placeholder);
    EXPECT_EQ(TerminalCommand::fileName(QString(), placeholder), placeholder);
    EXPECT_EQ(TerminalCommand::fileName(QStringLiteral("Pasted text"), placeholder), placeholder);
    EXPECT_EQ(TerminalCommand::fileName(QStringLiteral("a b.pem"), placeholder), QStringLiteral("'a b.pem'"));
    EXPECT_EQ(TerminalCommand::fileName(QStringLiteral("pasted text"), placeholder), QStringLiteral("'pasted text'"));
}

TEST(TerminalCommandBlocks, CommentsStartBlocksAndTheTextHasNoBlankLines)
{
    TerminalCommand commands;
    commands.command(QStringLiteral("first"))
        .comment(QStringLiteral("One"))
        .comment(QStringLiteral("and more"))
        .command(QStringLiteral("a"))
        .command(QStringLiteral("b"))
        .comment(QStringLiteral("Two"))
        .command(QStringLiteral("c"));
    EXPECT_EQ(commands.blocks(),
        (QList<ShellBlock> { { {}, { QStringLiteral("first") } },
            { { QStringLiteral("One"), QStringLiteral("and more") }, { QStringLiteral("a"), QStringLiteral("b") } },
            { { QStringLiteral("Two") }, { QStringLiteral("c") } } }));
    EXPECT_EQ(commands.text(), QStringLiteral("first\n# One\n# and more\na\nb\n# Two\nc"));
    EXPECT_TRUE(commands.hasCommand());
    // The text reads back into the same blocks.
    EXPECT_EQ(TerminalCommand::parse(commands.text()), commands);

    const TerminalCommand note = TerminalCommand::note(QStringLiteral("Enter a host."));
    EXPECT_EQ(note.text(), QStringLiteral("# Enter a host."));
    EXPECT_FALSE(note.hasCommand());
    EXPECT_TRUE(TerminalCommand().text().isEmpty());
    EXPECT_TRUE(testing::bashParses(commands));
}

} // namespace
} // namespace vantrel::app
