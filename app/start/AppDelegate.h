#pragma once

#include "core/Services.h"

#include <QObject>
#include <functional>
#include <memory>

class QApplication;
class QSocketNotifier;

namespace vantrel::freshet {
class UpdateChecker;
} // namespace vantrel::freshet

namespace vantrel::app {

class EngineStatus;
class HelpWindowController;
class KeyWindowTracker;
class SettingsWindowController;
class VantrelCommands;
class WindowSession;
class WindowManager;

// Start-up and shut-down of the application.
class AppDelegate final : public QObject
{
    Q_OBJECT

public:
    // Without an update checker, Check for Updates only shows where its result would be.
    AppDelegate(QApplication& application, const AppServices& services, WindowSession& session,
        EngineStatus& status, KeyWindowTracker& tracker, freshet::UpdateChecker* updates = nullptr);
    ~AppDelegate() override;

    // Before any window: the style and palette from the `appearance` setting.
    void prepare();
    // Work the first frame does not need, run once the first window is drawn, before the update
    // check; set before launch().
    void setAfterFirstFrame(std::function<void()> work);
    // Asks the engines for their versions once launching is over, reopens the saved windows (or
    // one new window), in that order of effect: the windows exist before the first engine is asked.
    // Then the update check runs when one is due, once the first window is drawn.
    void launch();
    // A later launch asked for a window.
    void openNewWindow();
    // SIGTERM and SIGINT quit as the Quit command does, so the session keeps every open window.
    void quitOnTerminationSignals();

    WindowManager& windowManager() { return *m_windows; }
    SettingsWindowController& settingsWindow() { return *m_settingsWindow; }
    HelpWindowController& helpWindow() { return *m_helpWindow; }

private:
    QApplication& m_application;
    AppServices m_services;
    WindowSession& m_session;
    EngineStatus& m_status;
    freshet::UpdateChecker* m_updates;
    std::function<void()> m_afterFirstFrame;
    // The Settings and Help windows, one each for the application's life; the menus show them.
    std::unique_ptr<SettingsWindowController> m_settingsWindow;
    std::unique_ptr<HelpWindowController> m_helpWindow;
    // The menus outlive the windows that carry them.
    std::unique_ptr<VantrelCommands> m_commands;
    std::unique_ptr<WindowManager> m_windows;
    QSocketNotifier* m_signalNotifier = nullptr;
};

} // namespace vantrel::app
