#pragma once

#include "reports/Tone.h"

#include <string>

namespace vantrel::reports {

// A line of text with the tone it is shown in.
struct TonedText
{
    std::string text;
    Tone tone = Tone::neutral;

    friend bool operator==(const TonedText&, const TonedText&) = default;
};

} // namespace vantrel::reports
