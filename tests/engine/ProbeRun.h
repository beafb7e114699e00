#pragma once

#include "engine/Probe.h"

#include <gtest/gtest.h>

namespace vantrel::engine::test {

// The probe's report, in process; an empty one with a test failure when the probe throws.
inline protocol::TLSSessionReport probeReport(const protocol::TLSProbeRequest& request)
{
    try {
        return TLSProbe(request).run();
    } catch (const EngineError& error) {
        ADD_FAILURE() << "probe failed: " << error.failure.message;
        return {};
    }
}

} // namespace vantrel::engine::test
