/*
 * Builds the application's tool table on first use, turning each TOOL line of core/Tools.def into
 * a row with its view factory.
 */
#include "toolset/ToolList.h"

namespace vantrel::app {

namespace {

ToolRow withView(ToolRow row, ToolViewFactory view)
{
    row.makeView = std::move(view);
    return row;
}

} // namespace

const ToolTable& standardToolTable()
{
    static const ToolTable table({
#define TOOL(kind, row, view, ...) withView(row(), view()),
#include "core/Tools.def"
#undef TOOL
    });
    return table;
}

} // namespace vantrel::app
