#pragma once

#include "core/ToolKind.h"

#include <QKeySequence>
#include <optional>
#include <string_view>
#include <vector>

namespace vantrel::app {

// The key of a menu command by its name ("open", "connect", "copyReport", "tool.chain", ...); empty
// when the command has none. The menus and the help pages both read it.
QKeySequence commandShortcut(std::string_view command);

// The names commandShortcut knows, in menu order.
std::vector<std::string_view> commandsWithShortcuts();

// Ctrl and the tool's key, for the first ten tools.
std::optional<QKeySequence> toolShortcut(ToolKind tool);

} // namespace vantrel::app
