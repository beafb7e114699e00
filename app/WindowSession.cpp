/*
 * Puts off session saves with a single-shot timer. Each scheduleSave() restarts the two seconds,
 * so a burst of changes ends in one timeout, which calls saveNow().
 */
#include "WindowSession.h"

namespace vantrel::app {

WindowSession::WindowSession()
{
    m_saveWork.setSingleShot(true);
    m_saveWork.setInterval(2000);
    QObject::connect(&m_saveWork, &QTimer::timeout, [this] { saveNow(); });
}

WindowSession::~WindowSession() = default;

void WindowSession::windowOpened(WindowModel&, QWidget&) {}

void WindowSession::windowClosed(const QUuid&) {}

void WindowSession::saveNow()
{
    // A direct call also ends the pending wait, so no second call follows from the timer.
    m_saveWork.stop();
}

void WindowSession::scheduleSave()
{
    m_saveWork.start();
}

void WindowSession::cancelPendingSave()
{
    m_saveWork.stop();
}

} // namespace vantrel::app
