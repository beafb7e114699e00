// The coreutils and openssl lines the Checksum tool shows, and its compare line.
#include "tools/checksum/ChecksumState.h"

#include "app/core/AppEnvironment.h"
#include "app/core/ShellTesting.h"

#include <QUrl>
#include <gtest/gtest.h>

namespace vantrel::app {
namespace {

TEST(ChecksumCommands, NameTheFileOrThePlaceholderAndNeverTheTypedHash)
{
    struct Case
    {
        const char* name;
        std::optional<QString> file; // a file of this name, else typed text
        QString text;
        QString expected;
        QString commands;
    };
    const QString hashLines = QStringLiteral("# SHA-256 (the usual one); sha1sum, sha384sum or sha512sum for the others\n"
                                             "sha256sum %1\n"
                                             "md5sum %1\n"
                                             "# The same with openssl\n"
                                             "openssl dgst -sha256 %1");
    const QString compare = QStringLiteral("\n# Compare with an expected hash (prints OK or FAILED)\n");
    const QString printfBlock = QStringLiteral("\n# Pasted text is hashed without a trailing newline: printf, not echo\n"
                                               "printf '%s' '<text>' | sha256sum");
    const QString md5 = QStringLiteral("d41d8cd98f00b204e9800998ecf8427e");
    const Case cases[] = {
        { "nothing", std::nullopt, QString(), QString(),
            QStringLiteral("# Drop a file or paste text to see the equivalent checksum commands.") },
        { "pasted text", std::nullopt, QStringLiteral("hello"), QString(), hashLines.arg(QStringLiteral("<file>")) + printfBlock },
        { "pasted text and a hash", std::nullopt, QStringLiteral("hello"), md5,
            hashLines.arg(QStringLiteral("<file>")) + compare + QStringLiteral("echo '<expected-hash>  <file>' | sha256sum -c")
                + printfBlock },
        { "a file with a space and a hash", QStringLiteral("a b.iso"), QString(), md5,
            hashLines.arg(QStringLiteral("'a b.iso'")) + compare
                + QStringLiteral("echo '<expected-hash>  a b.iso' | sha256sum -c") },
        { "dollar, bang and a quote stay literal", QStringLiteral("$x!'y.iso"), QString(), md5,
            hashLines.arg(QStringLiteral("'$x!'\\''y.iso'")) + compare
                + QStringLiteral("echo '<expected-hash>  $x!'\\''y.iso' | sha256sum -c") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChecksumState state;
        if (c.file) {
            state.setFile(QUrl::fromLocalFile(QStringLiteral("/nowhere/") + *c.file));
            state.setFileName(c.file);
        } else if (!c.text.isEmpty()) {
            state.setText(c.text);
        }
        state.setExpected(c.expected);
        const TerminalCommand commands = state.terminalCommand();
        EXPECT_EQ(commands.text(), c.commands);
        EXPECT_FALSE(commands.text().contains(md5));
        EXPECT_TRUE(testing::bashParses(commands));
        // The hashing runs on a worker of its own: it ends before the state goes.
        ASSERT_TRUE(testing::processEventsUntil([&] { return !state.isWorking(); }));
    }
}

} // namespace
} // namespace vantrel::app
