// What the states of Lookup, Propagation and Zone share: where the system's servers come from, a
// catalogue of their own, the inputs a session file gave kept until one changes, and a pasted
// text that is no name, shown until the next run.
#include "app/core/FakeServices.h"
#include "core/ResolverCatalogue.h"
#include "core/Tasks.h"
#include "tools/lookup/DNSLookupState.h"
#include "tools/propagation/DNSPropagationState.h"
#include "tools/zone/DNSZoneState.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace vantrel::app {
namespace {

struct Maker
{
    const char* name;
    std::function<std::unique_ptr<DNSToolState>(const AppServices&)> make;
};

const Maker makers[] = {
    { "lookup",
        [](const AppServices& services) {
            return std::make_unique<DNSLookupState>(DNSLookupState::Kind::basic, services);
        } },
    { "lookup (advanced)",
        [](const AppServices& services) {
            return std::make_unique<DNSLookupState>(DNSLookupState::Kind::advanced, services);
        } },
    { "propagation",
        [](const AppServices& services) { return std::make_unique<DNSPropagationState>(services); } },
    { "zone", [](const AppServices& services) { return std::make_unique<DNSZoneState>(services); } },
};

std::shared_ptr<const dns::DNSClient> clientWithSystemServers(std::vector<std::string> servers)
{
    auto client = std::make_shared<dns::DNSClient>([servers] { return servers; });
    client->hostResolver.servers = { { "127.0.0.1", 0 } };
    return client;
}

TEST(DNSToolState, SystemServersComeFromTheConfigurationElseFromTheClient)
{
    struct Case
    {
        const char* name;
        std::shared_ptr<const dns::DNSClient> client;
        std::optional<sysdns::Snapshot> configuration;
        std::vector<std::string> servers;
        std::string source;
        QString title;
    };
    sysdns::Snapshot configured;
    configured.servers = { "198.51.100.7", "198.51.100.8" };
    configured.source = "configured";
    const Case cases[] = {
        { "the client's servers", clientWithSystemServers({ "192.0.2.53" }), std::nullopt, { "192.0.2.53" },
            "resolv.conf", QStringLiteral("System (192.0.2.53)") },
        { "a client without servers", clientWithSystemServers({}), std::nullopt, {}, "none",
            QStringLiteral("System") },
        { "no client", nullptr, std::nullopt, {}, "none", QStringLiteral("System") },
        { "the configuration over the client", clientWithSystemServers({ "192.0.2.53" }), configured,
            configured.servers, "configured", QStringLiteral("System (198.51.100.7, 198.51.100.8)") },
    };
    for (const Maker& maker : makers) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(maker.name) + ", " + c.name);
            AppServices services = testing::fakeServices();
            services.dnsClient = c.client;
            const auto state = maker.make(services);
            if (c.configuration)
                state->setSystemConfiguration([snapshot = *c.configuration] { return snapshot; });
            const sysdns::Snapshot snapshot = state->systemSnapshot();
            EXPECT_EQ(snapshot.servers, c.servers);
            EXPECT_EQ(snapshot.source, c.source);
            EXPECT_EQ(state->resolverTitle(ResolverChoice { ResolverChoice::System {} }), c.title);
            // The bundle of the tests has no catalogue: the state makes one of its own.
            EXPECT_TRUE(state->catalogue());
        }
    }
}

