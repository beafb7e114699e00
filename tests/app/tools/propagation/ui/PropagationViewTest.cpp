// The Propagation view over its state, with checks answered by the loopback DNS world of the
// propagation tests (resolvers, the zone's nameservers and their client-subnet answers): the form's
// bindings and rules, the "Authoritative" card, the resolver lines with their three orders and the
// summary, the row actions (Look Up Here hands over to the Lookup tool), cancelling, and pictures in
// both palettes at the smallest width and in the smallest window.
#include "tools/propagation/ui/PropagationView.h"

#include "app/core/AppEnvironment.h"
#include "app/core/FakeServices.h"
#include "app/tools/propagation/PropagationWorld.h"
#include "app/ui/Fixtures.h"
#include "app/ui/ViewTestSupport.h"
#include "core/RecentNames.h"
#include "core/ResolverCatalogue.h"
#include "core/Tasks.h"
#include "core/WindowModel.h"
#include "look/Appearance.h"
#include "tools/lookup/DNSLookupState.h"
#include "tools/propagation/ui/PropagationRow.h"
#include "toolset/ToolList.h"
#include "views/DNSCards.h"
#include "windows/WindowRoot.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace vantrel::app {
namespace {

using dns::DNSRecordType;
using testing::PropagationWorld;
using Sort = DNSPropagationState::Sort;

constexpr int propagationViewWait = 60000;
// The detail column of the smallest window.
constexpr int propagationViewSmallestWidth = 560;

// A timer that never fires: the tests switch the automatic refresh on and off, nothing more.
class PropagationViewTimer final : public RefreshTimer
{
public:
    void arm(std::chrono::seconds, std::function<void()>) override { m_armed = true; }
    void stop() override { m_armed = false; }
    bool isArmed() const override { return m_armed; }

private:
    bool m_armed = false;
};

PropagationWorld& propagationViewWorld()
{
    return PropagationWorld::shared();
}

// The catalogue entries of the world's first `count` resolvers, and the custom resolvers given.
AppServices propagationViewServices(
    const AppSettings& settings, int count, std::vector<CustomResolver> custom = {})
{
    AppServices services = testing::fakeServices(settings);
    services.resolvers = std::make_shared<ResolverCatalogue>(
        settings, ResolverCatalogue::File { 1, std::nullopt, propagationViewWorld().entries(count) });
    services.resolvers->setCustom(std::move(custom));
    services.recentNames = std::make_shared<RecentNames>(settings);
    auto client = std::make_shared<dns::DNSClient>(
        [server = propagationViewWorld().systemServer()] { return std::vector { server }; });
    client->hostResolver.servers = { { "127.0.0.1", 0 } };
    services.dnsClient = client;
    return services;
}

// Points a window's propagation state at the world's nameservers and gives it a quiet timer.
void propagationViewPrepare(DNSPropagationState& state)
{
    state.setAuthoritativePort(propagationViewWorld().port());
    state.setRefreshTimer(std::make_unique<PropagationViewTimer>());
}

// What a card shows, with each verdict row's tone: "Zone=prop.test", "Zone=… [warning]".
QStringList propagationViewRows(const Card& card)
{
    QStringList rows = testing::cardRowTexts(card);
    const QList<CardRow*> cardRows = card.rows();
    for (qsizetype index = 0; index < cardRows.size(); ++index) {
        if (auto* verdict = qobject_cast<VerdictRow*>(cardRows[index]->content());
            verdict && verdict->tone() != Tone::neutral)
            rows[index] += QStringLiteral(" [") + VerdictMark::spokenLabel(verdict->tone()) + u']';
    }
    return rows;
}

// Lets a change of text or palette reach every layout up to the scroll area: each level asks the
// one above it with an event of its own.
void propagationViewSettle()
{
    for (int pass = 0; pass < 40; ++pass)
        QCoreApplication::processEvents();
}

class PropagationViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_settings = AppSettings(m_dir.filePath("settings.ini"));
        // A silent resolver costs two tries of one second.
        m_settings.setValue(AppSettings::dnsTimeoutKey, 1);
        world().reset();
    }

    void TearDown() override
    {
        m_view.reset();
        if (m_model)
            m_model->cancelAll();
        blockingPool()->waitForDone();
        QCoreApplication::processEvents();
        m_model.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    static PropagationWorld& world() { return propagationViewWorld(); }

    PropagationView& open(int resolvers = 6, std::vector<CustomResolver> custom = {})
    {
        m_services = propagationViewServices(m_settings, resolvers, std::move(custom));
        m_model = std::make_unique<WindowModel>(m_services, std::nullopt, standardToolTable());
        DNSPropagationState* state = m_model->stateAs<DNSPropagationState>(ToolKind::dnsPropagation);
        EXPECT_NE(state, nullptr);
        propagationViewPrepare(*state);
        m_view = std::make_unique<PropagationView>(*state, *m_model);
        m_view->setAttribute(Qt::WA_DontShowOnScreen);
        m_view->resize(propagationViewSmallestWidth, 900);
        m_view->show();
        return *m_view;
    }

    static bool finished(const DNSPropagationState& state)
    {
        return testing::processEventsUntil([&state] { return !state.isRunning(); }, propagationViewWait);
    }

    // Types the name and presses Return, then waits for the run to end.
    static void check(PropagationView& view, const QString& name = QStringLiteral("www.prop.test"))
    {
        view.nameField()->clear();
        QTest::keyClicks(view.nameField(), name);
        QTest::keyClick(view.nameField(), Qt::Key_Return);
        ASSERT_TRUE(view.state().isRunning());
        ASSERT_TRUE(finished(view.state()));
    }

    static std::vector<std::string> shownIds(const PropagationView& view)
    {
        std::vector<std::string> ids;
        for (PropagationRow* row : view.rowWidgets())
            ids.push_back(row->id().toStdString());
        return ids;
    }

    static std::vector<std::string> stateIds(const PropagationView& view)
    {
        std::vector<std::string> ids;
        for (const auto& row : view.state().sortedRows())
            ids.push_back(row.id);
        return ids;
    }

    static PropagationRow* line(const PropagationView& view, const std::string& id)
    {
        for (PropagationRow* row : view.rowWidgets()) {
            if (row->id().toStdString() == id)
                return row;
        }
        ADD_FAILURE() << "no line " << id;
        return nullptr;
    }

    static std::size_t seenAt(const std::string& address)
    {
        std::size_t count = 0;
        for (const auto& seen : world().seen())
            count += seen.address == address;
        return count;
    }

    QTemporaryDir m_dir;
    AppSettings m_settings;
    AppServices m_services;
    std::unique_ptr<WindowModel> m_model;
    std::unique_ptr<PropagationView> m_view;
};

