#pragma once

#include "protocol/EngineKind.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QAction;
class QMenu;
class QMessageBox;

namespace vantrel::freshet {
class UpdateChecker;
} // namespace vantrel::freshet

namespace vantrel::app {

class EngineStatus;
class HelpWindowController;
class KeyWindowTracker;
class MainWindow;
class RecentHosts;
class RecentNames;
class SettingsWindowController;
class WindowManager;
class WindowModel;

// The application's menus. Every document window the window manager opens from now on carries a
// menu bar of its own with the same items; they all act on the model of the key window (the
// tracker's), and their titles, enabled states and check marks follow that model, so a key is
// enabled or not even while its menu is closed.
class VantrelCommands final : public QObject
{
    Q_OBJECT

public:
    VantrelCommands(KeyWindowTracker& tracker, WindowManager& windows, EngineStatus& status,
        std::shared_ptr<RecentHosts> recentHosts, std::shared_ptr<RecentNames> recentNames,
        QObject* parent = nullptr);
    ~VantrelCommands() override;

    // The application's Settings and Help windows; until they are given, their items do nothing.
    void setSettingsController(SettingsWindowController* controller);
    void setHelpController(HelpWindowController* controller);
    // The application's update checker, which Check for Updates starts; may be null.
    void setUpdateChecker(freshet::UpdateChecker* checker);

    // Shows the About box with the credits text; tests put a recorder here.
    std::function<void(const QString& credits)> showAbout;

    // Builds the menu bar of a new document window.
    void installMenus(MainWindow& window);

    // Evaluates every item again for the current key model.
    void refresh();

    // The credits of the About box, from the versions the engines reported.
    QString aboutCredits() const;

protected:
    // Ctrl+V with file addresses on the clipboard goes to the window even while a text field has
    // the focus.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct WindowActions;

    WindowModel* keyModel() const;
    void keyModelChanged(WindowModel* model);
    void refresh(WindowActions& actions);

    void showAboutBox(const QString& credits);
    void showSettings();
    void showUpdateResult();
    void showHelp();
    void save();
    void exportReport();
    void copyReport();
    void copyTerminalCommand();
    void paste();
    void serverConnect();
    void serverCancel();
    void dnsCancel();
    void clearRecentHosts();
    void clearRecentNames();

    KeyWindowTracker& m_tracker;
    WindowManager& m_windows;
    EngineStatus& m_status;
    std::shared_ptr<RecentHosts> m_recentHosts;
    std::shared_ptr<RecentNames> m_recentNames;
    QPointer<SettingsWindowController> m_settings;
    QPointer<HelpWindowController> m_help;
    QPointer<freshet::UpdateChecker> m_updates;
    QPointer<QMessageBox> m_about;
    std::vector<std::unique_ptr<WindowActions>> m_windowActions;
    std::vector<QMetaObject::Connection> m_modelConnections;
};

// The credits of the About box: "Engines", then one line per engine kind, its name and the first two
// words of its version, or "not available" when it has not answered.
QString aboutCredits(const std::map<protocol::EngineKind, protocol::EngineVersion>& versions);

} // namespace vantrel::app
