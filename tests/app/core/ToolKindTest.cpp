#include "core/ToolKind.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::app {
namespace {

TEST(ToolKind, IdentifiersCodeAsExactText)
{
    EXPECT_EQ(coding::encodeJson(ToolKind::dnsLookupAdvanced), "\"dnsLookupAdvanced\"");
    struct Case
    {
        const char* name;
        const char* json;
        std::optional<ToolKind> expected;
    };
    const Case cases[] = {
        {"exact", "\"dnsZone\"", ToolKind::dnsZone},
        {"other letter case", "\"DNSLookup\"", std::nullopt},
        {"section name, not a tool", "\"zone\"", std::nullopt},
        {"title, not an identifier", "\"lookup\"", std::nullopt},
        {"trailing space", "\"server \"", std::nullopt},
        {"empty", "\"\"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto decoded = coding::decodeJson<ToolKind>(c.json);
        ASSERT_EQ(decoded.ok(), c.expected.has_value());
        if (c.expected) {
            EXPECT_EQ(*decoded, *c.expected);
        }
    }
}

TEST(ToolKind, EveryIdentifierRoundTrips)
{
    std::set<std::string> seen;
    for (ToolKind tool : allToolKinds) {
        SCOPED_TRACE(std::string(id(tool)));
        EXPECT_EQ(toolKindFromId(id(tool)), tool);
        EXPECT_TRUE(seen.insert(std::string(id(tool))).second) << "duplicate identifier";
        EXPECT_FALSE(title(tool).empty());
        EXPECT_FALSE(subtitle(tool).empty());
        EXPECT_FALSE(symbol(tool).empty());
        EXPECT_FALSE(helpPage(tool).empty());
    }
}

TEST(ToolKind, StoredIdentifiersKeepTheirTextAndOrder)
{
    // Session files and favourites store these, so each still names its tool; the shortcuts follow
    // the order. New tools may come between them.
    const std::string_view stored[] = { "server", "serverAdvanced", "clientAuth", "revocation", "inspect",
        "match", "chain", "convert", "base64", "checksum", "random", "dnsLookup", "dnsLookupAdvanced",
        "dnsPropagation", "dnsZone" };
    std::size_t previous = 0;
    for (std::string_view text : stored) {
        SCOPED_TRACE(std::string(text));
        const std::optional<ToolKind> tool = toolKindFromId(text);
        ASSERT_TRUE(tool.has_value());
        EXPECT_EQ(id(*tool), text);
        const auto position = static_cast<std::size_t>(*tool);
        EXPECT_TRUE(text == stored[0] || position > previous) << "out of order";
        previous = position;
    }
}

TEST(ToolKind, SectionsCodeAsTheirIdentifiersAndHaveTheirHeaders)
{
    struct Case
    {
        ToolSection section;
        std::string_view id;
        std::string_view header;
    };
    const Case cases[] = {
        { ToolSection::remote, "remote", "Remote" },
        { ToolSection::local, "local", "Local" },
        { ToolSection::utilities, "utilities", "Utilities" },
        { ToolSection::dns, "dns", "DNS" },
    };
    ASSERT_EQ(allToolSections.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(std::string(c.id));
        EXPECT_EQ(allToolSections[i], c.section);
        EXPECT_EQ(id(c.section), c.id);
        EXPECT_EQ(header(c.section), c.header);
        EXPECT_EQ(fromRawValue(c.id, coding::Tag<ToolSection> {}), c.section);
    }
    EXPECT_EQ(fromRawValue("DNS", coding::Tag<ToolSection> {}), std::nullopt);
}

TEST(ToolKind, ShortcutsFollowPosition)
{
    // The first nine tools of the list take 1 to 9, the tenth 0, the rest none.
    const std::string_view keys[] = { "1", "2", "3", "4", "5", "6", "7", "8", "9", "0" };
    for (std::size_t i = 0; i < allToolKinds.size(); ++i) {
        SCOPED_TRACE(std::string(id(allToolKinds[i])));
        EXPECT_EQ(shortcut(allToolKinds[i]), i < std::size(keys) ? std::optional(keys[i]) : std::nullopt);
    }
}

TEST(ToolKind, SectionsPartitionTheToolsInOrder)
{
    // Each section's tools stand together in the list, and the sections follow each other in order.
    std::vector<ToolKind> joined;
    for (ToolSection s : allToolSections) {
        for (ToolKind t : tools(s)) {
            EXPECT_EQ(section(t), s);
            joined.push_back(t);
        }
    }
    EXPECT_EQ(joined, std::vector<ToolKind>(allToolKinds.begin(), allToolKinds.end()));
    EXPECT_EQ(header(ToolSection::dns), "DNS");
    EXPECT_EQ(id(ToolSection::utilities), "utilities");
}

TEST(ToolKind, TextsOfTheTable)
{
    EXPECT_EQ(title(ToolKind::serverAdvanced), "Server (advanced)");
    EXPECT_EQ(subtitle(ToolKind::server), "Check a server's TLS certificate");
    EXPECT_EQ(subtitle(ToolKind::dnsLookup), "Ask a resolver for a name's records");
    EXPECT_EQ(symbol(ToolKind::dnsLookupAdvanced), "globe.badge.chevron.backward");
    EXPECT_EQ(title(ToolKind::dnsPropagation), "Propagation");
}

} // namespace
} // namespace vantrel::app
