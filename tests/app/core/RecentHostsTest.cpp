#include "core/RecentHosts.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vantrel::app {
namespace {

using HostEntry = RecentHosts::Entry;
using protocol::STARTTLSProtocol;

class RecentHostsTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    AppSettings settings() const { return AppSettings(m_dir.filePath(QStringLiteral("settings.ini"))); }
    static std::vector<std::string> hosts(const RecentHosts& r)
    {
        std::vector<std::string> out;
        for (const auto& e : r.entries())
            out.push_back(e.title());
        return out;
    }

private:
    QTemporaryDir m_dir;
};

TEST_F(RecentHostsTest, AddingMovesToTheFrontAndTrims)
{
    settings().setValue(AppSettings::recentServersLimitKey, 3);
    RecentHosts recent(settings());
    int changes = 0;
    QObject::connect(&recent, &RecentHosts::entriesChanged, [&] { ++changes; });
    for (const char* h : {"a", "b", "c"})
        recent.add({h, "443", std::nullopt, ""});
    recent.add({"a", "443", std::nullopt, ""});
    EXPECT_EQ(hosts(recent), (std::vector<std::string>{"a", "c", "b"})) << "a repeat moves, the list does not grow";
    recent.add({"d", "443", std::nullopt, ""});
    EXPECT_EQ(hosts(recent), (std::vector<std::string>{"d", "a", "c"}));

    // Another port, protocol, server name or letter case is another entry.
    recent.add({"d", "8443", std::nullopt, ""});
    recent.add({"D", "443", std::nullopt, ""});
    EXPECT_EQ(hosts(recent), (std::vector<std::string>{"D", "d:8443", "d"}));
    EXPECT_GT(changes, 0);

    // The stored list is read back by the next launch.
    RecentHosts next(settings());
    EXPECT_EQ(hosts(next), hosts(recent));
}

TEST_F(RecentHostsTest, LimitOutsideItsRangeMeansTen)
{
    for (int limit : {0, 250}) {
        SCOPED_TRACE(limit);
        settings().remove(AppSettings::recentServersKey);
        settings().setValue(AppSettings::recentServersLimitKey, limit);
        RecentHosts recent(settings());
        for (int i = 0; i < 15; ++i)
            recent.add({"h" + std::to_string(i), "443", std::nullopt, ""});
        EXPECT_EQ(recent.entries().size(), 10u);
        EXPECT_EQ(recent.entries().front().host, "h14");
    }
}

TEST_F(RecentHostsTest, CanonicallyEquivalentTextsAreOneEntry)
{
    RecentHosts recent(settings());
    recent.add({"caf\xC3\xA9.example", "443", std::nullopt, ""});      // é precomposed
    recent.add({"cafe\xCC\x81.example", "443", std::nullopt, ""});     // e + combining acute
    EXPECT_EQ(recent.entries().size(), 1u);
}

TEST_F(RecentHostsTest, Titles)
{
    struct Case
    {
        const char* name;
        HostEntry entry;
        std::string title;
        std::string id;
    };
    const Case cases[] = {
        {"default port", {"example.org", "443", std::nullopt, ""}, "example.org", "example.org:443:-:"},
        {"default port with STARTTLS", {"mail.example.org", "443", STARTTLSProtocol::smtp, ""},
         "mail.example.org:443 (SMTP)", "mail.example.org:443:smtp:"},
        {"other port", {"example.org", "8443", std::nullopt, ""}, "example.org:8443", "example.org:8443:-:"},
        {"sieve", {"example.org", "4190", STARTTLSProtocol::sieve, ""}, "example.org:4190 (Sieve)",
         "example.org:4190:sieve:"},
        {"server name equal to the host", {"example.org", "443", std::nullopt, "example.org"}, "example.org",
         "example.org:443:-:example.org"},
        {"other server name", {"192.0.2.1", "443", std::nullopt, "www.example.org"},
         "192.0.2.1 · SNI www.example.org", "192.0.2.1:443:-:www.example.org"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.entry.title(), c.title);
        EXPECT_EQ(c.entry.id(), c.id);
    }
}

