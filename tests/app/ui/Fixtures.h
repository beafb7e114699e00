#pragma once

#include "app/core/FakeServices.h"
#include "core/EngineStatus.h"
#include "core/ResolverCatalogue.h"
#include "menus/Commands.h"
#include "windows/WindowManagement.h"
#include "windows/WindowRoot.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTest>
#include <QUuid>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace vantrel::app::testing {

// Writes down what the window manager asks of the session file, in order.
class RecordingSession final : public SessionPort
{
public:
    void windowOpened(WindowModel& model, QWidget&) override { calls.push_back("opened"); }
    void windowClosed(const QUuid&) override { calls.push_back("closed"); }
    void saveNow() override { calls.push_back("saveNow"); }
    void scheduleSave() override { calls.push_back("schedule"); }
    void cancelPendingSave() override { calls.push_back("cancel"); }

    std::vector<std::string> calls;
};

// An engine status whose engines never answer (nothing is asked until refresh()).
inline EngineStatus::VersionProbe silentProbe()
{
    return [](protocol::EngineKind kind) -> QCoro::Task<EngineResult<protocol::EngineVersion>> {
        EngineCallError error;
        error.failure.message = "not asked in this test";
        co_return Failure { error };
    };
}

// The services of a test window: a scripted engine, a still clock, and the settings of this test
// program's own store.
inline AppServices services()
{
    return fakeServices();
}

// The same, with the engine and the file panels given.
inline AppServices services(std::shared_ptr<EngineService> engine, std::shared_ptr<FilePanels> panels)
{
    AppServices appServices = fakeServices();
    appServices.engine = std::move(engine);
    appServices.panels = std::move(panels);
    return appServices;
}

// The services of a DNS view's test over the settings given: a silent server is given up after a
// second, and the catalogue holds one public resolver.
inline AppServices dnsViewServices(AppSettings settings)
{
    settings.setValue(AppSettings::dnsTimeoutKey, 1);
    AppServices services = fakeServices(settings);
    ResolverCatalogue::File file;
    file.version = 1;
    file.resolvers = { ResolverCatalogue::Entry { "cloudflare", "Cloudflare", "", "", "US", "1.1.1.1",
        std::nullopt, true, "one.one.one.one", std::nullopt } };
    services.resolvers = std::make_shared<ResolverCatalogue>(settings, file);
    return services;
}

// A test with a window manager, its menus and its first document window, shown and exposed, over
// the tools given; every window closes when the test ends. Engines never answer.
class WindowTest : public ::testing::Test
{
public:
    void openWindow(const ToolTable& tools, const AppServices& appServices = services())
    {
        status = std::make_unique<EngineStatus>(silentProbe(), [] { return protocol::EngineKind::openssl; });
        makeManager(tools, appServices);
        model = &manager->openWindow();
        window = manager->windows().front();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }
    // A window over the tools and services given, showing the tool `kind`; its view lands in `view`.
    template <class View>
    void openTool(const ToolTable& tools, ToolKind kind, const AppServices& appServices, View*& view)
    {
        ASSERT_NO_FATAL_FAILURE(openWindow(tools, appServices));
        model->setTool(kind);
        view = qobject_cast<View*>(window->root()->toolView());
        ASSERT_NE(view, nullptr);
    }
    // The same, with the tool's state in `state`.
    template <class View, class State>
    void openTool(const ToolTable& tools, ToolKind kind, const AppServices& appServices, View*& view, State*& state)
    {
        ASSERT_NO_FATAL_FAILURE(openTool(tools, kind, appServices, view));
        state = model->stateAs<State>(kind);
        ASSERT_NE(state, nullptr);
    }
    // A window manager and menus of their own, over the engine status there is.
    void makeManager(const ToolTable& tools, const AppServices& appServices = services())
    {
        manager = std::make_unique<WindowManager>(appServices, session, *status, tracker, tools);
        commands = std::make_unique<VantrelCommands>(
            tracker, *manager, *status, appServices.recentHosts, appServices.recentNames);
    }
    void TearDown() override
    {
        manager.reset();
        commands.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    RecordingSession session;
    KeyWindowTracker tracker;
    std::unique_ptr<EngineStatus> status;
    // The menus outlive the windows that carry them.
    std::unique_ptr<VantrelCommands> commands;
    std::unique_ptr<WindowManager> manager;
    WindowModel* model = nullptr;
    MainWindow* window = nullptr;
};

} // namespace vantrel::app::testing
