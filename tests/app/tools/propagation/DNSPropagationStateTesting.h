/*
 * Builds propagation states that talk to DNS servers on loopback and wait on a timer that only
 * moves when the test says so. A state gets its services from a settings file in a temporary
 * folder, a catalogue made of the world's entries and a client that asks the world's system
 * server. Its timer writes into a log shared with the test, and propagationFire() plays the end of
 * a wait by calling back what the log holds. Runs are real and asynchronous, so a test starts one
 * and then lets events pass until it has settled. The fixture owns the states it makes and cancels
 * them before they are destroyed.
 */
#pragma once

// The Propagation state tests' fixture: states on the shared DNS world on loopback, with a refresh
// timer the test fires.

#include "tools/propagation/DNSPropagationState.h"

#include "app/core/AppEnvironment.h"
#include "app/core/FakeServices.h"
#include "app/tools/propagation/PropagationWorld.h"
#include "core/ResolverCatalogue.h"

#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vantrel::app {

// Records what the state asks of its timer; a test fires it.
class PropagationFakeTimer final : public RefreshTimer
{
public:
    // The log lives apart from the timer because the timer itself is handed over to the state.
    // With several states in a test, the last call to arm() or stop() is what it shows.
    struct Log
    {
        std::optional<std::chrono::seconds> armed;
        // Counts over the whole test; stop() does not set it back.
        int arms = 0;
        std::function<void()> fire;
    };

    explicit PropagationFakeTimer(std::shared_ptr<Log> log)
        : m_log(std::move(log))
    {
    }

    void arm(std::chrono::seconds interval, std::function<void()> fire) override
    {
        m_log->armed = interval;
        ++m_log->arms;
        m_log->fire = std::move(fire);
    }
    void stop() override
    {
        m_log->armed.reset();
        m_log->fire = nullptr;
    }
    bool isArmed() const override { return m_log->armed.has_value(); }

private:
    std::shared_ptr<Log> m_log;
};

// The wait ends: what the timer does when its interval has passed.
inline void propagationFire(PropagationFakeTimer::Log& log)
{
    ASSERT_TRUE(log.fire);
    // The callback is taken out and the wait cleared before the call, because the callback may arm
    // the timer again. Clearing afterwards would wipe out that new wait.
    auto fire = std::exchange(log.fire, nullptr);
    log.armed.reset();
    fire();
}

class PropagationStateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The world is shared between tests, so what an earlier test set or asked must be dropped
        // first.
        world.reset();
        // A silent resolver costs two tries of one second.
        settings().setValue(AppSettings::dnsTimeoutKey, 1);
    }

    void TearDown() override
    {
        // The order matters: cancel the runs, let the pool's work finish, then deliver the events
        // it queued, all while the states still exist.
        for (auto* s : made)
            s->cancel();
        blockingPool()->waitForDone();
        QCoreApplication::processEvents();
    }

    AppSettings settings() const { return AppSettings(dir.filePath(QStringLiteral("settings.ini"))); }

    // `resolvers` catalogue entries of the world, then the custom resolvers given.
    AppServices services(int resolvers, std::vector<CustomResolver> custom = {})
    {
        AppServices s = testing::fakeServices(settings());
        s.resolvers = std::make_shared<ResolverCatalogue>(
            settings(), ResolverCatalogue::File { 1, std::nullopt, world.entries(resolvers) });
        s.resolvers->setCustom(std::move(custom));
        auto client = std::make_shared<dns::DNSClient>(
            [server = world.systemServer()] { return std::vector { server }; });
        client->hostResolver.servers = { { "127.0.0.1", 0 } };
        s.dnsClient = client;
        return s;
    }

    DNSPropagationState& state(const AppServices& s)
    {
        owned.push_back(std::make_unique<DNSPropagationState>(s));
        DNSPropagationState& made_ = *owned.back();
        made.push_back(&made_);
        // The zone's servers listen on the world's port, so queries to them must go there too.
        made_.setAuthoritativePort(world.port());
        made_.setRefreshTimer(std::make_unique<PropagationFakeTimer>(timer));
        return made_;
    }

    DNSPropagationState& state(int resolvers = 3, std::vector<CustomResolver> custom = {})
    {
        return state(services(resolvers, std::move(custom)));
    }

    static bool settle(DNSPropagationState& s)
    {
        return testing::processEventsUntil([&] { return !s.isRunning(); }, 60000);
    }

    // Checks the name and waits for the run to end.
    static void check(DNSPropagationState& s, const QString& name = QStringLiteral("www.prop.test"))
    {
        s.setName(name);
        s.start();
        ASSERT_TRUE(s.isRunning());
        ASSERT_TRUE(settle(s));
    }

    // An unknown id fails the test and gives the first row in its place, so there must be at least
    // one row.
    static const DNSPropagationState::Row& row(const DNSPropagationState& s, const std::string& id)
    {
        const auto& rows = s.rows();
        const auto found = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.id == id; });
        EXPECT_NE(found, rows.end()) << id;
        return found != rows.end() ? *found : rows.front();
    }

    // Declared before the states so that it is destroyed after them: their settings file stays in
    // place as long as they do.
    QTemporaryDir dir;
    testing::PropagationWorld& world = testing::PropagationWorld::shared();
    std::shared_ptr<PropagationFakeTimer::Log> timer = std::make_shared<PropagationFakeTimer::Log>();
    std::vector<std::unique_ptr<DNSPropagationState>> owned;
    std::vector<DNSPropagationState*> made;
};

} // namespace vantrel::app
