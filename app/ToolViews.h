#pragma once

#include "core/ToolKind.h"

#include <QWidget>
#include <array>
#include <functional>

namespace vantrel::app {

class ToolState;
class WindowModel;

// Makes a tool's view over its state in the window's model.
using ToolViewFactory = std::function<QWidget*(ToolState& state, WindowModel& model, QWidget* parent)>;

struct ToolViewRow
{
    ToolKind tool = ToolKind::server;
    ToolViewFactory makeView;
};

// The views of the tools, one row per tool kind, in sidebar order. A tool whose view has not
// arrived shows its title and subtitle (ToolPlaceholderView).
const std::array<ToolViewRow, allToolKinds.size()>& toolViewTable();

// The view of a tool in the detail area, from the table.
QWidget* createToolView(ToolKind tool, WindowModel& model, QWidget* parent);

} // namespace vantrel::app
