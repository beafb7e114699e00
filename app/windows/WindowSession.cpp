/*
 * Connects open windows to the session manager. Opening a window registers a provider under its
 * model's id, closing it removes that provider, and the save and restore calls go straight to the
 * manager.
 */
#include "windows/WindowSession.h"

#include <QPointer>

namespace vantrel::app {

WindowState::Frame frameOf(const QWidget& window)
{
    // The window's own area, which is what a restore gives back to setGeometry().
    const QRect g = window.geometry();
    return { double(g.x()), double(g.y()), double(g.width()), double(g.height()) };
}

WindowSession::WindowSession(SessionManager& manager)
    : m_manager(manager)
{
}

void WindowSession::windowOpened(WindowModel& model, QWidget& window)
{
    m_manager.setProvider(
        model.id(), [window = QPointer<QWidget>(&window), model = QPointer<WindowModel>(&model)] {
            // Both pointers become null when their object is destroyed, so a call that comes after
            // either is gone gives a default WindowState instead of reading freed memory.
            if (window && model)
                return model->windowState(frameOf(*window));
            return WindowState {};
        });
}

void WindowSession::windowClosed(const QUuid& modelId)
{
    m_manager.removeProvider(modelId);
}

void WindowSession::saveNow()
{
    m_manager.saveNow();
}

void WindowSession::scheduleSave()
{
    m_manager.scheduleSave(SessionManager::saveDelaySeconds);
}

void WindowSession::cancelPendingSave()
{
    m_manager.cancelPendingSave();
}

void WindowSession::restore(const std::function<void(const std::optional<WindowState>&)>& openWindow) const
{
    m_manager.restore(openWindow);
}

} // namespace vantrel::app
