/*
 * Fills the row with a factory that makes a new ChecksumState per call.
 */
#include "tools/checksum/ChecksumTool.h"

namespace vantrel::app {

ToolRow checksumToolRow()
{
    ToolRow row;
    row.tool = ToolKind::checksum;
    row.makeState = [](const AppServices&) { return std::make_unique<ChecksumState>(); };
    return row;
}

} // namespace vantrel::app
