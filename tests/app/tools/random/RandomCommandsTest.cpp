// The openssl rand and /dev/urandom lines of the Random tool, one per kind.
#include "tools/random/RandomState.h"

#include "app/core/ShellTesting.h"

#include <gtest/gtest.h>

namespace vantrel::app {
namespace {

// Each case sets a kind and a length on a fresh state, then compares the whole terminal text with
// the expected one, so a change to a description line, an option or a quote fails here.
TEST(RandomCommands, OneLinePerKindWithTheLengthAndNeverTheValue)
{
    using Kind = RandomState::Kind;
    struct Case
    {
        Kind kind;
        // The length as typed, before the kind's range applies: bytes for hex and base64,
        // characters for the passwords. A password length of 2 comes out as 4 in both the
        // description and the head count.
        std::int64_t length;
        QString expected;
    };
    const Case cases[] = {
        { Kind::hex, 32, QStringLiteral("# 32 random bytes as hex\nopenssl rand -hex 32") },
        { Kind::base64, 16, QStringLiteral("# 16 random bytes as base64\nopenssl rand 16 | base64 -w 0; echo") },
        // A typed length out of the kind's range: the command draws what the tool drew.
        { Kind::hex, 500, QStringLiteral("# 256 random bytes as hex\nopenssl rand -hex 256") },
        { Kind::password, 2,
            QStringLiteral("# A 4-character password from letters and digits\n"
                           "LC_ALL=C tr -dc 'A-Za-z0-9' < /dev/urandom | head -c 4; echo") },
        { Kind::password, 24,
            QStringLiteral("# A 24-character password from letters and digits\n"
                           "LC_ALL=C tr -dc 'A-Za-z0-9' < /dev/urandom | head -c 24; echo") },
        { Kind::passwordSymbols, 20,
            QStringLiteral("# A 20-character password with symbols\n"
                           "LC_ALL=C tr -dc 'A-Za-z0-9!#$%&*+=?@^_~-' < /dev/urandom | head -c 20; echo") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        RandomState state;
        state.setKind(c.kind);
        state.setLength(c.length);
        const TerminalCommand commands = state.terminalCommand();
        EXPECT_EQ(commands.text(), c.expected);
        // The state has drawn a value of its own by now; the command has to draw afresh instead of
        // carrying that one into the terminal.
        EXPECT_FALSE(commands.text().contains(state.value()));
        EXPECT_TRUE(testing::bashParses(commands));
    }
}

// Holds the tool's own value and the output of the command, run in bash, to one pattern per case.
// The two are separate random draws, so only their shape can agree, not their characters.
TEST(RandomCommands, EachCommandGivesAValueOfTheToolsShape)
{
    using Kind = RandomState::Kind;
    struct Case
    {
        const char* name;
        Kind kind;
        std::int64_t length;
        // Anchored at both ends, so it fixes the length too. It counts printed characters: 32
        // bytes give 64 hex digits, and 64 bytes give 88 base64 characters, the last two being
        // padding.
        QString shape;
    };
    const Case cases[] = {
        { "hex", Kind::hex, 32, QStringLiteral("^[0-9a-f]{64}$") },
        { "hex, typed past the range", Kind::hex, 500, QStringLiteral("^[0-9a-f]{512}$") },
        // 64 bytes: openssl's own base64 would break the line after 64 characters.
        { "base64 of 64 bytes", Kind::base64, 64, QStringLiteral("^[A-Za-z0-9+/]{86}==$") },
        { "password", Kind::password, 24, QStringLiteral("^[A-Za-z0-9]{24}$") },
        { "password with symbols", Kind::passwordSymbols, 128,
            QStringLiteral("^[A-Za-z0-9!#$%&*+=?@^_~-]{128}$") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RandomState state;
        state.setKind(c.kind);
        state.setLength(c.length);
        const QRegularExpression shape(c.shape);
        EXPECT_TRUE(shape.match(state.value()).hasMatch()) << state.value().toStdString();
        const testing::BashRun run = testing::runBash(state.terminalCommand().blocks().front().commands.front());
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        // Checked apart from the shape, because $ in the pattern also matches just before a final
        // newline and would accept the output either way.
        ASSERT_TRUE(run.out.endsWith('\n'));
        const QString printed = QString::fromLatin1(run.out.chopped(1));
        EXPECT_TRUE(shape.match(printed).hasMatch()) << printed.toStdString();
    }
}

} // namespace
} // namespace vantrel::app
