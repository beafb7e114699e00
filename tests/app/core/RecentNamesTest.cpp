#include "core/RecentNames.h"

#include <QLockFile>
#include <QSettings>
#include <QTemporaryDir>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

namespace vantrel::app {
namespace {

using Names = std::vector<std::string>;

class RecentNamesTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QString file() const { return m_dir.filePath(QStringLiteral("settings.ini")); }
    AppSettings settings() const { return AppSettings(file()); }
    // What the file itself holds, past any value still waiting to be written.
    std::optional<std::string> onDisk() const
    {
        const QVariant value = QSettings(file(), QSettings::IniFormat).value(AppSettings::recentDNSNamesKey);
        return value.isValid() ? std::optional(value.toByteArray().toStdString()) : std::nullopt;
    }
    std::optional<std::string> stored() const
    {
        const auto data = settings().dataValue(AppSettings::recentDNSNamesKey);
        return data ? std::optional(data->toStdString()) : std::nullopt;
    }
    void store(const std::string& json) const
    {
        settings().setValue(AppSettings::recentDNSNamesKey, QByteArray::fromStdString(json));
    }
    static Names ids(const RecentNames& r)
    {
        Names out;
        for (const auto& e : r.entries())
            out.push_back(e.id());
        return out;
    }

private:
    QTemporaryDir m_dir;
};

TEST_F(RecentNamesTest, RecordingMovesToTheFrontAndSaves)
{
    RecentNames recent(settings());
    int changes = 0;
    QObject::connect(&recent, &RecentNames::entriesChanged, [&] { ++changes; });
    recent.record("example.com", "A");
    recent.record("example.com", "MX");  // another type: another entry
    recent.record("Example.com", "A");   // letter case matters
    recent.record("example.com", "A");   // a repeat moves to the front
    EXPECT_EQ(ids(recent), (Names{"example.com:A", "Example.com:A", "example.com:MX"}));
    EXPECT_EQ(changes, 4);
    EXPECT_EQ(stored(), R"([{"name":"example.com","type":"A"},{"name":"Example.com","type":"A"},)"
                        R"({"name":"example.com","type":"MX"}])");

    // Recording the front entry again changes nothing in the list, yet still saves and tells.
    store("[]");
    recent.record("example.com", "A");
    EXPECT_EQ(changes, 5);
    EXPECT_EQ(ids(RecentNames(settings())), ids(recent)) << "the next launch reads the saved list";
}

TEST_F(RecentNamesTest, EmptyNameChangesNothing)
{
    RecentNames recent(settings());
    int changes = 0;
    QObject::connect(&recent, &RecentNames::entriesChanged, [&] { ++changes; });
    recent.record("", "A");
    EXPECT_TRUE(recent.entries().empty());
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(stored(), std::nullopt);
}

TEST_F(RecentNamesTest, LimitFollowsTheRecentServersSetting)
{
    struct Case
    {
        const char* name;
        std::optional<int> limit;
        std::size_t kept;
    };
    const Case cases[] = {
        {"absent means ten", std::nullopt, 10},
        {"one keeps the latest", 1, 1},
        {"in range", 12, 12},
        {"above 100 means ten", 150, 10},
        {"zero means ten", 0, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settings().remove(AppSettings::recentDNSNamesKey);
        if (c.limit)
            settings().setValue(AppSettings::recentServersLimitKey, *c.limit);
        else
            settings().remove(AppSettings::recentServersLimitKey);
        RecentNames recent(settings());
        for (int i = 0; i < 20; ++i)
            recent.record("n" + std::to_string(i) + ".example", "A");
        ASSERT_EQ(recent.entries().size(), c.kept);
        EXPECT_EQ(recent.entries().front().name, "n19.example");
        EXPECT_EQ(recent.entries().back().name, "n" + std::to_string(20 - c.kept) + ".example");
    }
}

TEST_F(RecentNamesTest, StoredListIsShownAsStoredUntilTheNextRecording)
{
    settings().setValue(AppSettings::recentServersLimitKey, 2);
    store(R"([{"name":"a.example","type":"A"},{"name":"a.example","type":"A"},{"name":"b.example","type":"NS"}])");
    RecentNames recent(settings());
    EXPECT_EQ(ids(recent), (Names{"a.example:A", "a.example:A", "b.example:NS"})) << "no limit, no dedupe on load";

    recent.record("c.example", "A");
    EXPECT_EQ(ids(recent), (Names{"c.example:A", "a.example:A"}));
}

TEST_F(RecentNamesTest, UnreadableStoredDataReadsAsEmpty)
{
    struct Case
    {
        const char* name;
        std::string json;
    };
    const Case cases[] = {
        {"not JSON", "[{"},
        {"not an array", R"({"name":"a.example","type":"A"})"},
        {"an element without a type", R"([{"name":"a.example","type":"A"},{"name":"b.example"}])"},
        {"a value that is not a string", R"([{"name":"a.example","type":1}])"},
        {"an element that is not an object", R"(["a.example"])"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store(c.json);
        RecentNames recent(settings());
        EXPECT_TRUE(recent.entries().empty());
        EXPECT_EQ(stored(), c.json) << "kept until the next recording";
        recent.record("new.example", "AAAA");
        EXPECT_EQ(stored(), R"([{"name":"new.example","type":"AAAA"}])");
    }
}

TEST_F(RecentNamesTest, ClearingEmptiesAndRemovesTheStoredValue)
{
    RecentNames recent(settings());
    recent.record("a.example", "A");
    int changes = 0;
    QObject::connect(&recent, &RecentNames::entriesChanged, [&] { ++changes; });
    recent.clear();
    EXPECT_TRUE(recent.entries().empty());
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(stored(), std::nullopt);
    EXPECT_TRUE(RecentNames(settings()).entries().empty());
}

// Recording never waits for the file: with the store's lock held by someone else, recordings in a row
// return at once, read back at once, and reach the file together once the lock is let go.
TEST_F(RecentNamesTest, RecordingsInARowAreWrittenOffTheCallingThread)
{
    std::mutex lock;
    std::condition_variable changed;
    bool locked = false;
    bool recorded = false;
    bool heldTooLong = false;
    std::thread holder([&] {
        QLockFile storeLock(file() + QStringLiteral(".lock"));
        EXPECT_TRUE(storeLock.lock());
        std::unique_lock guard(lock);
        locked = true;
        changed.notify_all();
        heldTooLong = !changed.wait_for(guard, std::chrono::seconds(60), [&] { return recorded; });
    });
    {
        std::unique_lock guard(lock);
        changed.wait(guard, [&] { return locked; });
    }
    RecentNames recent(settings());
    recent.record("a.example", "A");
    recent.record("b.example", "MX");
    recent.record("c.example", "TXT");
    const std::string expected = R"([{"name":"c.example","type":"TXT"},{"name":"b.example","type":"MX"},)"
                                 R"({"name":"a.example","type":"A"}])";
    EXPECT_EQ(stored(), expected) << "read back before it is written";
    {
        const std::lock_guard guard(lock);
        recorded = true;
    }
    changed.notify_all();
    holder.join();
    EXPECT_FALSE(heldTooLong) << "a recording waited for the store's lock";

    settings().flush();
    EXPECT_EQ(onDisk(), expected);
}

// A recording made right before the program ends is on disk once the last settings object is gone.
TEST_F(RecentNamesTest, TheLastRecordingIsWrittenBeforeTheEnd)
{
    {
        RecentNames recent(settings());
        recent.record("last.example", "A");
    }
    EXPECT_EQ(onDisk(), R"([{"name":"last.example","type":"A"}])");
}

} // namespace
} // namespace vantrel::app
