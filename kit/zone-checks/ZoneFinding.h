#pragma once

#include "reports/Tone.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::zonechecks {

// One judgement of the zone check: a short label, one line of text, a tone, and optional advice,
// mail host for a follow-up server check, and link to the governing RFC.
struct ZoneFinding
{
    using Tone = reports::Tone;

    std::string label;
    std::string text;
    Tone tone = Tone::neutral;
    std::optional<std::string> detail;
    std::optional<std::string> smtpHost;
    // Held only when the text given was a URL.
    std::optional<std::string> reference;

    ZoneFinding() = default;
    ZoneFinding(std::string label, std::string text, Tone tone, std::optional<std::string> detail = {},
        std::optional<std::string> smtpHost = {}, std::optional<std::string> reference = {});

    // Label and text joined by "|".
    std::string id() const { return label + "|" + text; }

    friend bool operator==(const ZoneFinding&, const ZoneFinding&) = default;
};

// A finding's own spelling of its tone: "good", "warning", "bad", and "info" for neutral.
std::string_view findingRawValue(ZoneFinding::Tone tone);
// Exactly the four raw values, case-sensitively.
std::optional<ZoneFinding::Tone> findingToneFromRawValue(std::string_view text);

// Whether the text reads as an absolute URL: a scheme, ':' and something after it.
bool isURL(std::string_view text);

std::size_t hashValue(const ZoneFinding& finding);

// The result of one zone check.
struct ZoneReport
{
    struct Area
    {
        std::string title;
        std::vector<ZoneFinding> findings;
    };

    std::string name;
    std::optional<std::string> zone;
    std::string summary;
    std::vector<Area> areas;
};

} // namespace vantrel::zonechecks

template <> struct std::hash<vantrel::zonechecks::ZoneFinding>
{
    std::size_t operator()(const vantrel::zonechecks::ZoneFinding& v) const
    {
        return vantrel::zonechecks::hashValue(v);
    }
};
