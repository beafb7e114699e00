/*
 * Checks the main menu: which items are enabled for the tool on screen, which keys they own, and
 * what choosing them does. The MainMenu fixture opens a window over a tool table whose server and
 * DNS rows make fake states. A test changes a fake, switches the tool through `model` or takes the
 * key window away through `tracker`, then finds items by object name and reads or triggers them.
 * The fakes store a new value first and signal afterwards, since the menu asks them again while
 * the signal is being handled. Tests that need another tool table or engine status drop the
 * manager first and then fetch `model` and `window` anew.
 */
#include "FakeDNSInputsState.h"
#include "Fixtures.h"
#include "Freshet/UpdateChecker.h"
#include "UiEnvironment.h"
#include "core/AppSettings.h"
#include "core/BuildInfo.h"
#include "core/RecentHosts.h"
#include "core/RecentNames.h"
#include "help/HelpWindow.h"
#include "menus/AppInfo.h"
#include "menus/Commands.h"
#include "reports/ReportBuilder.h"
#include "settings/SettingsWindow.h"
#include "tools/dns/DNSTools.h"
#include "tools/server/ServerTools.h"
#include "toolset/ToolList.h"
#include "windows/WindowManagement.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <set>

namespace vantrel::app {
namespace {

using testing::RecordingSession;

// A server state whose answers the test sets: it can connect once a host is typed.
class FakeServerState final : public ServerState
{
public:
    using ServerState::ServerState;

    // Takes no notice of `running`, so Connect stays enabled during a check. The case with
    // Checksum on screen expects both Connect and Cancel for that reason.
    bool canRun() const override { return !inputs().host.empty(); }
    bool isRunning() const override { return running; }
    // Only counts. It neither sets `running` nor signals, so a test that wants a check in progress
    // calls setRunning() itself.
    void run() override { ++connects; }
    void cancel() override { ++cancels; }
    bool canSave() const override { return savable; }
    std::optional<reports::ReportDocument> report() const override { return document; }

    // Copies the present inputs, changes the host and restores the whole set, so the other inputs
    // keep their values and the change goes through the base class like any restored state. An
    // empty host makes canRun() false again.
    void typeHost(const std::string& host)
    {
        WindowState::AdvancedServerState inputs = this->inputs();
        inputs.host = host;
        restore(inputs);
    }
    void setRunning(bool value)
    {
        // Stored before the signal: directly connected slots run inside the emit and ask
        // isRunning() at once.
        running = value;
        emit runningChanged();
    }
    void setReport(std::optional<reports::ReportDocument> value)
    {
        document = std::move(value);
        emit reportChanged();
    }

    bool running = false;
    // Set directly and without a signal. A test has to set it before setReport(), whose signal
    // then makes the change visible to the menu.
    bool savable = false;
    int connects = 0;
    int cancels = 0;
    // Empty means there is no report, which keeps Export and Copy Report disabled.
    std::optional<reports::ReportDocument> document;
};

// One fake serves Lookup, Lookup (advanced), Propagation and Zone, with the record type as the
// difference. Whether it can run is set by the test and not worked out from its inputs.
template <class Record> class FakeDNSState final : public DNSInputsState<Record>
{
public:
    using DNSInputsState<Record>::DNSInputsState;

    bool canRun() const override { return runnable; }
    void setRunnable(bool value)
    {
        runnable = value;
        // The base class depends on the template parameter, so its signal is found only through
        // `this`. It is sent after the value is stored, so that a listener calling canRun() gets
        // the new answer.
        emit this->inputsSet();
    }

    bool runnable = false;
};

// A state of no tool's class: the menus reach it through the tool-state interface alone.
class PlainRunnableState final : public ToolState
{
public:
    bool runnable = false;
    bool running = false;
    int runs = 0;
    int cancels = 0;

