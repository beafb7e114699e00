#pragma once

#include "basics/Bytes.h"
#include "protocol/Conversion.h"

namespace vantrel::engine {

// Whether the first certificate of `candidate` issued the first certificate of `certificate`: the
// library's issuer check (names, key identifiers, key usage), then the certificate's signature under
// the candidate's key. A negative answer is a verdict with its reason; the candidate is described
// either way. Reading failures pass through unchanged.
[[nodiscard]] protocol::IssuedCheck checkIssued(const Bytes& certificate, const Bytes& candidate);

} // namespace vantrel::engine
