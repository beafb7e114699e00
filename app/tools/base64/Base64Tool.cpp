#include "tools/base64/Base64Tool.h"

namespace vantrel::app {

ToolRow base64ToolRow()
{
    ToolRow row;
    row.tool = ToolKind::base64;
    row.makeState = [](const AppServices&) { return std::make_unique<Base64State>(); };
    return row;
}

} // namespace vantrel::app