TEST_F(PropagationViewTest, FormBindsTheStateAndReturnAlwaysAsks)
{
    PropagationView& view = open();
    DNSPropagationState& state = view.state();
    // Before any check: the form alone.
    EXPECT_EQ(view.authoritativeCard(), nullptr);
    EXPECT_EQ(view.resolversCard(), nullptr);
    EXPECT_EQ(view.inputProblemLabel(), nullptr);
    EXPECT_FALSE(view.lastRunLabel()->isVisibleTo(&view));
    EXPECT_FALSE(view.runControls().cancel->isVisibleTo(&view));
    EXPECT_FALSE(view.runControls().runButton->isEnabled());
    EXPECT_FALSE(view.runControls().toolbarButton->isEnabled());
    // The menu command's key, as this platform writes it.
    EXPECT_EQ(view.runControls().toolbarButton->toolTip(), "Ask every resolver (Ctrl+Return)");

    QStringList types;
    for (int index = 0; index < view.typePicker()->count(); ++index)
        types << view.typePicker()->itemText(index);
    EXPECT_EQ(types,
        (QStringList { "A", "AAAA", "CNAME", "MX", "NS", "TXT", "SOA", "PTR", "SRV", "CAA", "HTTPS", "TLSA",
            "DNSKEY", "DS" }));
    emit view.typePicker()->activated(5);
    EXPECT_EQ(state.type(), DNSRecordType::txt);
    // A type the picker does not offer stays in the state; the picker shows none.
    state.setType(DNSRecordType::any);
    EXPECT_EQ(view.typePicker()->currentIndex(), -1);
    state.setType(DNSRecordType::a);
    EXPECT_EQ(view.typePicker()->currentText(), "A");

    QTest::keyClicks(view.nameField(), "www.prop.test");
    EXPECT_EQ(state.name(), "www.prop.test");
    EXPECT_TRUE(view.runControls().runButton->isEnabled());
    EXPECT_TRUE(view.runControls().toolbarButton->isEnabled());
    QTest::keyClicks(view.expectedField(), "192.0.2.1");
    EXPECT_EQ(state.expected(), "192.0.2.1");
    state.setExpected(QStringLiteral("192.0.2.7"));
    EXPECT_EQ(view.expectedField()->text(), "192.0.2.7");

    // A blank name: Return does nothing.
    state.setName(QStringLiteral("   "));
    QTest::keyClick(view.nameField(), Qt::Key_Return);
    EXPECT_FALSE(state.isRunning());
    EXPECT_EQ(view.inputProblemLabel(), nullptr);

    // A name that cannot be asked: both buttons are off, yet Return shows why.
    state.setName(QStringLiteral("bad..name"));
    EXPECT_FALSE(view.runControls().runButton->isEnabled());
    EXPECT_FALSE(view.runControls().toolbarButton->isEnabled());
    view.runControls().runButton->click();
    EXPECT_EQ(view.inputProblemLabel(), nullptr);
    for (QLineEdit* field : { view.nameField(), view.expectedField() }) {
        SCOPED_TRACE(field->objectName().toStdString());
        // Applying a saved check clears the problem.
        state.apply({ "bad..name", "A", "" });
        ASSERT_EQ(view.inputProblemLabel(), nullptr);
        QTest::keyClick(field, Qt::Key_Return);
        ASSERT_NE(view.inputProblemLabel(), nullptr);
        EXPECT_EQ(view.inputProblemLabel()->text(), *state.inputProblem());
        EXPECT_FALSE(state.isRunning());
    }

    // The next check clears it.
    check(view);
    EXPECT_EQ(view.inputProblemLabel(), nullptr);
    EXPECT_TRUE(view.lastRunLabel()->isVisibleTo(&view));
    EXPECT_TRUE(view.lastRunLabel()->text().startsWith("Last run "));
}

