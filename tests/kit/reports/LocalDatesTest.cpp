/*
 * Checks how Formatting turns seconds since the Unix epoch into text, in UTC, in local time and in
 * the fixed GMT form. Locale and time zone are process-wide ICU defaults, so each test that
 * depends on the locale sets it through the IcuLocale guard, and the time zone test restores the
 * zone by hand.
 */
#include "reports/LocalDates.h"

#include "basics/Formatting.h"

#include <gtest/gtest.h>

#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <limits>
#include <memory>
#include <string>

namespace vantrel::test {
namespace {

TEST(LocalDates, DatesThatCannotBeShownGiveEmptyText)
{
    // 1e300 is finite, so a check for NaN and infinity alone would not catch it.
    const double values[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(), 1e300};
    for (double v : values) {
        SCOPED_TRACE(v);
        EXPECT_EQ(Formatting::utc(Date{v}), "");
        EXPECT_EQ(Formatting::local(Date{v}), "");
    }
}

// Sets ICU's default locale for one test and restores the previous one.
class IcuLocale
{
public:
    // m_saved is initialised before the body runs, so it holds the default from before the change.
    // Nested guards restore correctly because they are destroyed in reverse order.
    explicit IcuLocale(const char* name) : m_saved(icu::Locale::getDefault())
    {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(name), status);
    }
    ~IcuLocale()
    {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(m_saved, status);
    }

private:
    icu::Locale m_saved;
};

TEST(LocalDates, UtcUsesTheLocaleAndUtc)
{
    const Date date{1736067787}; // 5 January 2025, 09:03:07 UTC
    {
        IcuLocale english("en_GB");
        EXPECT_EQ(Formatting::utc(date), "5 Jan 2025, 09:03 UTC");
    }
    {
        IcuLocale german("de_DE");
        EXPECT_EQ(Formatting::utc(date), "05.01.2025, 09:03 UTC");
    }
}

TEST(LocalDates, LocalAppendsNothing)
{
    IcuLocale english("en_GB");
    const std::string text = Formatting::local(Date{1736067787});
    EXPECT_NE(text.find("2025"), std::string::npos) << text;
    EXPECT_EQ(text.find("UTC"), std::string::npos) << text;
}

TEST(LocalDates, LocalUsesTheDefaultTimeZone)
{
    IcuLocale english("en_GB");
    std::unique_ptr<icu::TimeZone> saved(icu::TimeZone::createDefault());
    // adoptDefault takes ownership of the zone it is given, which is why saved is released and not
    // just passed when it is put back.
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("Asia/Kolkata")); // UTC+05:30, no DST
    const std::string text = Formatting::local(Date{1736067787});
    icu::TimeZone::adoptDefault(saved.release());
    // 09:03 UTC plus 5:30 is 14:33. The zone is already restored here, so a failed check cannot
    // affect later tests.
    EXPECT_EQ(text, "5 Jan 2025, 14:33");
    EXPECT_EQ(Formatting::utc(Date{1736067787}), "5 Jan 2025, 09:03 UTC");
}

TEST(LocalDates, GmtIgnoresTheLocale)
{
    IcuLocale german("de_DE");
    // The month name stays English under a German locale.
    EXPECT_EQ(Formatting::gmt(Date{1740787200}), "Mar 1 00:00:00 2025 GMT");
}

} // namespace
} // namespace vantrel::test
