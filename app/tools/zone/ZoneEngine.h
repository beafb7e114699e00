#pragma once

// The engine calls of the zone check's areas. The engine service resumes its callers on the GUI
// thread, while the areas run on workers: these functions start the call on the GUI thread and
// block the calling worker until it ends, the stop token is triggered, or the call is dropped.

#include "core/Services.h"
#include "tools/zone/ZoneQueries.h"

#include <stop_token>

namespace vantrel::app::zone {

// The preferred engine's verdict on one prepared signature (time-out of 20 seconds); none when the
// engine could not be asked, failed, or the run stopped.
ZoneQueries::VerifySignature blockingVerifier(const AppServices& services, std::stop_token stop);

// The preferred engine's version text, asked at each call (a finding needs it once); its name and why not
// when the engine cannot tell.
ZoneQueries::EngineText blockingEngineText(const AppServices& services, std::stop_token stop);

} // namespace vantrel::app::zone