TEST_F(PropagationViewTest, RefreshLabelShowsTheIntervalInUse)
{
    PropagationView& view = open();
    struct Case
    {
        std::optional<int> setting;
        const char* shown;
    };
    const Case cases[] = { { std::nullopt, "Refresh every 30 s" }, { 0, "Refresh every 30 s" },
        { 5, "Refresh every 30 s" }, { 4000, "Refresh every 30 s" }, { 10, "Refresh every 10 s" },
        { 3600, "Refresh every 3600 s" } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        if (c.setting)
            m_settings.setValue(AppSettings::dnsPropagationIntervalKey, *c.setting);
        else
            m_settings.remove(AppSettings::dnsPropagationIntervalKey);
        // Read again when the window comes back from the settings.
        QEvent activate(QEvent::WindowActivate);
        QCoreApplication::sendEvent(&view, &activate);
        EXPECT_EQ(view.autoRefreshSwitch()->text(), c.shown);
    }

    // The switch sets the state; Cancel switches it off.
    view.autoRefreshSwitch()->click();
    EXPECT_TRUE(view.state().autoRefresh());
    view.state().cancel();
    EXPECT_FALSE(view.autoRefreshSwitch()->isChecked());
}

TEST_F(PropagationViewTest, AFinishedRunShowsTheZoneTheLinesAndTheSummary)
{
    // Resolver 1 gives another address, 3 refuses, 4 stays silent.
    PropagationWorld::Resolver lying;
    lying.answers = { PropagationWorld::a("www.prop.test", "192.0.2.99") };
    world().setResolver(1, lying);
    PropagationWorld::Resolver refusing;
    refusing.rcode = dns::DNSRCode::refused;
    world().setResolver(3, refusing);
    PropagationWorld::Resolver silent;
    silent.silent = true;
    world().setResolver(4, silent);

    PropagationView& view = open(6);
    check(view);
    const DNSPropagationState& state = view.state();

    ASSERT_NE(view.authoritativeCard(), nullptr);
    EXPECT_EQ(view.authoritativeCard()->title(), "Authoritative");
    EXPECT_EQ(propagationViewRows(*view.authoritativeCard()),
        (QStringList { "Zone=prop.test", "Nameservers=ns1.prop.test, ns2.prop.test",
            "Expected=192.0.2.1 \u2014 from the authoritative answer of ns1.prop.test" }));

    // Every row, the zone's servers included, in the state's order, each showing its verdict.
    ASSERT_NE(view.resolversCard(), nullptr);
    EXPECT_EQ(view.resolversCard()->title(), "Resolvers (8)");
    EXPECT_EQ(shownIds(view), stateIds(view));
    for (const auto& row : state.sortedRows()) {
        SCOPED_TRACE(row.id);
        PropagationRow* shown = line(view, row.id);
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->line(), PropagationLine::of(row, state.verdict(row)));
    }
    PropagationRow* agreeing = line(view, "builtin:r00");
    EXPECT_EQ(agreeing->parts().ttl->text(), "TTL 300");
    EXPECT_FALSE(agreeing->parts().ttl->isHidden());
    EXPECT_EQ(qobject_cast<CardRow*>(agreeing->parentWidget())->tone(), Tone::good);
    PropagationRow* timedOut = line(view, "builtin:r04");
    EXPECT_EQ(timedOut->parts().verdict->text(), "No answer");
    EXPECT_EQ(timedOut->parts().time->text(), "\u2014");
    EXPECT_TRUE(timedOut->parts().ttl->isHidden());
    EXPECT_EQ(
        qobject_cast<CardRow*>(line(view, "builtin:r01")->parentWidget())->tone(), Tone::warning);

    // The summary is the card's last row.
    ASSERT_NE(view.summaryRow(), nullptr);
    EXPECT_EQ(view.summaryRow()->text(), state.summary());
    EXPECT_EQ(view.summaryRow()->tone(), state.summaryTone());
    EXPECT_EQ(view.resolversCard()->rows().last()->content(), view.summaryRow());
    EXPECT_TRUE(view.resolversCard()->rows().last()->isLast());

    // The three orders: the same lines move.
    QStringList sorts;
    for (int index = 0; index < view.sortPicker()->count(); ++index)
        sorts << view.sortPicker()->itemText(index);
    EXPECT_EQ(sorts, (QStringList { "List order", "Fastest first", "Problems first" }));
    const std::vector<PropagationRow*> before = view.rowWidgets();
    for (const Sort sort : { Sort::fastest, Sort::problemsFirst, Sort::catalogue }) {
        SCOPED_TRACE(int(sort));
        emit view.sortPicker()->activated(int(sort));
        EXPECT_EQ(state.sort(), sort);
        EXPECT_EQ(view.sortPicker()->currentIndex(), int(sort));
        EXPECT_EQ(shownIds(view), stateIds(view));
        std::vector<PropagationRow*> now = view.rowWidgets();
        std::vector<PropagationRow*> sortedBefore = before;
        std::sort(now.begin(), now.end());
        std::sort(sortedBefore.begin(), sortedBefore.end());
        EXPECT_EQ(now, sortedBefore);
    }
    emit view.sortPicker()->activated(int(Sort::problemsFirst));
    EXPECT_NE(view.rowWidgets().front()->line().tone, Tone::good);
    EXPECT_EQ(view.rowWidgets().back()->line().tone, Tone::good);

    // A view made after the run (the window shows the tool later) shows the same.
    PropagationView later(view.state(), *m_model);
    EXPECT_EQ(shownIds(later), stateIds(view));
    EXPECT_EQ(later.sortPicker()->currentIndex(), int(Sort::problemsFirst));
    ASSERT_NE(later.summaryRow(), nullptr);
    EXPECT_EQ(later.summaryRow()->text(), state.summary());
    ASSERT_NE(later.authoritativeCard(), nullptr);
    EXPECT_EQ(
        testing::cardRowTexts(*later.authoritativeCard()), testing::cardRowTexts(*view.authoritativeCard()));
    EXPECT_TRUE(later.lastRunLabel()->isVisibleTo(&later));
}

