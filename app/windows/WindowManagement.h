#pragma once

#include "core/Services.h"
#include "core/ToolTable.h"
#include "core/WindowModel.h"
#include "core/WindowState.h"

#include <QMainWindow>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vantrel::app {

class EngineStatus;
class WindowRoot;

// What the window manager asks of the window session file.
class SessionPort
{
public:
    virtual ~SessionPort() = default;
    // Keeps a way to snapshot this window until windowClosed.
    virtual void windowOpened(WindowModel& model, QWidget& window) = 0;
    virtual void windowClosed(const QUuid& modelId) = 0;
    virtual void saveNow() = 0;
    // The debounced save, 2 seconds after the last call.
    virtual void scheduleSave() = 0;
    // Drops a pending debounced save without writing.
    virtual void cancelPendingSave() = 0;
};

// A document window: the frame view bound to one model, with its own menu bar.
class MainWindow final : public QMainWindow
{
    Q_OBJECT

public:
    MainWindow(WindowModel& model, EngineStatus& status, QWidget* parent = nullptr);
    ~MainWindow() override;

    WindowModel& model() const { return m_model; }
    WindowRoot* root() const { return m_root; }

signals:
    void becameKey(vantrel::app::MainWindow* window);
    void closing(vantrel::app::MainWindow* window);
    void moved(vantrel::app::MainWindow* window);
    // The user stopped resizing the window.
    void resizeEnded(vantrel::app::MainWindow* window);
    // The window's first frame is drawn; emitted once, when control is back in the event loop.
    void firstPainted(vantrel::app::MainWindow* window);

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    WindowModel& m_model;
    WindowRoot* m_root = nullptr;
    QTimer m_resizeSettled;
    bool m_closed = false;
    bool m_painted = false;
};

// The model of the document window that was last active; empty once it is gone.
class KeyWindowTracker final : public QObject
{
    Q_OBJECT

public:
    WindowModel* keyModel() const { return m_keyModel; }
    void setKeyModel(WindowModel* model);

signals:
    void keyModelChanged(vantrel::app::WindowModel* model);

private:
    QPointer<WindowModel> m_keyModel;
};

// Makes and owns every document window, chooses where each opens, and keeps the session file in
// step with them.
class WindowManager final : public QObject
{
    Q_OBJECT

public:
    // The windows' models are made over the services and the tool table given.
    WindowManager(const AppServices& services, SessionPort& session, EngineStatus& status,
        KeyWindowTracker& tracker, const ToolTable& tools);
    ~WindowManager() override;

    // A new window, from a saved state or fresh. It opens in front and active.
    // A saved frame is fitted to the visible area; one no window can have had gives way to the
    // default frame.
    WindowModel& openWindow(const std::optional<WindowState>& state = std::nullopt);

    // Models and windows in the order they were opened.
    std::vector<MainWindow*> windows() const;
    WindowModel* model(const QWidget* window) const;

    bool isTerminating() const { return m_terminating; }
    // Quitting was accepted: closing windows from now on leaves the session file alone. Never cleared.
    void setTerminating() { m_terminating = true; }
    // Quits the application: writes the session file at once with every open window, then closes
    // them (which leaves the file alone).
    void quit();

    // Where a fresh window goes: cascaded from the front window, else centred at the remembered
    // size, else centred at 1040 by 700.
    QRect defaultFrame() const;
    MainWindow* frontmostManagedWindow() const;
    // The size last given to a window, when both sides are above 200.
    std::optional<QSize> rememberedSize() const;

    // The screen area free for windows; the main screen's available area.
    std::function<QRect()> visibleArea;

    // Gives a new window its menu bar, before the window is placed (its minimum counts the menu
    // bar); the menus set it. Windows opened while it is empty have none.
    std::function<void(MainWindow&)> installMenus;

signals:
    void windowOpened(vantrel::app::MainWindow* window);
    void windowClosed();

private:
    void windowBecameKey(MainWindow* window);
    void windowWillClose(MainWindow* window);
    void rememberSize(MainWindow* window);

    struct Entry
    {
        MainWindow* window;
        std::unique_ptr<WindowModel> model;
    };

    AppServices m_services;
    ToolTable m_tools;
    SessionPort& m_session;
    EngineStatus& m_status;
    KeyWindowTracker& m_tracker;
    std::vector<Entry> m_windows;
    // Most recently active first, for the cascade.
    std::vector<QPointer<MainWindow>> m_stacking;
    bool m_terminating = false;
};

// Cascade rule on a visible area: 24 right and 24 down from the front window, or 40 in from the
// area's top-left corner when that would cross the right or bottom edge.
QRect cascadedFrame(const QRect& front, const QRect& visibleArea);
// A frame of a size centred on an area.
QRect centredFrame(const QSize& size, const QRect& visibleArea);

} // namespace vantrel::app