    bool canRun() const override { return runnable; }
    void run() override { ++runs; }
    bool isRunning() const override { return running; }
    void cancel() override { ++cancels; }
    // Sets both answers and signals once. runningChanged goes out even when only `runnable`
    // differs, and the menus have to read both answers again on it: set(true, false) enables Look
    // Up although nothing started or stopped.
    void set(bool canRunNow, bool runningNow)
    {
        runnable = canRunNow;
        running = runningNow;
        emit runningChanged();
    }
};

// The row is filled by position: the tool, the function that makes its state, and two fields left
// empty. The services are ignored, as the plain state needs none.
ToolRow plainRow(ToolKind tool)
{
    return { tool, [](const AppServices&) { return std::make_unique<PlainRunnableState>(); }, {}, {} };
}

ToolTable fakeToolTable()
{
    // Works on a copy of the standard rows. Tools not named in the switch, such as Inspect,
    // Checksum and Chain, keep their real states and views.
    std::vector<ToolRow> rows(standardToolTable().rows().begin(), standardToolTable().rows().end());
    for (ToolRow& row : rows) {
        switch (row.tool) {
        case ToolKind::server:
        case ToolKind::serverAdvanced:
        case ToolKind::clientAuth: {
            // The case labels let only three tools in here, so the last branch can mean nothing
            // but Client Auth.
            const auto kind = row.tool == ToolKind::server ? ServerState::Kind::standard
                : row.tool == ToolKind::serverAdvanced     ? ServerState::Kind::advanced
                                                           : ServerState::Kind::clientAuth;
            // `kind` is captured by value because the function is called long after this loop; a
            // reference to it or to `row` would be dangling by then.
            row.makeState = [kind](const AppServices& services) {
                return std::make_unique<FakeServerState>(kind, services);
            };
            break;
        }
        // Both tools use the same record type but get a state each, so one can be runnable while
        // the other is not.
        case ToolKind::dnsLookup:
        case ToolKind::dnsLookupAdvanced:
            row.makeState = [](const AppServices& services) {
                return std::make_unique<FakeDNSState<DNSWindowState::Lookup>>(services);
            };
            // The tool's own view needs its own state: the fake shows the placeholder.
            row.makeView = {};
            break;
        case ToolKind::dnsPropagation:
            row.makeState = [](const AppServices& services) {
                return std::make_unique<FakeDNSState<DNSWindowState::Propagation>>(services);
            };
            row.makeView = {};
            break;
        case ToolKind::dnsZone:
            row.makeState = [](const AppServices& services) {
                return std::make_unique<FakeDNSState<DNSWindowState::Zone>>(services);
            };
            row.makeView = {};
            break;
        default:
            break;
        }
    }
    return ToolTable(rows);
}

// The same value gives the same document, which lets a test build a second one and compare its
// text with what was copied.
reports::ReportDocument sampleReport(const std::string& value)
{
    reports::ReportBuilder builder("Server Check");
    builder.row("Host", value);
    return builder.document();
}

// One window over fake tool states, with the recent hosts of the test's own settings.
class MainMenu : public testing::WindowTest
{
public:
    void SetUp() override
    {
        // Cleared before the recent lists are made, so that they start empty whatever an earlier
        // test stored.
        testing::clearSettings();
        AppServices services = testing::services();
        // The lists are put into the services before the window opens, so the menus and the
        // fixture share the same objects. An entry added through `recentHosts` is then the entry
        // the Clear item sees.
        services.recentHosts = std::make_shared<RecentHosts>(services.settings);
        recentHosts = services.recentHosts;
        services.recentNames = std::make_shared<RecentNames>(services.settings);
        recentNames = services.recentNames;
        openWindow(fakeToolTable(), services);
    }
    void TearDown() override
    {
        // The base class closes down first, so that anything written to the settings on the way
        // out is removed by the clearing that follows.
        WindowTest::TearDown();
        testing::clearSettings();
    }