TEST_F(PropagationViewTest, AuthoritativeCardWithoutTheZone)
{
    world().setDelegationFails(true);
    PropagationView& view = open(2);
    check(view);
    ASSERT_NE(view.authoritativeCard(), nullptr);
    ASSERT_TRUE(view.state().delegationProblem());
    const QString problem = *view.state().delegationProblem();
    EXPECT_EQ(
        propagationViewRows(*view.authoritativeCard()), (QStringList { "Zone=" + problem + " [problem]" }));
    EXPECT_EQ(view.resolversCard()->title(), "Resolvers (2)");

    // With an expected value, the reference follows the zone's problem.
    view.state().setExpected(QStringLiteral("192.0.2.1"));
    check(view);
    EXPECT_EQ(propagationViewRows(*view.authoritativeCard()),
        (QStringList {
            "Zone=" + problem + " [problem]", "Expected=192.0.2.1 \u2014 from the Expected field" }));
    EXPECT_TRUE(view.authoritativeCard()->rows().last()->isLast());
}

TEST_F(PropagationViewTest, AliasRowStartsWithTheNameAsTyped)
{
    world().setRecords("alias.prop.test", DNSRecordType::cname,
        { dnsanalysis::testing::cname("alias.prop.test", "www.prop.test") });
    PropagationView& view = open(1);
    check(view, QStringLiteral("ALIAS.prop.test "));
    ASSERT_NE(view.authoritativeCard(), nullptr);
    const QStringList rows = testing::cardRowTexts(*view.authoritativeCard());
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_EQ(rows.front(), "Alias=ALIAS.prop.test \u2192 www.prop.test");
    EXPECT_EQ(rows.at(1), "Zone=prop.test");

    // Without an alias there is no such row.
    check(view);
    EXPECT_FALSE(testing::cardRowTexts(*view.authoritativeCard()).front().startsWith("Alias="));
}