TEST_F(RecentHostsTest, OlderFormParser)
{
    struct Case
    {
        const char* text;
        std::optional<std::pair<std::string, std::string>> expected; // host, port
    };
    const Case cases[] = {
        {"host:8443", std::pair{"host", "8443"}},
        {"host", std::pair{"host", "443"}},
        {"host:", std::pair{"host:", "443"}},
        {"host:0", std::pair{"host:0", "443"}},
        {"host:70000", std::pair{"host:70000", "443"}},
        {"host: 25", std::pair{"host: 25", "443"}},
        {":25", std::pair{":25", "443"}},
        {"2001:db8::1", std::pair{"2001:db8::1", "443"}},
        {"[2001:db8::1]:443", std::pair{"[2001:db8::1]:443", "443"}},
        {"host:+25", std::pair{"host", "25"}},
        {"host:0025", std::pair{"host", "25"}},
        {"  host:993 \n", std::pair{"host", "993"}},
        {"   ", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto entry = RecentHosts::parseOlderForm(c.text);
        ASSERT_EQ(entry.has_value(), c.expected.has_value());
        if (!entry)
            continue;
        EXPECT_EQ(entry->host, c.expected->first);
        EXPECT_EQ(entry->port, c.expected->second);
        EXPECT_FALSE(entry->starttls);
        EXPECT_EQ(entry->serverName, "");
    }
}

TEST_F(RecentHostsTest, LoadingPrefersTheJSONListAndFallsBackToTheOlderOne)
{
    const QStringList older = {"old.example:8443", " ", "other.example"};
    struct Case
    {
        const char* name;
        QVariant stored; // under recentServers; invalid for absent
        std::vector<std::string> titles;
    };
    const Case cases[] = {
        {"absent", {}, {"old.example:8443", "other.example"}},
        {"valid, even empty", QByteArray("[]"), {}},
        {"valid", QByteArray(R"([{"host":"new.example","port":"25","starttls":"smtp","serverName":""}])"),
         {"new.example:25 (SMTP)"}},
        {"null protocol", QByteArray(R"([{"host":"n","port":"443","starttls":null,"serverName":""}])"), {"n"}},
        {"unknown protocol rejects the list",
         QByteArray(R"([{"host":"a","port":"443","serverName":""},{"host":"b","port":"25","starttls":"smtps","serverName":""}])"),
         {"old.example:8443", "other.example"}},
        {"missing server name rejects the list", QByteArray(R"([{"host":"a","port":"443"}])"),
         {"old.example:8443", "other.example"}},
        {"text instead of data", QStringLiteral("[]"), {"old.example:8443", "other.example"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AppSettings s = settings();
        s.setValue(AppSettings::recentHostsKey, older);
        if (c.stored.isValid())
            s.setValue(AppSettings::recentServersKey, c.stored);
        else
            s.remove(AppSettings::recentServersKey);
        RecentHosts recent(s);
        EXPECT_EQ(hosts(recent), c.titles);
    }
}

TEST_F(RecentHostsTest, ClearRemovesBothKeys)
{
    const AppSettings s = settings();
    s.setValue(AppSettings::recentHostsKey, QStringList{"old.example"});
    RecentHosts recent(s);
    recent.add({"new.example", "443", std::nullopt, ""});
    recent.clear();
    EXPECT_TRUE(recent.entries().empty());
    EXPECT_FALSE(s.value(AppSettings::recentServersKey).isValid());
    EXPECT_FALSE(s.value(AppSettings::recentHostsKey).isValid());
    EXPECT_TRUE(RecentHosts(s).entries().empty()) << "the next launch starts empty";
}

} // namespace
} // namespace vantrel::app
