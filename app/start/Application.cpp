#include "start/Application.h"

#include "Freshet/UpdateChecker.h"
#include "core/BuildInfo.h"
#include "core/Clock.h"
#include "core/EngineClient.h"
#include "core/EngineStatus.h"
#include "core/Favourites.h"
#include "core/RecentHosts.h"
#include "core/RecentNames.h"
#include "core/ResolverCatalogue.h"
#include "core/SessionManager.h"
#include "core/TrustEvaluator.h"
#include "dns/DNSClient.h"
#include "http/HttpClient.h"
#include "menus/AppInfo.h"
#include "panels/FilePanelDialogs.h"
#include "start/AppDelegate.h"
#include "start/SingleInstance.h"
#include "sysdns/SystemDNS.h"
#include "windows/WindowManagement.h"
#include "windows/WindowSession.h"

#include <QApplication>
#include <QStandardPaths>
#include <cstdio>
#include <fontconfig/fontconfig.h>
#include <sched.h>
#include <thread>

namespace vantrel::app {

namespace {

bool mayRunOnSeveralProcessors()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    return ::sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 1;
}

// The services every window and tool shares, over the user's settings and data folder.
AppServices makeServices()
{
    AppServices services;
    EngineClient::Options engine;
    engine.preferredEngine = [settings = services.settings] { return settings.preferredEngine(); };
    services.engine = std::make_shared<EngineClient>(std::move(engine));
    services.trust = std::make_shared<TrustEvaluator>();
    services.recentHosts = std::make_shared<RecentHosts>(services.settings);
    services.recentNames = std::make_shared<RecentNames>(services.settings);
    services.sessions
        = std::make_shared<SessionManager>(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    services.clock = std::make_shared<SystemClock>();
    services.resolvers = ResolverCatalogue::load(services.settings);
    services.favourites = std::make_shared<Favourites>(Favourites::defaultFilePath(), services.resolvers);
    services.panels = std::make_shared<DialogFilePanels>(services.settings);
    // resolv.conf is read again for every query, so a changed network takes effect at once.
    services.dnsClient = std::make_shared<dns::DNSClient>([] { return sysdns::systemServers(); });
    services.http
        = [](const http::Request& request, std::stop_token stop) { return http::perform(request, stop); };
    return services;
}

// A running instance owns the socket, the session and the settings: a launch it does not answer
// leaves them all alone and ends.
int cannotReachTheRunningInstance()
{
    std::fputs("vantrel: Could not reach the running application: it did not answer in time (it may be busy "
               "or stopped). No new window was opened; try again once it responds.\n",
        stderr);
    return 1;
}

} // namespace

int runApplication(int argc, char** argv, const LaunchHooks& hooks)
{
    QApplication::setApplicationName(QStringLiteral("Vantrel"));
    QApplication::setApplicationVersion(QString::fromLatin1(build::version));
    QApplication::setDesktopFileName(QStringLiteral("vantrel"));
    // A later launch hands over to the running instance before anything of the widget
    // application is made (no application object is needed to find the name or ask).
    const QString serverName
        = SingleInstance::serverNameFor(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    switch (SingleInstance::handOver(serverName)) {
    case SingleInstance::HandOver::accepted:
        return 0;
    case SingleInstance::HandOver::notAnswering:
        return cannotReachTheRunningInstance();
    case SingleInstance::HandOver::nobody:
    case SingleInstance::HandOver::foreign:
    case SingleInstance::HandOver::failed:
        break;
    }

    // The font configuration is read on the first text measured and takes milliseconds: where the
    // process may run on more than one processor, it is read here on a thread of its own while the
    // application connects to the display, and the first window is built once it has been read.
    // On one processor the thread would only take turns with this one.
    std::jthread fontConfiguration;
    if (mayRunOnSeveralProcessors())
        fontConfiguration = std::jthread([] { FcInit(); });

    QApplication application(argc, argv);

    // Asks once more (an instance may have started in between), then listens.
    SingleInstance instance(serverName);
    switch (instance.start()) {
    case SingleInstance::Role::handedOver:
        return 0;
    case SingleInstance::Role::unreachable:
        return cannotReachTheRunningInstance();
    case SingleInstance::Role::alone:
        std::fprintf(
            stderr, "vantrel: cannot listen for other launches: %s\n", qPrintable(instance.errorText()));
        break;
    case SingleInstance::Role::primary:
        break;
    }

    const AppServices services = makeServices();
    if (fontConfiguration.joinable())
        fontConfiguration.join();
    announceUnwritableFolders(services.settings, *services.sessions);
    EngineStatus status(services.engine, services.settings);
    // The one update checker, before any window exists; the menus and Settings show it. It reads
    // and stores its settings (a synced write) once the first window is drawn.
    freshet::UpdateChecker updates;
    KeyWindowTracker tracker;
    WindowSession session(*services.sessions);
    AppDelegate delegate(application, services, session, status, tracker, &updates);
    delegate.setAfterFirstFrame([&updates, &services] {
        freshet::UpdateChecker::Environment environment { services.settings, services.http, services.clock };
        updates.configure(QUrl(QString::fromLatin1(build::updateFeedURL)), currentAppInfo(), environment);
    });
    delegate.prepare();
    delegate.quitOnTerminationSignals();
    QObject::connect(&instance, &SingleInstance::newWindowRequested, &delegate, &AppDelegate::openNewWindow);
    delegate.launch();
    if (hooks.launched)
        hooks.launched(delegate.windowManager());
    const int exitStatus = application.exec();
    // A change made in the last second is written before the program ends.
    services.favourites->flush();
    services.settings.flush();
    return exitStatus;
}

} // namespace vantrel::app
