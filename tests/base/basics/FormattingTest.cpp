/*
 * Pins the exact text that the formatting functions give for durations, bytes, serial numbers and
 * dates. Most tests run a table through one function and trace the case name, so a failure names
 * its row. The last two repeat some durations and dates under a German locale. Their fixture tries
 * to build that locale once per suite if the system lacks it, switches both global locales before
 * each test and restores them afterwards; without the locale the tests are skipped.
 */
#include "basics/Formatting.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <locale>
#include <memory>
#include <optional>
#include <string>

#include <unistd.h>

namespace vantrel::test {
namespace {

struct TextCase
{
    const char* name;
    std::string input;
    std::string expected;
};

TEST(Formatting, Milliseconds)
{
    struct Case
    {
        const char* name;
        std::int64_t input;
        std::string expected;
    };
    // The switch to seconds comes at 1000, and negative values stay in milliseconds however large.
    // In the last row 9223372036854775807 / 1000 is about 9223372036854775.8, but doubles of that
    // size are 2 apart, so the text ends in 776.00.
    const Case cases[] = {
        {"typical", 250, "250 ms"},
        {"just below a second", 999, "999 ms"},
        {"zero", 0, "0 ms"},
        {"negative", -5, "-5 ms"},
        {"large negative", -123456, "-123456 ms"},
        {"one second", 1000, "1.00 s"},
        {"rounded down", 1234, "1.23 s"},
        {"half a tenth", 61500, "61.50 s"},
        {"rounds like printf", 1235, "1.24 s"},
        {"rounds up to next second", 1999, "2.00 s"},
        {"hours", 3600000, "3600.00 s"},
        {"largest, as a double", INT64_MAX, "9223372036854776.00 s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Formatting::milliseconds(c.input), c.expected);
    }
}

TEST(Formatting, Hex)
{
    struct Case
    {
        const char* name;
        Bytes input;
        std::string separator;
        std::string expected;
    };
    // The separator goes between bytes only, so one byte or none shows no separator at all.
    const Case cases[] = {
        {"colon", {0x0A, 0xFF}, ":", "0A:FF"},
        {"no separator", {0x0A, 0xFF}, "", "0AFF"},
        {"single zero byte", {0x00}, " - ", "00"},
        {"empty", {}, ":", ""},
        {"long separator", {0x01, 0x23, 0xAB}, ", ", "01, 23, AB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Formatting::hex(c.input, c.separator), c.expected);
    }
}

TEST(Formatting, Serial)
{
    // Colons are dropped first, then an odd count gets a leading zero, and the rest is paired
    // again: "A:BC:D" becomes abcd and then ab:cd, while "abc" becomes 0abc and then 0a:bc.
    const TextCase cases[] = {
        {"plain upper case", "0A1B2C", "0a:1b:2c"},
        {"already paired", "0a:1b:2c", "0a:1b:2c"},
        {"odd length gets a leading zero", "abc", "0a:bc"},
        {"single digit", "1", "01"},
        {"empty", "", ""},
        {"only colons", ":::", ""},
        {"odd colons", "A:BC:D", "ab:cd"},
        {"not checked to be hex", "xyz", "0x:yz"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Formatting::serial(c.input), c.expected);
    }
}

TEST(Formatting, SerialNeverSplitsAMultiByteCharacter)
{
    // "é" is two bytes in UTF-8 and must stay whole inside its pair.
    EXPECT_EQ(Formatting::serial("a\xC3\xA9"), "a\xC3\xA9");
    // One character is an odd count, so the zero is added; counting its two bytes would leave it
    // out.
    EXPECT_EQ(Formatting::serial("\xC3\xA9"), "0\xC3\xA9");
}

TEST(Formatting, SerialDecimal)
{
    // Characters that are not hex digits are skipped and do not end the number: "1 0" reads as hex
    // 10, which is 16. The long rows need arithmetic wider than 64 bits; a 1 followed by sixteen
    // zeros is 2^64, one more than the row before it.
    const TextCase cases[] = {
        {"one byte", "ff", "255"},
        {"with colon", "01:00", "256"},
        {"zero", "00", "0"},
        {"empty", "", "0"},
        {"no hex digits", "xyz:", "0"},
        {"leading zeros vanish", "000000000a", "10"},
        {"upper case", "DEADBEEF", "3735928559"},
        {"other characters skipped", "1 0", "16"},
        {"64-bit boundary", "ffffffffffffffff", "18446744073709551615"},
        {"just past 64 bits", "010000000000000000", "18446744073709551616"},
        // 20-byte serial, the largest RFC 5280 section 4.1.2.2 allows: 2^160 - 1.
        {"40 hex digits", "ffffffffffffffffffffffffffffffffffffffff",
         "1461501637330902918203684832716283019655932542975"},
        {"40 hex digits with colons",
         "7F:FF:FF:FF:FF:FF:FF:FF:FF:FF:FF:FF:FF:FF:FF:FF:FF:FF:FF:FF",
         "730750818665451459101842416358141509827966271487"},
        {"40 hex digits mixed",
         "0123456789abcdef0123456789ABCDEF01234567",
         "6495562832581790663061892574634853316331521383"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Formatting::serialDecimal(c.input), c.expected);
    }
}

TEST(Formatting, Gmt)
{
    struct Case
    {
        const char* name;
        double seconds;
        std::string expected;
    };
    // Seconds count from 1970 in UTC: 1736067787 is 378187 s after the first row, which is 4 days,
    // 9 hours, 3 minutes and 7 seconds. Fractions are floored, so -0.5 becomes -1 and shows
    // 23:59:59; cutting towards zero would give the epoch. Days are not padded, but years are
    // filled to four digits.
    const Case cases[] = {
        {"first second of 2025", 1735689600, "Jan 1 00:00:00 2025 GMT"},
        {"morning in January", 1736067787, "Jan 5 09:03:07 2025 GMT"},
        {"epoch", 0, "Jan 1 00:00:00 1970 GMT"},
        {"fraction is cut, not rounded", 1735689599.999, "Dec 31 23:59:59 2024 GMT"},
        {"leap day", 951782400, "Feb 29 00:00:00 2000 GMT"},
        {"before the epoch", -1, "Dec 31 23:59:59 1969 GMT"},
        {"fraction before the epoch floors", -0.5, "Dec 31 23:59:59 1969 GMT"},
        {"UTCTime upper end", 2524607999, "Dec 31 23:59:59 2049 GMT"},
        {"GeneralizedTime far future", 253402300799, "Dec 31 23:59:59 9999 GMT"},
        {"year below 1000 is padded", -30641760000, "Jan 1 00:00:00 0999 GMT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Formatting::gmt(Date{c.seconds}), c.expected);
    }
}

TEST(Formatting, DatesThatCannotBeShownGiveEmptyText)
{
    // Converting one of these to a 64-bit integer is undefined in C++, so they have to be caught
    // before such a step. 1e300 is finite, so a check for NaN and infinity alone would let it
    // through.
    const double values[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(), 1e300};
    for (double v : values) {
        SCOPED_TRACE(v);
        EXPECT_EQ(Formatting::gmt(Date{v}), "");
    }
}

// Switches the C and C++ global locales to German (decimal comma) for each test, building the
// locale once into a private folder with localedef when the system has not generated it.
class GermanGlobalLocale : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (isAvailable())
            return;
        const char* tmp = std::getenv("TMPDIR");
        // The process id keeps test programs that run at the same time out of each other's folder.
        s_folder = std::filesystem::path(tmp ? tmp : "/tmp") / ("vantrel-locale-" + std::to_string(::getpid()));
        std::filesystem::create_directories(s_folder);
        const std::string command =
            "localedef -i de_DE -f UTF-8 '" + (s_folder / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
        if (std::system(command.c_str()) == 0) {
            ::setenv("LOCPATH", s_folder.c_str(), 1);
            // Set only after localedef reports success, so that teardown leaves LOCPATH alone when
            // this suite did not set it.
            s_setLocPath = true;
        }
    }

    static void TearDownTestSuite()
    {
        if (s_setLocPath)
            ::unsetenv("LOCPATH");
        s_setLocPath = false;
        // An empty path means the locale was already there and no folder was made. The error_code
        // overload keeps a failed removal from throwing.
        if (!s_folder.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(s_folder, ignored);
            s_folder.clear();
        }
    }

    void SetUp() override
    {
        // With a null pointer setlocale only reports the current setting. The text is copied into
        // a string because later setlocale calls may overwrite it. Both locales are saved before
        // the first possible skip, since TearDown runs after a skip too.
        m_savedC = std::setlocale(LC_ALL, nullptr);
        m_savedCpp = std::locale();
        try {
            std::locale::global(std::locale("de_DE.UTF-8"));
        } catch (const std::runtime_error&) {
            GTEST_SKIP() << "No de_DE.UTF-8 locale here and localedef could not build one.";
        }
        if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr)
            GTEST_SKIP() << "No de_DE.UTF-8 locale here and localedef could not build one.";
    }

    void TearDown() override
    {
        std::setlocale(LC_ALL, m_savedC.c_str());
        std::locale::global(m_savedCpp);
    }

private:
    static bool isAvailable()
    {
        try {
            std::locale probe("de_DE.UTF-8");
            return true;
        } catch (const std::runtime_error&) {
            return false;
        }
    }

    static inline std::filesystem::path s_folder;
    static inline bool s_setLocPath = false;
    // Kept per test, as GoogleTest builds a new fixture object for each one, while the statics
    // above last for the whole suite.
    std::string m_savedC;
    std::locale m_savedCpp;
};

TEST_F(GermanGlobalLocale, DurationsKeepTheFullStop)
{
    // The locale is really active: printf would write a decimal comma here.
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.2f", 1.5);
    // With a full stop here the checks below would prove nothing, so the test ends at once.
    ASSERT_STREQ(probe, "1,50");

    EXPECT_EQ(Formatting::milliseconds(1234), "1.23 s");
    EXPECT_EQ(Formatting::milliseconds(61500), "61.50 s");
    EXPECT_EQ(Formatting::milliseconds(999), "999 ms");
}

TEST_F(GermanGlobalLocale, GmtKeepsEnglishAndUtc)
{
    EXPECT_EQ(Formatting::gmt(Date{1735689600}), "Jan 1 00:00:00 2025 GMT");
    EXPECT_EQ(Formatting::gmt(Date{1736067787}), "Jan 5 09:03:07 2025 GMT");
}

} // namespace
} // namespace vantrel::test
