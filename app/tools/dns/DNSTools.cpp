#include "tools/dns/DNSTools.h"

#include "tools/propagation/DNSPropagationState.h"

namespace vantrel::app {

ToolRow dnsPropagationToolRow()
{
    return propagationToolRow();
}

} // namespace vantrel::app