TEST_F(PropagationViewTest, RowActionsCopyAndHandOverToTheLookup)
{
    PropagationWorld::Resolver lying;
    lying.answers = { PropagationWorld::a("www.prop.test", "192.0.2.99") };
    world().setResolver(1, lying);
    PropagationWorld::Resolver silent;
    silent.silent = true;
    world().setResolver(2, silent);
    const CustomResolver office { QUuid::createUuid(), "Office", PropagationWorld::localhost,
        world().port() };
    PropagationView& view = open(3, { office });
    check(view);

    PropagationRow* custom = line(view, "custom:" + uuidText(office.id));
    ASSERT_NE(custom, nullptr);
    EXPECT_EQ(testing::actionTitles(*custom), (QStringList { "Copy Answer", "Copy Row", "Look Up Here" }));
    const QString address = QStringLiteral("127.0.0.1:") + QString::number(world().port());
    EXPECT_EQ(testing::copiedBy(testing::actionTitled(*custom, "Copy Row")),
        "Custom \u2014 Office " + address + " \u2014 192.0.2.1");
    // A line with a note: Copy Answer leaves it out, Copy Row keeps it.
    PropagationRow* differs = line(view, "builtin:r01");
    ASSERT_TRUE(differs->line().note.has_value());
    EXPECT_EQ(testing::copiedBy(testing::actionTitled(*differs, "Copy Answer")), "192.0.2.99");
    EXPECT_TRUE(testing::copiedBy(testing::actionTitled(*differs, "Copy Row"))
                    .endsWith(" \u2014 192.0.2.99 \u2014 " + *differs->line().note));

    // Look Up Here: the Lookup tool asks that resolver the same question, and is shown. The
    // resolver is silent and the time-out long, so the lookup is still waiting further down.
    m_settings.setValue(AppSettings::dnsTimeoutKey, 30);
    auto* lookup = m_model->stateAs<DNSLookupState>(ToolKind::dnsLookup);
    ASSERT_NE(lookup, nullptr);
    lookup->setTransport(TransportChoice::tcp);
    const std::size_t askedBefore = seenAt(PropagationWorld::resolverAddress(2));
    testing::actionTitled(*line(view, "builtin:r02"), "Look Up Here")->trigger();
    EXPECT_EQ(m_model->tool(), ToolKind::dnsLookup);
    EXPECT_EQ(lookup->resolver(), (ResolverChoice { ResolverChoice::Other {} }));
    EXPECT_EQ(lookup->otherAddress(), line(view, "builtin:r02")->line().address);
    EXPECT_EQ(lookup->name(), "www.prop.test");
    EXPECT_EQ(lookup->type(), DNSRecordType::a);
    // Its other inputs stay.
    EXPECT_EQ(lookup->transport(), TransportChoice::tcp);
    ASSERT_TRUE(lookup->isRunning());
    EXPECT_TRUE(testing::processEventsUntil(
        [askedBefore] { return seenAt(PropagationWorld::resolverAddress(2)) > askedBefore; },
        propagationViewWait));

    // While that lookup waits: the inputs change, no second lookup starts.
    m_model->setTool(ToolKind::dnsPropagation);
    view.state().setName(QStringLiteral("other.prop.test"));
    view.state().setType(DNSRecordType::txt);
    const std::int64_t generation = lookup->generation();
    testing::actionTitled(*custom, "Look Up Here")->trigger();
    EXPECT_EQ(m_model->tool(), ToolKind::dnsLookup);
    EXPECT_EQ(lookup->otherAddress(), address);
    EXPECT_EQ(lookup->name(), "other.prop.test");
    EXPECT_EQ(lookup->type(), DNSRecordType::txt);
    EXPECT_TRUE(lookup->isRunning());
    EXPECT_EQ(lookup->generation(), generation);
    lookup->cancel();

    // A name the lookup cannot ask: it says why, as its own Look Up would.
    view.state().setName(QStringLiteral("bad..name"));
    testing::actionTitled(*custom, "Look Up Here")->trigger();
    EXPECT_FALSE(lookup->isRunning());
    ASSERT_TRUE(lookup->inputProblem().has_value());
    EXPECT_EQ(lookup->name(), "bad..name");
}

