#include "core/ResolverCatalogue.h"
#include "dns/DNSName.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <set>
#include <string>
#include <vector>

namespace vantrel::app {
namespace {

using ResolverEntry = ResolverCatalogue::Entry;

std::string entryJson(const std::string& id, const std::string& extra = {})
{
    return R"({"id":")" + id + R"(","name":"N )" + id
        + R"(","provider":"P","city":"C","country":"US","ipv4":"192.0.2.1","anycast":false)" + extra + "}";
}

std::string fileJson(
    const std::vector<std::string>& entries, const std::string& verified = R"("verified":"2026-01-02",)")
{
    std::string list;
    for (const auto& e : entries)
        list += (list.empty() ? "" : ",") + e;
    return R"({"version":1,)" + verified + R"("resolvers":[)" + list + "]}";
}

class ResolverCatalogueTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    AppSettings settings() const { return AppSettings(m_dir.filePath(QStringLiteral("settings.ini"))); }
    QString writeFile(const std::string& text) const
    {
        const QString path = m_dir.filePath(QStringLiteral("resolvers.json"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.data(), qint64(text.size()));
        return path;
    }

private:
    QTemporaryDir m_dir;
};

TEST_F(ResolverCatalogueTest, ReadsTheFileOrNothingOfIt)
{
    struct Case
    {
        const char* name;
        std::string json;
        std::size_t entries;
        std::optional<std::string> verified;
    };
    const std::vector<Case> cases = {
        { "complete",
            fileJson(
                { entryJson("a", R"(,"ipv6":"2001:db8::1","dot":"d","doh":"https://d/q")"), entryJson("b") }),
            2, "2026-01-02" },
        { "verified absent", fileJson({ entryJson("a") }, ""), 1, std::nullopt },
        { "verified null", fileJson({ entryJson("a") }, R"("verified":null,)"), 1, std::nullopt },
        { "optional keys null", fileJson({ entryJson("a", R"(,"dot":null,"doh":null)") }), 1, "2026-01-02" },
        { "unknown keys ignored", fileJson({ entryJson("a", R"(,"note":"x")") }), 1, "2026-01-02" },
        { "an entry without ipv4",
            fileJson({ entryJson("a"),
                R"({"id":"b","name":"B","provider":"P","city":"C","country":"US","anycast":true})" }),
            0, std::nullopt },
        { "anycast as text",
            fileJson(
                { R"({"id":"b","name":"B","provider":"P","city":"C","country":"US","ipv4":"1.2.3.4","anycast":"yes"})" }),
            0, std::nullopt },
        { "syntax error", "{\"version\":1,", 0, std::nullopt },
        { "no version", R"({"resolvers":[]})", 0, std::nullopt },
        { "version as text", R"({"version":"1","resolvers":[]})", 0, std::nullopt },
        { "no resolvers", R"({"version":1})", 0, std::nullopt },
        { "resolvers not a list", R"({"version":1,"resolvers":{}})", 0, std::nullopt },
        { "not an object", R"([1])", 0, std::nullopt },
        { "verified as a number", fileJson({ entryJson("a") }, R"("verified":20260102,)"), 0, std::nullopt },
        { "ipv6 as a number", fileJson({ entryJson("a", R"(,"ipv6":6)") }), 0, std::nullopt },
        { "dot as a list", fileJson({ entryJson("b"), entryJson("a", R"(,"dot":["d"])") }), 0, std::nullopt },
        { "an entry that is no object", fileJson({ entryJson("a"), "7" }), 0, std::nullopt },
        { "no entries", fileJson({}), 0, "2026-01-02" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto catalogue = ResolverCatalogue::load(settings(), writeFile(c.json));
        EXPECT_EQ(catalogue->builtIn().size(), c.entries);
        EXPECT_EQ(catalogue->verifiedOn(), c.verified);
    }
    const auto missing = ResolverCatalogue::load(settings(), QStringLiteral("/nonexistent/resolvers.json"));
    EXPECT_TRUE(missing->builtIn().empty());
    EXPECT_FALSE(missing->verifiedOn());
}

// The list the application ships: readable, the featured three present, a dozen operators or more
// (Propagation is worth as many independent caches as it asks), each with an address of both
// families, a place, and every DNS-over-HTTPS endpoint an https URL. No date: nobody has compared
// the list with the operators' pages, and a date would claim it.
TEST_F(ResolverCatalogueTest, TheBundledListIsReadable)
{
    const auto catalogue = ResolverCatalogue::load(
        settings(), QStringLiteral(VANTREL_TEST_SUPPORT "/../../app/resources/resolvers.json"));
    ASSERT_GE(catalogue->builtIn().size(), 12u);
    EXPECT_FALSE(catalogue->verifiedOn());
    EXPECT_EQ(catalogue->featured().size(), 3u);
    std::set<std::string> ids;
    std::set<std::string> providers;
    std::set<std::string> addresses;
    for (const auto& entry : catalogue->builtIn()) {
        SCOPED_TRACE(entry.id);
        EXPECT_TRUE(ids.insert(entry.id).second) << "ids are unique";
        EXPECT_TRUE(providers.insert(entry.provider).second) << "one entry per operator";
        unsigned char address[16];
        EXPECT_EQ(inet_pton(AF_INET, entry.ipv4.c_str(), address), 1);
        ASSERT_TRUE(entry.ipv6);
        EXPECT_EQ(inet_pton(AF_INET6, entry.ipv6->c_str(), address), 1);
        EXPECT_TRUE(addresses.insert(entry.ipv4).second && addresses.insert(*entry.ipv6).second);
        if (entry.doh) {
            EXPECT_TRUE(entry.doh->starts_with("https://"));
        }
        if (entry.dot) {
            EXPECT_TRUE(dns::DNSName::parse(*entry.dot).ok()) << *entry.dot;
        }
        EXPECT_TRUE(entry.dot || entry.doh) << "an encrypted way in";
        EXPECT_FALSE(entry.name.empty());
        EXPECT_FALSE(entry.city.empty());
        EXPECT_EQ(entry.country.size(), 2u);
    }
}

TEST_F(ResolverCatalogueTest, FeaturedAndLookupsTakeTheFirstOfAnId)
{
    auto file = ResolverCatalogue::parseFile(fileJson({ entryJson("quad9"), entryJson("other"),
        entryJson("cloudflare"), entryJson("quad9", R"(,"dot":"second")") }));
    ASSERT_TRUE(file.ok());
    ResolverCatalogue catalogue(settings(), *file);
    const auto featured = catalogue.featured();
    ASSERT_EQ(featured.size(), 2u); // no "google"
    EXPECT_EQ(featured[0].id, "cloudflare");
    EXPECT_EQ(featured[1].id, "quad9");
    EXPECT_FALSE(featured[1].dot);
    ASSERT_NE(catalogue.entry("quad9"), nullptr);
    EXPECT_FALSE(catalogue.entry("quad9")->dot);
    EXPECT_EQ(catalogue.entry("Quad9"), nullptr);
}

TEST_F(ResolverCatalogueTest, Location)
{
    struct Case
    {
        const char* name;
        std::string country;
        bool anycast;
        std::string expected;
    };
    const std::vector<Case> cases = {
        { "flag", "CH", false, "\U0001F1E8\U0001F1ED Zurich, CH" },
        { "lower-case code keeps its case after the comma", "ch", false, "\U0001F1E8\U0001F1ED Zurich, ch" },
        { "one letter", "C", false, "\U0001F310 Zurich, C" },
        { "three letters", "CHE", false, "\U0001F310 Zurich, CHE" },
        { "a digit", "C1", false, "\U0001F310 Zurich, C1" },
        { "anycast shows neither flag nor city", "US", true, "\U0001F310 Anycast (US)" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResolverEntry e;
        e.city = "Zurich";
        e.country = c.country;
        e.anycast = c.anycast;
        EXPECT_EQ(e.location(), c.expected);
    }
}

TEST_F(ResolverCatalogueTest, CustomChangesAreSavedAtOnceAndNotifiedWhenTheListChanged)
{
    const CustomResolver a { QUuid::createUuid(), "A", "192.0.2.53", 53 };
    const CustomResolver b { QUuid::createUuid(), "B", "resolver.example", 5353 };
    settings().setCustomResolvers({ a });

    ResolverCatalogue catalogue(settings(), std::nullopt);
    EXPECT_EQ(catalogue.custom(), std::vector<CustomResolver> { a });
    QSignalSpy changed(&catalogue, &ResolverCatalogue::customChanged);

    catalogue.add(b);
    catalogue.add(b); // duplicates are kept
    EXPECT_EQ(settings().customResolvers(), (std::vector<CustomResolver> { a, b, b }));
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(catalogue.custom(b.id), b);

    catalogue.remove(b.id); // every element with the id
    EXPECT_EQ(settings().customResolvers(), std::vector<CustomResolver> { a });
    catalogue.remove(QUuid::createUuid()); // nothing matched: still notified
    EXPECT_EQ(changed.count(), 4);

    // An equal list notifies nobody but is stored again.
    settings().remove(AppSettings::dnsCustomResolversKey);
    catalogue.setCustom({ a });
    EXPECT_EQ(changed.count(), 4);
    EXPECT_EQ(settings().customResolvers(), std::vector<CustomResolver> { a });

    CustomResolver renamed = a;
    renamed.name = "Renamed";
    catalogue.setCustom({ renamed });
    EXPECT_EQ(changed.count(), 5);
    EXPECT_EQ(settings().customResolvers(), std::vector<CustomResolver> { renamed });
    EXPECT_FALSE(catalogue.custom(b.id));
}

} // namespace
} // namespace vantrel::app
