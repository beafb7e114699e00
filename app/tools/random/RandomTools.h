#pragma once

#include "core/ToolTable.h"
#include "tools/random/RandomState.h"

namespace vantrel::app {

// The Random tool's row: a state that keeps nothing in the session file.
ToolRow randomToolRow();

} // namespace vantrel::app