TEST_F(PropagationViewTest, CancelLeavesTheLinesAndStopsTheRefresh)
{
    // Long enough that the silent resolver is still waiting when Cancel comes.
    m_settings.setValue(AppSettings::dnsTimeoutKey, 30);
    PropagationWorld::Resolver silent;
    silent.silent = true;
    world().setResolver(2, silent);
    PropagationView& view = open(4);
    DNSPropagationState& state = view.state();
    view.autoRefreshSwitch()->click();
    ASSERT_TRUE(state.autoRefresh());
    state.setName(QStringLiteral("www.prop.test"));
    view.runControls().runButton->click();
    ASSERT_TRUE(state.isRunning());
    EXPECT_TRUE(view.runControls().cancel->isVisibleTo(&view));
    EXPECT_TRUE(view.runControls().progress->isVisibleTo(&view));
    EXPECT_FALSE(view.runControls().runButton->isEnabled());
    EXPECT_FALSE(view.runControls().toolbarButton->isEnabled());
    // Every other row answers; the silent one waits with its busy indicator.
    ASSERT_TRUE(testing::processEventsUntil(
        [&state] {
            const auto& rows = state.rows();
            return rows.size() == 6 && std::count_if(rows.begin(), rows.end(), [](const auto& row) {
                return row.isPending();
            }) == 1;
        },
        propagationViewWait));
    PropagationRow* waiting = line(view, "builtin:r02");
    EXPECT_FALSE(waiting->parts().progress->isHidden());
    EXPECT_EQ(waiting->parts().verdict->text(), "Waiting\u2026");
    testing::saveArtefact(view.widget()->grab().toImage(), QStringLiteral("propagation-running.png"));

    view.runControls().cancel->click();
    EXPECT_FALSE(state.isRunning());
    EXPECT_FALSE(view.runControls().cancel->isVisibleTo(&view));
    EXPECT_FALSE(view.runControls().progress->isVisibleTo(&view));
    EXPECT_FALSE(view.autoRefreshSwitch()->isChecked());
    EXPECT_TRUE(view.runControls().runButton->isEnabled());
    // The line that was waiting still shows it; the others keep their answers.
    EXPECT_FALSE(waiting->parts().progress->isHidden());
    EXPECT_EQ(view.resolversCard()->title(), "Resolvers (6)");
}

