#pragma once

#include "core/ToolTable.h"
#include "tools/match/MatchState.h"

namespace vantrel::app {

// The Match tool's row: a MatchState per window, nothing kept in the session file.
ToolRow matchToolRow();

} // namespace vantrel::app
