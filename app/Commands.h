#pragma once

#include "core/ToolKind.h"

#include <QKeySequence>
#include <QString>
#include <optional>

namespace vantrel::app {

class MainWindow;
class WindowManager;

// The menu bar of a document window: File (New Window, Close, Quit) and View (one item per tool,
// by section, and the sidebar switch). The menus act on the window they belong to.
void installMenus(MainWindow& window, WindowManager& manager);

// Ctrl and the tool's key, for the first ten tools.
std::optional<QKeySequence> toolShortcut(ToolKind tool);

} // namespace vantrel::app
