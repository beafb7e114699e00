#pragma once

#include "core/ToolKind.h"
#include "core/ToolTable.h"

#include <QWidget>

namespace vantrel::app {

class WindowModel;

// The name of the dynamic property that carries a tool view's tool id.
inline constexpr char toolProperty[] = "tool";

// The view of a tool from the model's table (the tool's placeholder when its row has none), with
// its `tool` property set to the tool's id.
QWidget* createToolView(ToolKind tool, WindowModel& model, QWidget* parent);

} // namespace vantrel::app
