#pragma once

#include "core/ToolTable.h"

#include <vector>

namespace vantrel::app {

// The functions each line of core/Tools.def names: the tool's row, from its folder (its state and
// session coding), and its view, from its folder's ui/ (viewFor over its state and view classes).
#define TOOL(kind, row, view, ...) \
    ToolRow row();                 \
    ToolViewFactory view();
#include "core/Tools.def"
#undef TOOL

// The tools' rows in sidebar order, without their views: what code without widgets (the core tests)
// reads. The view functions need only be declared here.
inline std::vector<ToolRow> toolStates()
{
    return {
#define TOOL(kind, row, view, ...) row(),
#include "core/Tools.def"
#undef TOOL
    };
}

// The application's tool table, views included (ToolList.cpp; widget library only).
const ToolTable& standardToolTable();

} // namespace vantrel::app
