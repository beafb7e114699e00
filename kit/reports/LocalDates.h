#pragma once

#include "basics/Bytes.h"

#include <string>

// Dates as the user reads them: ICU's medium date and short time in the default locale.
namespace vantrel::Formatting {

// In UTC, followed by " UTC".
std::string utc(Date date);
// In the default time zone.
std::string local(Date date);

} // namespace vantrel::Formatting
