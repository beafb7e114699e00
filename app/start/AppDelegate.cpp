#include "start/AppDelegate.h"

#include "Freshet/UpdateChecker.h"
#include "core/AppSettings.h"
#include "core/EngineStatus.h"
#include "core/SessionManager.h"
#include "help/HelpWindow.h"
#include "look/Appearance.h"
#include "look/Icons.h"
#include "menus/Commands.h"
#include "settings/SettingsWindow.h"
#include "start/TerminationWatchdog.h"
#include "toolset/ToolList.h"
#include "windows/WindowManagement.h"
#include "windows/WindowSession.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <chrono>
#include <csignal>
#include <memory>
#include <utility>
#include <vector>
#include <sys/socket.h>
#include <unistd.h>

namespace vantrel::app {

namespace {

// How long what the first frame does not show waits at most for the first window to be drawn.
constexpr int firstFrameAtTheLatestMilliseconds = 500;

// The signal handler only writes a byte; the event loop reads it and quits.
int signalPipe[2] = { -1, -1 };

void onTerminationSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] auto written = ::write(signalPipe[1], &byte, 1);
    termination::signalled();
}

} // namespace

AppDelegate::AppDelegate(QApplication& application, const AppServices& services, WindowSession& session,
    EngineStatus& status, KeyWindowTracker& tracker, freshet::UpdateChecker* updates)
    : m_application(application)
    , m_services(services)
    , m_session(session)
    , m_status(status)
    , m_updates(updates)
    , m_settingsWindow(std::make_unique<SettingsWindowController>(services))
    , m_helpWindow(std::make_unique<HelpWindowController>(services.settings))
    , m_windows(std::make_unique<WindowManager>(services, session, status, tracker, standardToolTable()))
{
    m_commands = std::make_unique<VantrelCommands>(
        tracker, *m_windows, status, services.recentHosts, services.recentNames);
    m_settingsWindow->setEngineStatus(&status);
    m_settingsWindow->setUpdateChecker(updates);
    m_commands->setUpdateChecker(updates);
    // Settings and Help answer the application's keys, so a window can be opened from them when no
    // document window is left.
    const ApplicationCommands commands {
        [this] { openNewWindow(); },
        [this] { m_windows->quit(); },
        [this] { m_settingsWindow->show(); },
        [this] { m_helpWindow->show(); },
    };
    m_settingsWindow->setApplicationCommands(commands);
    m_helpWindow->setApplicationCommands(commands);
    m_commands->setSettingsController(m_settingsWindow.get());
    m_commands->setHelpController(m_helpWindow.get());
}

AppDelegate::~AppDelegate() = default;

void AppDelegate::prepare()
{
    applyAppearance(m_application, m_services.settings);
}

void AppDelegate::setAfterFirstFrame(std::function<void()> work)
{
    m_afterFirstFrame = std::move(work);
}

void AppDelegate::launch()
{
    m_session.restore([this](const std::optional<WindowState>& state) { m_windows->openWindow(state); });
    // What the first frame does not show waits for it: the engines' versions, the windows' icon
    // (for the window manager), the deferred work and the update check, which runs on by itself and
    // shows its outcome in Settings. A window that is not drawn soon (minimised, on another desktop)
    // does not hold them back.
    const auto afterFirstFrame = [this, done = std::make_shared<bool>(false)] {
        if (std::exchange(*done, true))
            return;
        QApplication::setWindowIcon(applicationIcon());
        m_status.refresh();
        if (const auto work = std::exchange(m_afterFirstFrame, {}))
            work();
        if (m_updates)
            m_updates->checkAutomaticallyIfDue();
    };
    if (qEnvironmentVariableIsSet("VANTREL_DEBUG_BUSY_AFTER_LAUNCH"))
        QTimer::singleShot(0, &m_status, [] { termination::stayBusy(); });
    const std::vector<MainWindow*> windows = m_windows->windows();
    if (windows.empty()) {
        QTimer::singleShot(0, &m_status, afterFirstFrame);
        return;
    }
    connect(windows.front(), &MainWindow::firstPainted, &m_status, afterFirstFrame, Qt::SingleShotConnection);
    QTimer::singleShot(firstFrameAtTheLatestMilliseconds, &m_status, afterFirstFrame);
}

void AppDelegate::openNewWindow()
{
    m_windows->openWindow();
}

void AppDelegate::quitOnTerminationSignals()
{
    if (signalPipe[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return;
    m_signalNotifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(m_signalNotifier, &QSocketNotifier::activated, this, [this] {
        char byte = 0;
        [[maybe_unused]] auto got = ::read(signalPipe[0], &byte, 1);
        termination::quitStarted();
        m_windows->quit();
    });
    // A main thread busy for longer than this does not hold the end back; what it would have saved
    // is written without it.
    std::function<void()> session = m_services.sessions ? m_services.sessions->writeReady() : std::function<void()> {};
    termination::setLastWords([session = std::move(session), settings = m_services.settings] {
        if (session)
            session();
        settings.flush();
    });
    termination::startWatchdog(std::chrono::milliseconds(900), std::chrono::seconds(5));
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

} // namespace vantrel::app
