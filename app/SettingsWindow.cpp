/*
 * Keeps the application services and the selected settings tab, and deletes the settings window
 * together with the controller.
 */
#include "SettingsWindow.h"

#include <QWidget>

namespace vantrel::app {

SettingsWindowController::SettingsWindowController(const AppServices& services, QObject* parent)
    : QObject(parent)
    , m_services(services)
{
}

SettingsWindowController::~SettingsWindowController()
{
    delete m_window;
}

void SettingsWindowController::show() { }

void SettingsWindowController::select(SettingsTab tab)
{
    m_tab = tab;
}

} // namespace vantrel::app
