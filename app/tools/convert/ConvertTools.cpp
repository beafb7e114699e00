/*
 * Builds the tool-table row whose factory makes a new ConvertState from the app's services.
 */
#include "tools/convert/ConvertTools.h"

namespace vantrel::app {

ToolRow convertToolRow()
{
    ToolRow row;
    row.tool = ToolKind::convert;
    row.makeState = [](const AppServices& services) { return std::make_unique<ConvertState>(services); };
    return row;
}

} // namespace vantrel::app
