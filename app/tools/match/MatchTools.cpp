#include "tools/match/MatchTools.h"

namespace vantrel::app {

ToolRow matchToolRow()
{
    ToolRow row;
    row.tool = ToolKind::match;
    row.makeState = [](const AppServices& services) { return std::make_unique<MatchState>(services); };
    return row;
}

} // namespace vantrel::app
