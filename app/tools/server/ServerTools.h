#pragma once

#include "core/ToolTable.h"
#include "tools/server/ServerState.h"

namespace vantrel::app {

// The row of a server tool. Server keeps its inputs at the top of the window's entry, Server
// (advanced) under "advanced", Client Auth under "clientAuth".
ToolRow serverToolRow(ServerState::Kind kind);
// The three tools' rows, as the list of tools names them.
ToolRow serverToolRow();
ToolRow serverAdvancedToolRow();
ToolRow clientAuthToolRow();

} // namespace vantrel::app
