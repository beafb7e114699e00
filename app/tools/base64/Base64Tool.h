#pragma once

#include "core/ToolTable.h"
#include "tools/base64/Base64State.h"

namespace vantrel::app {

// The row of the Base64 tool: its state keeps nothing in the session file.
ToolRow base64ToolRow();

} // namespace vantrel::app
