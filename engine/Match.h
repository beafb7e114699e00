#pragma once

#include "protocol/Conversion.h"

namespace vantrel::engine {

// Describes what each given slot holds (its first certificate, private key or request) and compares
// every pair of given slots. Reading failures pass through unchanged; a slot without the object it
// is named after fails with invalidInput. A pair that does not belong together is a verdict, never
// a failure.
[[nodiscard]] protocol::MatchResult match(const protocol::MatchRequest& request);

} // namespace vantrel::engine
