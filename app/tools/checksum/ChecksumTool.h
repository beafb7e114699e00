#pragma once

#include "core/ToolTable.h"
#include "tools/checksum/ChecksumState.h"

namespace vantrel::app {

// The Checksum tool's row: its state, nothing in the session file.
ToolRow checksumToolRow();

} // namespace vantrel::app
