#include "reports/LocalDates.h"

#include "basics/Formatting.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <memory>

namespace vantrel::Formatting {

namespace {

// Medium date ("Jan 5, 2025") and short time ("09:03") in ICU's default locale.
std::string icuDateTime(Date date, std::unique_ptr<icu::TimeZone> zone)
{
    if (!isFormattable(date))
        return {};
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kShort,
                                                icu::Locale::getDefault()));
    if (!format)
        return {};
    if (zone)
        format->adoptTimeZone(zone.release());
    icu::UnicodeString text;
    format->format(static_cast<UDate>(date.secondsSince1970 * 1000.0), text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

} // namespace

std::string utc(Date date)
{
    std::string out = icuDateTime(date, std::unique_ptr<icu::TimeZone>(icu::TimeZone::getGMT()->clone()));
    if (out.empty())
        return out;
    return out + " UTC";
}

std::string local(Date date)
{
    return icuDateTime(date, nullptr);
}

} // namespace vantrel::Formatting