    // Looks in the first window, even when another is key. A missing item is reported by name but
    // still returned as null, because a fatal assertion is not allowed in a function that returns
    // a value.
    QAction* action(const QString& name) const
    {
        auto* found = window->findChild<QAction*>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    FakeServerState& server(ToolKind tool = ToolKind::server) const
    {
        // A cast to a reference throws when the row made another kind of state, so a wrong tool
        // ends the test here instead of giving misleading counts.
        return dynamic_cast<FakeServerState&>(model->state(tool));
    }
    template <class Record> FakeDNSState<Record>& dns(ToolKind tool) const
    {
        // Record has to be the one fakeToolTable() uses for this tool, for example Zone for
        // dnsZone; with another the cast throws.
        return dynamic_cast<FakeDNSState<Record>&>(model->state(tool));
    }
    // Every item of the menu bar, submenus included.
    std::vector<QAction*> menuItems() const
    {
        // Items come in menu bar order from left to right, each submenu's own item ahead of its
        // contents. The shared key lists in the shortcut test rely on that order.
        std::vector<QAction*> out;
        // A std::function because the walk calls itself for submenus, which a plain lambda held in
        // `auto` cannot do by name.
        std::function<void(QMenu*)> walk = [&](QMenu* menu) {
            for (QAction* a : menu->actions()) {
                if (a->isSeparator())
                    continue;
                out.push_back(a);
                if (a->menu())
                    walk(a->menu());
            }
        };
        for (QAction* top : window->menuBar()->actions())
            walk(top->menu());
        return out;
    }
    // The items whose key would fire now, grouped by key.
    std::map<QString, std::vector<QString>> enabledByKey() const
    {
        std::map<QString, std::vector<QString>> out;
        for (QAction* a : menuItems()) {
            // A disabled item does not answer its key, and one with another shortcut context is
            // not reached by the key from the whole window, so neither can compete for it.
            if (!a->isEnabled() || a->shortcutContext() != Qt::WindowShortcut)
                continue;
            // An item with two keys is filed under both: Help appears under Ctrl+? and under F1.
            for (const QKeySequence& key : a->shortcuts())
                out[key.toString()].push_back(a->objectName());
        }
        return out;
    }

    std::shared_ptr<RecentHosts> recentHosts;
    std::shared_ptr<RecentNames> recentNames;
};

// The table test below compares only the items named here, so a new item goes unchecked there
// until it is added. Its order is free, as both sides are sorted. The lists that follow are built
// from top to bottom, and withAnyWindow needs alwaysEnabled to exist first.
const QStringList watchedItems = {
    "newWindowAction",
    "openAction",
    "saveAction",
    "exportReportAction",
    "pasteAction",
    "copyReportAction",
    "copyTerminalCommandAction",
    "settingsAction",
    "toolAction_server",
    "toolAction_dnsZone",
    "showRawOutputAction",
    "showTerminalCommandAction",
    "helpAction",
    "checkForUpdatesAction",
    "aboutAction",
    "connectAction",
    "serverCancelAction",
    "addFavouriteAction",
    "favouritesMenuAction",
    "clearRecentHostsAction",
    "lookUpAction",
    "checkPropagationAction",
    "checkZoneAction",
    "dnsCancelAction",
    "clearRecentNamesAction",
};

// Enabled in every situation, with or without a window.
const QStringList alwaysEnabled
    = { "newWindowAction", "settingsAction", "helpAction", "checkForUpdatesAction", "aboutAction" };
// Enabled whenever a window is key, whatever its tool does.
const QStringList withAnyWindow = alwaysEnabled
    + QStringList { "openAction", "pasteAction", "copyTerminalCommandAction", "toolAction_server",
          "toolAction_dnsZone", "showRawOutputAction", "showTerminalCommandAction", "favouritesMenuAction" };

// Each case starts from a fresh window, brings about one situation and names the complete set of
// watched items that must be enabled in it. An item that is wrongly on fails just as one that is
// wrongly off.
TEST_F(MainMenu, EnabledItemsFollowTheKeyWindowAndItsTools)
{
    using Lookup = DNSWindowState::Lookup;
    using Propagation = DNSWindowState::Propagation;
    using Zone = DNSWindowState::Zone;
    // `given` receives the fixture, so a case can reach the model, the tracker and the fakes
    // through the same helpers the tests use.
    struct Case
    {
        const char* name;
        std::function<void(MainMenu&)> given;
        QStringList enabled;
    };
    const Case cases[] = {
        { "no window is key", [](MainMenu& t) { t.tracker.setKeyModel(nullptr); }, alwaysEnabled },
        { "no window is key, with recent hosts",
            [](MainMenu& t) {
                // Added before the key window is taken away. The clear item depends on the list
                // alone, so it stays enabled without a window.
                t.recentHosts->add({ "example.org", "443", std::nullopt, "" });
                t.tracker.setKeyModel(nullptr);
            },
            alwaysEnabled + QStringList { "clearRecentHostsAction" } },
        { "Server with nothing typed", [](MainMenu&) {}, withAnyWindow },
        { "Server with a host typed", [](MainMenu& t) { t.server().typeHost("example.org"); },
            withAnyWindow + QStringList { "connectAction", "addFavouriteAction" } },
        { "Inspect with a host typed earlier in the Server tool",
            [](MainMenu& t) {
                // Connect is enabled because Inspect works with the server typed in the Server
                // tool. Add to Favourites is not, since it needs a server tool on screen.
                t.server().typeHost("example.org");
                t.model->setTool(ToolKind::inspect);
            },
            withAnyWindow + QStringList { "connectAction" } },
        { "Server (advanced) uses its own inputs, not the Server tool's",
            [](MainMenu& t) {
                // Server (advanced) has a state and a host of its own. The host typed here belongs
                // to the Server tool, so Connect stays disabled after the switch.
                t.server().typeHost("example.org");
                t.model->setTool(ToolKind::serverAdvanced);
            },
            withAnyWindow },
        { "Client Auth with a host typed",
            [](MainMenu& t) {
                t.model->setTool(ToolKind::clientAuth);
                t.server(ToolKind::clientAuth).typeHost("mtls.example.org");
            },
            withAnyWindow + QStringList { "connectAction", "addFavouriteAction" } },
        { "Checksum while the Server tool's check runs",
            [](MainMenu& t) {
                // The check belongs to the Server tool and goes on while Checksum is shown, so it
                // can still be cancelled from there. The fake can also run, which leaves Connect
                // enabled beside it.
                t.server().typeHost("example.org");
                t.server().setRunning(true);
                t.model->setTool(ToolKind::checksum);
            },
            withAnyWindow + QStringList { "connectAction", "serverCancelAction" } },
        { "Lookup that can run, with a host typed and a check running in the Server tool",
            [](MainMenu& t) {
                // The Server tool could both connect and cancel here, yet with a DNS tool on
                // screen both items must be off. Otherwise Connect and Look Up would each claim
                // Ctrl+Return. The DNS Cancel is off too, as the lookup is not running.
                t.server().typeHost("example.org");
                t.server().setRunning(true);
                t.dns<Lookup>(ToolKind::dnsLookup).setRunnable(true);
                t.model->setTool(ToolKind::dnsLookup);
            },
            withAnyWindow + QStringList { "lookUpAction" } },
        { "Lookup (advanced) that can run",
            [](MainMenu& t) {
                t.dns<Lookup>(ToolKind::dnsLookupAdvanced).setRunnable(true);
                t.model->setTool(ToolKind::dnsLookupAdvanced);
            },
            withAnyWindow + QStringList { "lookUpAction" } },
        { "Lookup that cannot run while Lookup (advanced) can",
            [](MainMenu& t) {
                // The state that can run is not the one on screen. Look Up must ask the tool shown
                // and not any lookup that happens to be ready.
                t.dns<Lookup>(ToolKind::dnsLookupAdvanced).setRunnable(true);
                t.model->setTool(ToolKind::dnsLookup);
            },
            withAnyWindow },
        { "Propagation that can run",
            [](MainMenu& t) {
                t.dns<Propagation>(ToolKind::dnsPropagation).setRunnable(true);
                t.model->setTool(ToolKind::dnsPropagation);
            },
            withAnyWindow + QStringList { "checkPropagationAction" } },
        { "Zone that cannot run", [](MainMenu& t) { t.model->setTool(ToolKind::dnsZone); }, withAnyWindow },
        { "Zone that can run",
            [](MainMenu& t) {
                // Here the tool is shown first and becomes runnable afterwards, the reverse of the
                // Propagation case, so the item has to follow the state's signal and not just the
                // change of tool.
                t.model->setTool(ToolKind::dnsZone);
                t.dns<Zone>(ToolKind::dnsZone).setRunnable(true);
            },
            withAnyWindow + QStringList { "checkZoneAction" } },
        { "Server with a report and something to save",
            [](MainMenu& t) {
                // Save follows `savable`, Export and Copy Report follow the report. The flag comes
                // first because only the second call signals.
                t.server().savable = true;
                t.server().setReport(sampleReport("example.org"));
            },
            withAnyWindow + QStringList { "saveAction", "exportReportAction", "copyReportAction" } },
        { "the report belongs to the Server tool, not to Inspect",
            [](MainMenu& t) {
                t.server().setReport(sampleReport("example.org"));
                t.model->setTool(ToolKind::inspect);
            },
            withAnyWindow },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The test framework has already called SetUp() once and will call TearDown() after the
        // body, so each round closes the old window before opening a new one. With two cases the
        // calls run: set up, down, up, down, up, down.
        TearDown();
        SetUp();
        c.given(*this);
        QStringList enabled;
        for (const QString& name : watchedItems) {
            // action() reports a missing name and returns null; the check lets the loop go on to
            // the remaining items.
            if (QAction* a = action(name); a && a->isEnabled())
                enabled << name;
        }
        // Copied because the case is constant, then sorted like the other list, since the table
        // names items by group and the loop finds them in watched order.
        QStringList expected = c.enabled;
        expected.sort();
        enabled.sort();
        EXPECT_EQ(enabled, expected);
        // Four items share Ctrl+Return and two share Ctrl+., which works only while at most one of
        // each is enabled. Qt treats a key with two enabled takers as ambiguous and triggers
        // neither.
        for (const auto& [key, names] : enabledByKey())
            EXPECT_EQ(names.size(), 1u) << key.toStdString() << " is taken by " << names.size() << " items";
    }
}

TEST_F(MainMenu, TheSameItemsShowEveryWindowTheKeyWindowsState)
{
    manager->openWindow();
    // The newest window is last in the list. It becomes the key window on opening, which the next
    // line makes sure of, since the rest of the test depends on it.
    MainWindow* second = manager->windows().back();
    ASSERT_EQ(tracker.keyModel(), &second->model());
    second->model().setTool(ToolKind::dnsZone);
    // The first window's menus speak for the key window too.
    EXPECT_FALSE(action("connectAction")->isEnabled());
    // Triggered in the first window, because `window` still points there. The tool changes in the
    // second window, and the first keeps Server.
    action("toolAction_chain")->trigger();
    EXPECT_EQ(second->model().tool(), ToolKind::chain);
    EXPECT_EQ(model->tool(), ToolKind::server);
}

TEST_F(MainMenu, SaveTitleComesFromTheModel)
{
    EXPECT_EQ(action("saveAction")->text(), model->saveTitle());
    tracker.setKeyModel(nullptr);
    // Without a key model there is no tool to name what would be saved, so the item falls back to
    // its plain title and is disabled.
    EXPECT_EQ(action("saveAction")->text(), QString::fromUtf8("Save\u2026"));
    EXPECT_FALSE(action("saveAction")->isEnabled());
}

TEST_F(MainMenu, ShortcutsAreCtrlBasedAndSharedOnlyByItemsThatExcludeEachOther)
{
    // Collects enabled and disabled items alike, unlike enabledByKey(): a clash between two items
    // that are off now could come out in another situation.
    std::map<QString, QStringList> byKey;
    for (QAction* a : menuItems()) {
        const QList<QKeySequence> keys = a->shortcuts();
        if (keys.isEmpty())
            continue;
        // The window frame's sidebar switch keeps its function key.
        if (a->objectName() != QLatin1String("toggleSidebarAction")) {
            SCOPED_TRACE(a->objectName().toStdString());
            // The first key must be a single stroke with Ctrl, not a sequence of strokes. Further
            // keys are not held to this, which leaves room for F1 on Help.
            EXPECT_EQ(keys.first().count(), 1);
            EXPECT_TRUE(keys.first()[0].keyboardModifiers().testFlag(Qt::ControlModifier))
                << keys.first().toString().toStdString();
        }
        for (const QKeySequence& key : keys)
            byKey[key.toString()] << a->objectName();
    }
    // The names stand in menu order, Server menu before DNS menu, because that is how menuItems()
    // finds them. Sharing is allowed only for these two keys; whether the items really exclude
    // each other is proved by the table test.
    const std::map<QString, QStringList> shared = {
        { "Ctrl+Return", { "connectAction", "lookUpAction", "checkPropagationAction", "checkZoneAction" } },
        { "Ctrl+.", { "serverCancelAction", "dnsCancelAction" } },
    };
    for (const auto& [key, names] : byKey) {
        SCOPED_TRACE(key.toStdString());
        const auto it = shared.find(key);
        if (it != shared.end())
            EXPECT_EQ(names, it->second);
        else
            EXPECT_EQ(names.size(), 1) << names.join(", ").toStdString();
    }
    // The desktop opens a terminal with Ctrl+Alt+T.
    EXPECT_EQ(byKey.count("Ctrl+Alt+T"), 0u);
    EXPECT_EQ(action("showTerminalCommandAction")->shortcut(), QKeySequence("Ctrl+Shift+T"));
    EXPECT_EQ(action("quitAction")->shortcut(), QKeySequence("Ctrl+Q"));
    EXPECT_EQ(action("closeAction")->shortcut(), QKeySequence("Ctrl+W"));
    EXPECT_EQ(action("helpAction")->shortcuts(),
        (QList<QKeySequence> { QKeySequence("Ctrl+?"), QKeySequence("F1") }));
}

TEST_F(MainMenu, CtrlReturnGoesToTheOneItemTheToolAllows)
{
    // The fake DNS states do not count their runs, so the items' triggered signals are counted.
    // Connect is counted by the fake server.
    QSignalSpy lookUp(action("lookUpAction"), &QAction::triggered);
    QSignalSpy zone(action("checkZoneAction"), &QAction::triggered);
    // Window shortcuts fire only in the active window.
    window->activateWindow();

    // Given Inspect with a host typed earlier in the Server tool, the key checks that server.
    server().typeHost("example.org");
    model->setTool(ToolKind::inspect);
    // Only Connect is enabled for this key now, so the press reaches the Server tool's state, and
    // the tool on screen stays Inspect.
    QTest::keyClick(window, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(server().connects, 1);
    EXPECT_EQ(model->tool(), ToolKind::inspect);

    // Given Lookup, the key runs the lookup and leaves the server alone.
    dns<DNSWindowState::Lookup>(ToolKind::dnsLookup).setRunnable(true);
    model->setTool(ToolKind::dnsLookup);
    QTest::keyClick(window, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(lookUp.count(), 1);
    EXPECT_EQ(server().connects, 1);

    // Given Zone, only a zone that can run is checked.
    model->setTool(ToolKind::dnsZone);
    // All four items on this key are disabled, so the press does nothing, and the host typed for
    // the server must not draw it there. The counts run through the whole test, which is why the
    // later ones still expect one lookup and one connection.
    QTest::keyClick(window, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(zone.count(), 0);
    dns<DNSWindowState::Zone>(ToolKind::dnsZone).setRunnable(true);
    QTest::keyClick(window, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(zone.count(), 1);
    EXPECT_EQ(lookUp.count(), 1);
    EXPECT_EQ(server().connects, 1);
}

TEST_F(MainMenu, AnyStateInAToolsRowAnswersThatToolsItems)
{
    // Given plain states in the rows of Lookup, Zone and Server (advanced).
    manager.reset();
    // The new manager has rows for these three tools alone. `model` and `window` still point into
    // the old manager and must be set again before action() or any state is used.
    makeManager(
        ToolTable({ plainRow(ToolKind::dnsLookup), plainRow(ToolKind::dnsZone), plainRow(ToolKind::serverAdvanced) }));
    model = &manager->openWindow();
    window = manager->windows().front();
    // The casts are unchecked and hold only because plainRow() makes this class for all three
    // tools.
    auto& lookup = static_cast<PlainRunnableState&>(model->state(ToolKind::dnsLookup));
    auto& zone = static_cast<PlainRunnableState&>(model->state(ToolKind::dnsZone));
    auto& advanced = static_cast<PlainRunnableState&>(model->state(ToolKind::serverAdvanced));

    model->setTool(ToolKind::dnsLookup);
    EXPECT_FALSE(action("lookUpAction")->isEnabled());
    // The first argument is whether it can run, the second whether it is running.
    lookup.set(true, false);
    EXPECT_TRUE(action("lookUpAction")->isEnabled());
    EXPECT_FALSE(action("checkZoneAction")->isEnabled());
    action("lookUpAction")->trigger();
    EXPECT_EQ(lookup.runs, 1);
    EXPECT_FALSE(action("dnsCancelAction")->isEnabled());
    // Running but unable to run: Look Up goes off and Cancel comes on, so each item follows its
    // own answer.
    lookup.set(false, true);
    EXPECT_FALSE(action("lookUpAction")->isEnabled());
    EXPECT_TRUE(action("dnsCancelAction")->isEnabled());
    action("dnsCancelAction")->trigger();
    EXPECT_EQ(lookup.cancels, 1);

    // Check Zone runs only the state of the tool shown.
    zone.set(true, false);
    EXPECT_FALSE(action("checkZoneAction")->isEnabled());
    model->setTool(ToolKind::dnsZone);
    EXPECT_TRUE(action("checkZoneAction")->isEnabled());
    action("checkZoneAction")->trigger();
    EXPECT_EQ(zone.runs, 1);
    EXPECT_EQ(lookup.runs, 1);

    // The Server menu works on the server tool shown.
    model->setTool(ToolKind::serverAdvanced);
    EXPECT_FALSE(action("connectAction")->isEnabled());
    // Able to run and running at once, so Connect and Cancel are both enabled and each must reach
    // its own method.
    advanced.set(true, true);
    EXPECT_TRUE(action("connectAction")->isEnabled());
    EXPECT_TRUE(action("serverCancelAction")->isEnabled());
    action("connectAction")->trigger();
    action("serverCancelAction")->trigger();
    EXPECT_EQ(advanced.runs, 1);
    EXPECT_EQ(advanced.cancels, 1);
}

TEST_F(MainMenu, CancelStopsTheCurrentServerState)
{
    // Started before the tool is shown, so Cancel has to read the state when the tool changes. The
    // standard Server state is a separate object, and its count must stay at zero.
    server(ToolKind::serverAdvanced).setRunning(true);
    model->setTool(ToolKind::serverAdvanced);
    window->activateWindow();
    QTest::keyClick(window, Qt::Key_Period, Qt::ControlModifier);
    EXPECT_EQ(server(ToolKind::serverAdvanced).cancels, 1);
    EXPECT_EQ(server().cancels, 0);
}

TEST_F(MainMenu, TogglesReadAndWriteTheKeyModel)
{
    QAction* raw = action("showRawOutputAction");
    QAction* command = action("showTerminalCommandAction");
    // Triggering a checkable item flips its tick and must write the model. The change made through
    // the model further down goes the other way, and the tick has to follow that too.
    raw->trigger();
    EXPECT_TRUE(model->showRaw());
    EXPECT_TRUE(raw->isChecked());
    model->setShowRaw(false);
    EXPECT_FALSE(raw->isChecked());
    command->trigger();
    EXPECT_TRUE(model->showsTerminalCommand());
    EXPECT_TRUE(command->isChecked());

    // With no key window both show off and change nothing.
    model->setShowRaw(true);
    tracker.setKeyModel(nullptr);
    EXPECT_FALSE(raw->isChecked());
    EXPECT_FALSE(command->isChecked());
    EXPECT_FALSE(raw->isEnabled());
    // Qt ignores trigger() on a disabled action, so the model keeps the value set before.
    raw->trigger();
    EXPECT_TRUE(model->showRaw());
}

TEST_F(MainMenu, CopyReportAndTerminalCommandReplaceTheClipboard)
{
    QClipboard* clipboard = QApplication::clipboard();
    // Known text goes in first, so that a command which copied nothing is not taken for one that
    // worked.
    clipboard->setText(QStringLiteral("before"));
    server().setReport(sampleReport("example.org"));
    action("copyReportAction")->trigger();
    EXPECT_EQ(clipboard->text(), QString::fromStdString(sampleReport("example.org").renderText()));

    clipboard->setText(QStringLiteral("before"));
    action("copyTerminalCommandAction")->trigger();
    EXPECT_EQ(clipboard->text(), model->terminalCommand().text());
}

TEST_F(MainMenu, PasteLeavesTextFieldsTheirOwnKey)
{
    // Given a text field with the focus, Ctrl+V pastes into it and never reaches the window's item.
    auto* field = new QLineEdit(window->centralWidget());
    field->show();
    window->activateWindow();
    field->setFocus();
    // Focus arrives with later events. Going on without it would send the key to a widget that
    // does not have the focus.
    ASSERT_TRUE(testing::processEventsUntil([field] { return field->hasFocus(); }));
    QSignalSpy pasted(action("pasteAction"), &QAction::triggered);
    QApplication::clipboard()->setText(QStringLiteral("example.org"));
    // An editable line edit claims its standard editing keys before window shortcuts are looked
    // up, so the item's triggered signal is not sent.
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(field->text(), QStringLiteral("example.org"));
    EXPECT_EQ(pasted.count(), 0);

    // The menu item pastes into the same field.
    field->clear();
    // Choosing the item does send its signal, so the count is one from here. The read-only key
    // press makes it two and the copied file three.
    action("pasteAction")->trigger();
    EXPECT_EQ(field->text(), QStringLiteral("example.org"));

    // A read-only field leaves the key to the window.
    field->setReadOnly(true);
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(pasted.count(), 2);

    // A copied file goes to the window even from an editable field, and the field keeps its text.
    field->setReadOnly(false);
    field->setText(QStringLiteral("typed"));
    // The clipboard takes ownership of this object, so it is not deleted here. It holds a file
    // address and also text: the text is what the field could have pasted, so an unchanged field
    // shows that the file was preferred.
    auto* files = new QMimeData;
    files->setUrls({ QUrl::fromLocalFile(QStringLiteral("/tmp/site.pem")) });
    files->setText(QStringLiteral("site.pem"));
    QApplication::clipboard()->setMimeData(files);
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(pasted.count(), 3);
    EXPECT_EQ(field->text(), QStringLiteral("typed"));
    delete field;
}

TEST_F(MainMenu, ClearRecentHostsEmptiesTheListAndItsKeysWithoutAWindow)
{
    recentHosts->add({ "example.org", "443", std::nullopt, "" });
    // Written straight into the store under a second key. Clearing has to remove this one as well
    // as the list's own, or an old entry would be left behind.
    AppSettings().open()->setValue(QStringLiteral("recentHosts"), QStringList { "old.example" });
    tracker.setKeyModel(nullptr);
    QAction* clear = action("clearRecentHostsAction");
    ASSERT_TRUE(clear->isEnabled());
    clear->trigger();
    EXPECT_TRUE(recentHosts->entries().empty());
    EXPECT_FALSE(clear->isEnabled());
    // Opened anew after the clearing, so that the keys are looked up in what is stored and not in
    // the list object.
    const auto settings = AppSettings().open();
    EXPECT_FALSE(settings->contains(QStringLiteral("recentServers")));
    EXPECT_FALSE(settings->contains(QStringLiteral("recentHosts")));
}

TEST_F(MainMenu, ClearRecentNamesEmptiesTheListAndItsKeyWithoutAWindow)
{
    tracker.setKeyModel(nullptr);
    // Fetched while the list is still empty, so the item is seen going from off to on and back to
    // off through the list's own changes, with no window to prompt it.
    QAction* clear = action("clearRecentNamesAction");
    EXPECT_FALSE(clear->isEnabled());
    recentNames->record("example.org", "MX");
    ASSERT_TRUE(clear->isEnabled()) << "a recording enables the item at once";
    clear->trigger();
    EXPECT_TRUE(recentNames->entries().empty());
    EXPECT_FALSE(clear->isEnabled());
    EXPECT_FALSE(AppSettings().open()->contains(QStringLiteral("recentDNSNames")));
}

TEST_F(MainMenu, FavouritesAndRecentNamesWaitForTheirLists)
{
    // Without a store the submenu still opens, with nothing to replay.
    QMenu* favourites = window->findChild<QMenu*>(QStringLiteral("favouritesMenu"));
    ASSERT_NE(favourites, nullptr);
    EXPECT_TRUE(favourites->menuAction()->isEnabled());
    // The submenu is filled when it is about to open. Sending the signal fills it without putting
    // a menu on screen.
    emit favourites->aboutToShow();
    QStringList items;
    for (QAction* a : favourites->actions())
        items << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(items, (QStringList { "No favourites", "-", QString::fromUtf8("Manage Favourites\u2026") }));
    // The first entry only tells that there are none, so it must not be selectable.
    EXPECT_FALSE(favourites->actions().first()->isEnabled());
    tracker.setKeyModel(nullptr);
    EXPECT_FALSE(favourites->menuAction()->isEnabled());
    EXPECT_FALSE(action("clearRecentNamesAction")->isEnabled());
}

TEST_F(MainMenu, MenusAreInTheirPlaces)
{
    QStringList menus;
    for (QAction* top : window->menuBar()->actions())
        menus << top->menu()->objectName();
    EXPECT_EQ(
        menus, (QStringList { "fileMenu", "editMenu", "viewMenu", "serverMenu", "dnsMenu", "helpMenu" }));
    // Gives the texts of one menu with "-" for each separator, so grouping and order are compared
    // along with the titles.
    const auto titles = [this](const char* menu) {
        QStringList out;
        for (QAction* a : window->findChild<QMenu*>(menu)->actions())
            out << (a->isSeparator() ? QStringLiteral("-") : a->text());
        return out;
    };
    EXPECT_EQ(titles("helpMenu"),
        (QStringList {
            "Vantrel Help", "-", "About Vantrel", QString::fromUtf8("Check for Updates\u2026") }));
    EXPECT_EQ(titles("serverMenu"),
        (QStringList { "Connect", "Cancel", "-", QString::fromUtf8("Add to Favourites\u2026"), "Favourites",
            "-", "Clear Recent Hosts" }));
    EXPECT_EQ(titles("dnsMenu"),
        (QStringList { "Look Up", "Check Propagation", "Check Zone", "Cancel", "-", "Clear Recent Names" }));
    EXPECT_TRUE(titles("editMenu").contains(QString::fromUtf8("Settings\u2026")));
    EXPECT_EQ(titles("editMenu").last(), QString::fromUtf8("Settings\u2026"));
}

TEST_F(MainMenu, ScreenshotsOfTheMenus)
{
    // A typed host enables Connect and Add to Favourites, so the pictures show them as usable.
    server().typeHost("example.org");
    const QString folder = QStringLiteral(VANTREL_ARTEFACT_DIR);
    ASSERT_TRUE(QDir().mkpath(folder));
    for (QAction* top : window->menuBar()->actions()) {
        QMenu* menu = top->menu();
        // popup() returns while the menu is open, whereas exec() would wait for a choice. The menu
        // is hidden again before the next one opens.
        menu->popup(window->mapToGlobal(QPoint(0, 0)));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
        // The file takes the menu's object name, for example menu-fileMenu.png. Only the saving is
        // checked, not the picture.
        EXPECT_TRUE(menu->grab().save(folder + QStringLiteral("/menu-%1.png").arg(menu->objectName())));
        menu->hide();
    }
}

TEST(AboutCredits, OneLinePerEngineInEngineOrder)
{
    using protocol::EngineKind;
    using protocol::EngineVersion;
    const EngineVersion openssl { EngineKind::openssl, "OpenSSL 3.0.19 30 Sep 2025", "OpenSSL 3.0.19" };
    // The version text names OpenSSL here as well. The label in the credits must therefore come
    // from the engine's kind and not from what the engine says about itself.
    const EngineVersion libressl { EngineKind::libressl, "OpenSSL 3.0.19 30 Sep 2025", "OpenSSL 3.0.19" };
    struct Case
    {
        const char* name;
        std::map<EngineKind, EngineVersion> versions;
        QString expected;
    };
    // The credits use the short version text, the last field. The map sorts by kind, so the last
    // case gives the engines in reverse and still expects OpenSSL first; an engine without an
    // entry gets its line all the same, as not available.
    const Case cases[] = {
        { "no engine answered", {}, "Engines\nOpenSSL: not available\nLibreSSL rules: not available" },
        { "only the second engine answered", { { EngineKind::libressl, libressl } },
            "Engines\nOpenSSL: not available\nLibreSSL rules: OpenSSL 3.0.19" },
        { "only the first engine answered", { { EngineKind::openssl, openssl } },
            "Engines\nOpenSSL: OpenSSL 3.0.19\nLibreSSL rules: not available" },
        { "both answered", { { EngineKind::libressl, libressl }, { EngineKind::openssl, openssl } },
            "Engines\nOpenSSL: OpenSSL 3.0.19\nLibreSSL rules: OpenSSL 3.0.19" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(aboutCredits(c.versions), c.expected);
    }
}

TEST_F(MainMenu, AboutShowsTheEnginesThatAnswered)
{
    // Given only the first engine answers its version probe.
    manager.reset();
    // Replaced while no manager exists, so the menus made next work with this status. The probe
    // answers for one engine and returns a failure for the other, giving one version and one
    // failure.
    status = std::make_unique<EngineStatus>(
        [](protocol::EngineKind kind) -> QCoro::Task<EngineResult<protocol::EngineVersion>> {
            if (kind == protocol::EngineKind::openssl)
                co_return protocol::EngineVersion { kind, "OpenSSL 3.0.19 30 Sep 2025", "OpenSSL 3.0.19" };
            EngineCallError error;
            error.failure.message = "did not answer";
            co_return Failure { error };
        },
        [] { return protocol::EngineKind::openssl; });
    makeManager(fakeToolTable());
    model = &manager->openWindow();
    window = manager->windows().front();
    status->refresh();
    // The probes are tasks that may finish later. Waiting for both the version and the failure
    // makes sure that "not available" below means an engine that failed and not one still being
    // asked.
    ASSERT_TRUE(testing::processEventsUntil(
        [&] { return status->versions().size() == 1 && status->failures().size() == 1; }));

    QAction* about = action("aboutAction");
    about->trigger();
    // trigger() has to return while the box is open, or this line would not be reached. The box is
    // then found by name among the application's top-level widgets.
    auto* box = qobject_cast<QMessageBox*>([] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() == QLatin1String("aboutBox"))
                return w;
        }
        // The lambda's return statements must agree on one type, and a bare nullptr is no QWidget
        // pointer. The cast outside passes null on to the assertion.
        return static_cast<QWidget*>(nullptr);
    }());
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->windowTitle(), QStringLiteral("About Vantrel"));
    // The version and build the build made, as the update checker reports them.
    EXPECT_EQ(currentAppInfo().version, QString::fromLatin1(build::version));
    EXPECT_EQ(currentAppInfo().build, QString::fromLatin1(build::number).toLongLong());
    EXPECT_TRUE(box->text().contains(QStringLiteral("<p>Version %1</p>").arg(currentAppInfo().displayVersion())))
        << box->text().toStdString();
    // The box shows rich text, so the lines of the credits are joined by <br> here, while the
    // handler below receives them with plain line breaks.
    EXPECT_TRUE(box->text().contains(
        QStringLiteral("Engines<br>OpenSSL: OpenSSL 3.0.19<br>LibreSSL rules: not available")))
        << box->text().toStdString();

    // A second choice shows the same box again.
    QString shown;
    // Replaces the function that shows the box with one that records the credits. It refers to a
    // local variable, so About must not be chosen once this test has ended.
    commands->showAbout = [&shown](const QString& credits) { shown = credits; };
    about->trigger();
    EXPECT_EQ(shown, QStringLiteral("Engines\nOpenSSL: OpenSSL 3.0.19\nLibreSSL rules: not available"));
    box->close();
}

TEST_F(MainMenu, SettingsUpdatesAndHelpOpenTheApplicationsWindows)
{
    SettingsWindowController settings(testing::services());
    HelpWindowController help { AppSettings() };
    commands->setSettingsController(&settings);
    commands->setHelpController(&help);
    // The items below belong to the application and not to a window, so they must work without a
    // key window.
    tracker.setKeyModel(nullptr);

    // Check for Updates starts a check and opens Settings on its General tab, where the check shows.
    settings.select(SettingsTab::dns);
    action("checkForUpdatesAction")->trigger();
    EXPECT_EQ(settings.selectedTab(), SettingsTab::general);
    // The first try ran without a checker and still had to open the tab. This one is left
    // unconfigured, so its check fails at once and the message can be read without waiting.
    freshet::UpdateChecker updates;
    commands->setUpdateChecker(&updates);
    settings.select(SettingsTab::dns);
    action("checkForUpdatesAction")->trigger();
    EXPECT_EQ(settings.selectedTab(), SettingsTab::general);
    // Not configured: the check ends at once in its failed state.
    EXPECT_EQ(updates.state().message, "The update check is not configured.");
    commands->setUpdateChecker(nullptr);

    action("helpAction")->trigger();
    HelpWindow* first = help.window();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());
    first->close();
    action("helpAction")->trigger();
    EXPECT_EQ(help.window(), first);
    EXPECT_TRUE(first->isVisible());
    // The menu item names no page, so the help window starts on index and is still there after
    // being reopened.
    EXPECT_EQ(help.store().selection(), QStringLiteral("index"));
    first->close();
}

} // namespace
} // namespace vantrel::app
