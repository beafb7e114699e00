// The openssl verify and cat lines the Chain tool shows for the chain it holds.
#include "tools/chain/ChainState.h"

#include "app/core/ShellTesting.h"
#include "app/tools/chain/ChainTesting.h"

#include <gtest/gtest.h>

namespace vantrel::app {
namespace {

// Each case builds its own script, engine and state, so nothing carries over. The dropped names go
// in, the root switch is set, and the whole command text is compared. The expected texts put the
// server certificate first and the root last whatever the drop order.
TEST(ChainCommands, NameEachStepByItsPlaceAndKeepTheDroppedRootOutUnlessIncluded)
{
    const QString verifyComment = QStringLiteral(
        "# Does each certificate chain to the next? (-untrusted: the intermediates; the root from the system store or -CAfile)\n");
    struct Case
    {
        const char* name;
        // An initializer_list only points at its elements. They live as long as the cases array
        // because that array is brace-initialized in place; Cases pushed into a vector would be
        // left with dangling drops.
        std::initializer_list<const char*> drops;
        bool includeRoot;
        QString expected;
    };
    const Case cases[] = {
        { "nothing", {}, false, QStringLiteral("# Drop the server certificate to see the equivalent openssl commands.") },
        { "one self-signed certificate", { "self" }, false,
            verifyComment + QStringLiteral("openssl verify <server.pem>\n# The chain file, in order\ncat <server.pem> > <fullchain.pem>") },
        { "leaf and intermediate, no root", { "leaf", "intermediate" }, false,
            verifyComment
                + QStringLiteral("openssl verify -untrusted <intermediate1.pem> <server.pem>\n"
                                 "# The chain file, in order\ncat <server.pem> <intermediate1.pem> > <fullchain.pem>") },
        { "dropped root left out", { "intermediate", "root", "leaf" }, false,
            verifyComment
                + QStringLiteral("openssl verify -untrusted <intermediate1.pem> -CAfile <root.pem> <server.pem>\n"
                                 "# The chain file, in order (the root stays out unless included)\n"
                                 "cat <server.pem> <intermediate1.pem> > <fullchain.pem>") },
        { "dropped root included", { "intermediate", "root", "leaf" }, true,
            verifyComment
                + QStringLiteral("openssl verify -untrusted <intermediate1.pem> -CAfile <root.pem> <server.pem>\n"
                                 "# The chain file, in order\n"
                                 "cat <server.pem> <intermediate1.pem> <root.pem> > <fullchain.pem>") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto script = std::make_shared<testing::ChainScript>();
        auto engine = testing::chainEngine(script);
        testing::ChainTestPKI pki;
        pki.teach(*script);
        AppServices services = testing::fakeServices();
        services.engine = engine;
        ChainState state(services);
        // The empty case never calls add, so it pins the hint shown by a state that has received
        // nothing.
        if (c.drops.size() > 0) {
            state.add(testing::chainDrops(c.drops));
            // Waits until the state is idle and the engine has nothing queued; otherwise the text
            // could be read from a half-built chain.
            ASSERT_TRUE(testing::processEventsUntil([&] { return !state.isWorking() && engine->waiting() == 0; }));
        }
        // The last two cases differ only here: true adds <root.pem> to the end of the cat line and
        // removes the remark in brackets, while the verify line stays the same.
        state.setIncludeRoot(c.includeRoot);
        EXPECT_EQ(state.terminalCommand().text().toStdString(), c.expected.toStdString());
        EXPECT_TRUE(testing::bashParses(state.terminalCommand()));
    }
}

} // namespace
} // namespace vantrel::app
