// The openssl rand and /dev/urandom lines of the Random tool, one per kind.
#include "tools/random/RandomState.h"

#include "app/core/ShellTesting.h"

#include <gtest/gtest.h>

namespace vantrel::app {
namespace {

TEST(RandomCommands, OneLinePerKindWithTheLengthAndNeverTheValue)
{
    using Kind = RandomState::Kind;
    struct Case
    {
        Kind kind;
        std::int64_t length;
        QString expected;
    };
    const Case cases[] = {
        { Kind::hex, 32, QStringLiteral("# 32 random bytes as hex\nopenssl rand -hex 32") },
        { Kind::base64, 16, QStringLiteral("# 16 random bytes as base64\nopenssl rand -base64 16") },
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
        EXPECT_FALSE(commands.text().contains(state.value()));
        EXPECT_TRUE(testing::bashParses(commands));
    }
}

} // namespace
} // namespace vantrel::app
