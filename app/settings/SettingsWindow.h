#pragma once

#include "core/Services.h"
#include "keys/ApplicationKeys.h"

#include <QList>
#include <QObject>
#include <QPointer>

class QAction;
class QWidget;

namespace vantrel::freshet {
class UpdateChecker;
} // namespace vantrel::freshet

namespace vantrel::app {

class EngineStatus;
class SettingsPane;

enum class SettingsTab { general, connection, conversion, dns };

// The one Settings window of the application: made on first show and kept until the application
// quits; closing it only hides it. The panes edit the services' settings and resolver catalogue.
class SettingsWindowController final : public QObject
{
    Q_OBJECT

public:
    explicit SettingsWindowController(const AppServices& services, QObject* parent = nullptr);
    ~SettingsWindowController() override;

    // Makes the window on first use and brings it to the front.
    void show();
    void select(SettingsTab tab);
    SettingsTab selectedTab() const { return m_tab; }
    // The window once shown, else null.
    QWidget* window() const { return m_window; }

    // The engines' versions for the General pane's choices; a change of engine there is told to it.
    void setEngineStatus(EngineStatus* status);
    // The checker whose section the General pane shows; without one the section stays empty.
    void setUpdateChecker(freshet::UpdateChecker* checker);
    // What the application's keys do in the window; its Close key and Escape close it.
    void setApplicationCommands(ApplicationCommands commands);

private:
    void createWindow();
    void showPane();
    void updateToolbarIcons();

    AppServices m_services;
    ApplicationCommands m_commands;
    SettingsTab m_tab = SettingsTab::general;
    QPointer<QWidget> m_window;
    QPointer<EngineStatus> m_engineStatus;
    QPointer<freshet::UpdateChecker> m_updates;
    QPointer<QWidget> m_root;
    QPointer<SettingsPane> m_pane;
    QList<QAction*> m_tabActions;
};

} // namespace vantrel::app
