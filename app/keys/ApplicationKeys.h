#pragma once

#include <functional>

class QWidget;

namespace vantrel::app {

// What the application's keys do on a window without menus of its own.
struct ApplicationCommands
{
    std::function<void()> newWindow;
    std::function<void()> quit;
    std::function<void()> settings;
    std::function<void()> help;
};

// Gives a window that has no menu bar (Settings, Help, About) the menus' keys for New Window, Quit,
// Settings… and Help, and closes it with the Close key or Escape. A command left empty gets no key.
// The items are actions of the window named as the menus name theirs ("newWindowAction", ...).
void installApplicationKeys(QWidget& window, const ApplicationCommands& commands);

} // namespace vantrel::app
