#include "zone-checks/ZoneFinding.h"

#include "basics/UriCharacters.h"
#include "dns/HashCombine.h"

namespace vantrel::zonechecks {

ZoneFinding::ZoneFinding(std::string label, std::string text, Tone tone, std::optional<std::string> detail,
    std::optional<std::string> smtpHost, std::optional<std::string> reference)
    : label(std::move(label))
    , text(std::move(text))
    , tone(tone)
    , detail(std::move(detail))
    , smtpHost(std::move(smtpHost))
{
    if (reference && isURL(*reference))
        this->reference = std::move(reference);
}

std::string_view findingRawValue(ZoneFinding::Tone tone)
{
    switch (tone) {
    case ZoneFinding::Tone::good:
        return "good";
    case ZoneFinding::Tone::warning:
        return "warning";
    case ZoneFinding::Tone::bad:
        return "bad";
    case ZoneFinding::Tone::neutral:
        break;
    }
    return "info";
}

std::optional<ZoneFinding::Tone> findingToneFromRawValue(std::string_view text)
{
    for (auto tone : { ZoneFinding::Tone::good, ZoneFinding::Tone::warning, ZoneFinding::Tone::bad,
             ZoneFinding::Tone::neutral })
        if (findingRawValue(tone) == text)
            return tone;
    return std::nullopt;
}

bool isURL(std::string_view text)
{
    const auto colon = text.find(':');
    if (colon == 0 || colon == std::string_view::npos || colon + 1 == text.size() || !uri::isAlpha(text[0]))
        return false;
    for (char c : text.substr(0, colon))
        if (!uri::isAlpha(c) && !uri::isDigit(c) && c != '+' && c != '-' && c != '.')
            return false;
    for (unsigned char c : text)
        if (c <= 0x20 || c == 0x7F)
            return false;
    return true;
}

std::size_t hashValue(const ZoneFinding& finding)
{
    std::size_t seed = 0;
    const std::hash<std::string> text;
    const auto optional = [&](const std::optional<std::string>& value) {
        dns::detail::hashCombine(seed, value.has_value());
        if (value)
            dns::detail::hashCombine(seed, text(*value));
    };
    dns::detail::hashCombine(seed, text(finding.label));
    dns::detail::hashCombine(seed, text(finding.text));
    dns::detail::hashCombine(seed, static_cast<std::size_t>(finding.tone));
    optional(finding.detail);
    optional(finding.smtpHost);
    optional(finding.reference);
    return seed;
}

} // namespace vantrel::zonechecks