TEST_F(PropagationViewTest, RecentNameSetsTheNameAndKeepsAnUnusableType)
{
    PropagationView& view = open(1);
    DNSPropagationState& state = view.state();
    state.setType(DNSRecordType::mx);
    m_services.recentNames->record("www.prop.test", "ANY");
    m_services.recentNames->record("mail.prop.test", "TXT");
    view.runControls().recentMenu->rebuild();
    const auto pick = [&view](const QString& title) {
        for (QAction* action : view.runControls().recentMenu->namesMenu()->actions()) {
            if (action->text() == title)
                return action->trigger();
        }
        ADD_FAILURE() << title.toStdString();
    };
    pick(QStringLiteral("www.prop.test (ANY)"));
    EXPECT_EQ(state.name(), "www.prop.test");
    EXPECT_EQ(view.nameField()->text(), "www.prop.test");
    EXPECT_EQ(state.type(), DNSRecordType::mx);
    EXPECT_TRUE(state.isRunning());
    ASSERT_TRUE(finished(state));
    pick(QStringLiteral("mail.prop.test (TXT)"));
    EXPECT_EQ(state.type(), DNSRecordType::txt);
    EXPECT_EQ(view.typePicker()->currentText(), "TXT");
    ASSERT_TRUE(finished(state));
}

// A run over every loopback resolver, with answers of each kind: agreeing, by location, stale,
// unexplained, refused, no such name, silent; and a custom resolver.
void propagationViewScriptManyRows(PropagationWorld& world)
{
    world.reset();
    const auto differing = [](const char* address) {
        PropagationWorld::Resolver resolver;
        resolver.answers = { PropagationWorld::a("www.prop.test", address) };
        return resolver;
    };
    world.setResolver(2, differing("198.51.100.7"));
    world.setResolver(5, differing("198.51.100.8"));
    world.setResolver(9, differing("203.0.113.9"));
    PropagationWorld::Resolver refusing;
    refusing.rcode = dns::DNSRCode::refused;
    world.setResolver(12, refusing);
    PropagationWorld::Resolver missing;
    missing.rcode = dns::DNSRCode::nxDomain;
    world.setResolver(17, missing);
    PropagationWorld::Resolver silent;
    silent.silent = true;
    world.setResolver(21, silent);
    PropagationWorld::Resolver slow;
    slow.delay = std::chrono::milliseconds(400);
    world.setResolver(25, slow);
    // ns1 answers resolver 2's network for its own location and gives resolver 5's the reference.
    PropagationWorld::Subnets subnets;
    subnets.mode = PropagationWorld::Subnets::Mode::scoped;
    subnets.byNetwork[PropagationWorld::resolverNetwork(2)]
        = { PropagationWorld::a("www.prop.test", "198.51.100.7") };
    world.setSubnets(PropagationWorld::ns1, subnets);
}