// A record the session file gave is written back as it was read, however sparse, until an input
// changes; then every field is written. Another tool's record changes nothing.
TEST(DNSToolState, RestoredInputsAreWrittenBackAsReadUntilOneChanges)
{
    struct Case
    {
        const char* name;
        std::function<std::unique_ptr<DNSToolState>(const AppServices&)> make;
        ToolInputs saved;
        ToolInputs other;
    };
    DNSWindowState::Lookup lookup;
    lookup.name = "example.test";
    lookup.type = "MX";
    lookup.resolver = "system";
    const Case cases[] = {
        { "lookup", makers[0].make, lookup, DNSWindowState::Propagation { "other.test", "A", "" } },
        { "lookup (advanced)", makers[1].make, lookup, DNSWindowState::Zone { "other.test", "system", {}, {} } },
        { "propagation", makers[2].make, DNSWindowState::Propagation { "example.test", "MX", "" }, lookup },
        { "zone", makers[3].make, DNSWindowState::Zone { "example.test", "system", std::nullopt, std::nullopt },
            lookup },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto state = c.make(testing::fakeServices());
        // A new window writes nothing back.
        EXPECT_EQ(state->snapshot(), ToolInputs {});

        QSignalSpy changed(state.get(), &DNSToolState::inputsChanged);
        state->restore(c.saved);
        EXPECT_EQ(state->name(), QStringLiteral("example.test"));
        EXPECT_GE(changed.size(), 1);
        EXPECT_EQ(state->snapshot(), c.saved);

        // Another tool's record is no input of this one.
        state->restore(c.other);
        EXPECT_EQ(state->name(), QStringLiteral("example.test"));
        EXPECT_EQ(state->snapshot(), c.saved);

        // Setting an equal value keeps the record; a change writes the inputs whole.
        state->setName(QStringLiteral("example.test"));
        EXPECT_EQ(state->snapshot(), c.saved);
        state->setName(QStringLiteral("www.example.test"));
        const ToolInputs edited = state->snapshot();
        EXPECT_NE(edited, c.saved);
        EXPECT_EQ(edited.index(), c.saved.index());

        // Restoring again keeps what it was given until the next change.
        state->restore(c.saved);
        EXPECT_EQ(state->snapshot(), c.saved);
        state->setName(QStringLiteral("www.example.test"));
        EXPECT_EQ(state->snapshot(), edited);
    }
}

TEST(DNSToolState, APasteThatIsNoNameShowsUntilTheNextRun)
{
    const QString problem = QStringLiteral("The pasted name is more than one line.");
    for (const Maker& maker : makers) {
        SCOPED_TRACE(maker.name);
        const auto state = maker.make(testing::fakeServices());
        state->setName(QStringLiteral("example.test"));
        QSignalSpy status(state.get(), &ToolState::statusTextChanged);
        QSignalSpy inputs(state.get(), &ToolState::inputsSet);

        state->receiveText(QStringLiteral("a.test\nb.test"));
        EXPECT_EQ(state->statusText(), problem);
        EXPECT_EQ(status.size(), 1);
        EXPECT_EQ(state->name(), QStringLiteral("example.test"));
        EXPECT_FALSE(state->isRunning());

        // PEM text is another tool's input: nothing changes, nothing is announced.
        state->receiveText(QStringLiteral("-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----"));
        EXPECT_EQ(state->statusText(), problem);
        EXPECT_EQ(status.size(), 1);

        // Typing keeps the problem; the next run clears it.
        state->setName(QStringLiteral("www.example.test"));
        EXPECT_EQ(state->statusText(), problem);
        EXPECT_EQ(inputs.size(), 1);
        const auto generation = state->generation();
        state->start();
        EXPECT_TRUE(state->isRunning());
        EXPECT_GT(state->generation(), generation);
        EXPECT_NE(state->statusText(), problem);

        state->cancel();
        EXPECT_FALSE(state->isRunning());
        blockingPool()->waitForDone();
        QCoreApplication::processEvents();
    }
}

// A DNS state whose status line is its name, counting how often the line is worked out.
class CountingState final : public DNSToolState
{
public:
    explicit CountingState(const AppServices& services)
        : DNSToolState(services, nullptr)
    {
    }
    QString statusText() const override
    {
        ++statusReads;
        return name();
    }
    void start() override { }

    mutable int statusReads = 0;

protected:
    ToolInputs currentInputs() const override
    {
        return DNSWindowState::Propagation { name().toStdString(), "A", "" };
    }
    bool takeInputs(const ToolInputs&, bool) override { return false; }
    ToolInputs favouriteInputs(const Favourite&) const override { return std::monostate {}; }
    bool describeFavourite(Favourite&, const ToolInputs&) const override { return false; }
};

TEST(DNSToolState, AnInputChangeWorksOutTheStatusLineOnce)
{
    CountingState state(testing::fakeServices());
    QSignalSpy status(&state, &ToolState::statusTextChanged);
    QSignalSpy changed(&state, &DNSToolState::inputsChanged);
    QSignalSpy set(&state, &ToolState::inputsSet);

    state.setName(QStringLiteral("example.test"));
    EXPECT_EQ(state.statusReads, 1);
    EXPECT_EQ(status.size(), 1);
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(set.size(), 1);

    // An equal value is set (the session save is scheduled) but changes nothing to work out.
    state.setName(QStringLiteral("example.test"));
    EXPECT_EQ(state.statusReads, 1);
    EXPECT_EQ(status.size(), 1);
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(set.size(), 2);
}

} // namespace
} // namespace vantrel::app
