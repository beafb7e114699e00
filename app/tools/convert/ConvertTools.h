#pragma once

#include "core/ToolTable.h"
#include "tools/convert/ConvertState.h"

namespace vantrel::app {

// The Convert tool's row: its state, and nothing kept in the session file.
ToolRow convertToolRow();

} // namespace vantrel::app