TEST_F(PropagationViewTest, Pictures)
{
    propagationViewScriptManyRows(world());
    const CustomResolver office { QUuid::createUuid(), "Office", PropagationWorld::localhost,
        world().port() };
    PropagationView& view = open(PropagationWorld::resolverCount, { office });
    check(view);
    EXPECT_EQ(view.resolversCard()->title(), "Resolvers (33)");
    for (const bool dark : { false, true }) {
        testing::ScopedPalette palette(dark ? darkPalette() : lightPalette());
        view.resize(propagationViewSmallestWidth, 900);
        propagationViewSettle();
        EXPECT_TRUE(testing::clippedTexts(*view.widget()).isEmpty())
            << testing::clippedTexts(*view.widget()).join(", ").toStdString();
        testing::saveArtefact(view.widget()->grab().toImage(),
            QStringLiteral("propagation-%1.png").arg(dark ? "dark" : "light"));
    }
}

// The whole window at its smallest size, showing Propagation after a run.
class PropagationViewWindow : public testing::WindowTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        settings = AppSettings(dir.filePath("settings.ini"));
        settings.setValue(AppSettings::dnsTimeoutKey, 1);
        propagationViewScriptManyRows(propagationViewWorld());
        ASSERT_NO_FATAL_FAILURE(
            openTool(standardToolTable(), ToolKind::dnsPropagation, propagationViewServices(settings, 12), view));
        window->resize(window->minimumSizeHint().expandedTo(window->minimumSize()));
        propagationViewPrepare(view->state());
    }

    void TearDown() override
    {
        if (view)
            view->state().cancel();
        blockingPool()->waitForDone();
        testing::WindowTest::TearDown();
    }

    QTemporaryDir dir;
    AppSettings settings;
    PropagationView* view = nullptr;
};

TEST_F(PropagationViewWindow, PicturesAtTheSmallestSize)
{
    DNSPropagationState& state = view->state();
    state.setName(QStringLiteral("www.prop.test"));
    state.start();
    ASSERT_TRUE(testing::processEventsUntil([&state] { return !state.isRunning(); }, propagationViewWait));
    for (const bool dark : { false, true }) {
        testing::ScopedPalette palette(dark ? darkPalette() : lightPalette());
        propagationViewSettle();
        // The form keeps its two columns and room to type; nothing runs off to the side.
        EXPECT_GE(view->nameField()->width(), 100);
        EXPECT_GE(view->expectedField()->width(), 100);
        EXPECT_FALSE(view->horizontalScrollBar()->isVisible());
        for (PropagationRow* row : view->rowWidgets())
            EXPECT_GE(row->column(2)->width(), PropagationColumnWidths::answerMinimum);
        EXPECT_TRUE(testing::clippedTexts(*view->widget()).isEmpty());
        testing::saveArtefact(window->grab().toImage(),
            QStringLiteral("propagation-window-%1.png").arg(dark ? "dark" : "light"));
    }
}

TEST_F(PropagationViewWindow, EscapeCancelsARunningCheck)
{
    settings.setValue(AppSettings::dnsTimeoutKey, 30);
    DNSPropagationState& state = view->state();
    state.setName(QStringLiteral("www.prop.test"));
    state.start();
    ASSERT_TRUE(state.isRunning());
    ASSERT_NO_FATAL_FAILURE(testing::typeKeyInto(*window, *view->nameField(), Qt::Key_Escape));
    // The button animates its press before it clicks.
    EXPECT_TRUE(
        testing::processEventsUntil([&state] { return !state.isRunning(); }, propagationViewWait / 4));
}

} // namespace
} // namespace vantrel::app
