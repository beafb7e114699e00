#pragma once

// What the files of ServerState share and nothing else uses.

#include "core/Services.h"
#include "protocol/Inspect.h"
#include "tools/server/ServerState.h"

namespace vantrel::app {

inline const certificates::CertificateInfo* serverCertificateIn(const protocol::InspectedObject& object)
{
    if (const auto* c = std::get_if<0>(&object))
        return &c->value;
    return nullptr;
}

// The time verdicts and reports are judged at: the services' clock, else the system's.
Date serverCheckDate(const AppServices& services);

} // namespace vantrel::app
