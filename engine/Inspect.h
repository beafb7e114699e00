#pragma once

#include "engine/Loaded.h"
#include "protocol/EngineMessages.h"
#include "protocol/Inspect.h"

#include <vector>

namespace vantrel::engine {

// One inspected object per item of the container, in item order. Never throws.
std::vector<protocol::InspectedObject> inspectedObjects(const Loaded& loaded);

} // namespace vantrel::engine
