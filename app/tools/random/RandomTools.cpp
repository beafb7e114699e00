#include "tools/random/RandomTools.h"

namespace vantrel::app {

ToolRow randomToolRow()
{
    ToolRow row;
    row.tool = ToolKind::random;
    row.makeState = [](const AppServices&) { return std::make_unique<RandomState>(); };
    return row;
}

} // namespace vantrel::app
