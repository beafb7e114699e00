#pragma once

#include "core/SessionManager.h"
#include "windows/WindowManagement.h"

#include <functional>
#include <optional>

namespace vantrel::app {

// The session file behind the window manager: each open window gives its state through a
// provider that holds the window and its model weakly.
class WindowSession final : public SessionPort
{
public:
    explicit WindowSession(SessionManager& manager);

    void windowOpened(WindowModel& model, QWidget& window) override;
    void windowClosed(const QUuid& modelId) override;
    void saveNow() override;
    void scheduleSave() override;
    void cancelPendingSave() override;

    // Opens one window per saved state, or one fresh window.
    void restore(const std::function<void(const std::optional<WindowState>&)>& openWindow) const;

    SessionManager& manager() const { return m_manager; }

private:
    SessionManager& m_manager;
};

// A window's frame as the session file keeps it.
WindowState::Frame frameOf(const QWidget& window);

} // namespace vantrel::app
