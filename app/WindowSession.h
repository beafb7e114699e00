/*
 * Implements the session port around one timer: scheduleSave() starts it, cancelPendingSave()
 * stops it, and its timeout calls saveNow(), which can also be called directly.
 */
#pragma once

#include "WindowManagement.h"

#include <QTimer>
#include <QUuid>

#include <functional>
#include <map>

namespace vantrel::app {

// The session file behind the window manager.
class WindowSession final : public SessionPort
{
public:
    WindowSession();
    ~WindowSession() override;

    void windowOpened(WindowModel& model, QWidget& window) override;
    void windowClosed(const QUuid& modelId) override;
    void saveNow() override;
    void scheduleSave() override;
    void cancelPendingSave() override;

private:
    QTimer m_saveWork;
};

} // namespace vantrel::app
