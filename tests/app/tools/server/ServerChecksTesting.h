#pragma once

// Readable failures for the server checks' lines.

#include "tools/server/RevocationSweep.h"

#include <ostream>

namespace vantrel::app {

inline void PrintTo(const TonedText& line, std::ostream* out)
{
    *out << "[" << reports::rawValue(line.tone) << "] " << line.text;
}

} // namespace vantrel::app
