#include "core/ToolTable.h"

#include "FakeServices.h"
#include "ModelTesting.h"
#include "coding/Coding.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace vantrel::app {
namespace {

// Readable failures: inputs compared as their session-file text.
std::string text(const ToolInputs& inputs)
{
    return std::visit(
        [](const auto& v) -> std::string {
            if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::monostate>)
                return "nothing";
            else
                return coding::encodeJson(v);
        },
        inputs);
}

// A window entry with every tool's inputs set, optional fields included.
WindowState fullEntry()
{
    WindowState s;
    s.frame = { 10, 20, 900, 600 };
    s.tool = ToolKind::dnsZone;
    s.serverHost = "mail.example.net";
    s.serverPort = "25";
    s.serverName = "mx.example.net";
    s.starttls = protocol::STARTTLSProtocol::smtp;
    s.serverCheckRevocation = true;
    s.advanced = WindowState::AdvancedServerState { "a.example", "8443", "sni.example",
        protocol::STARTTLSProtocol::imap, "192.0.2.1", true, std::nullopt, false };
    s.clientAuth = WindowState::AdvancedServerState { "c.example", "443", "", std::nullopt, "", false,
        std::string("/login"), true };
    s.dns = DNSWindowState {};
    s.dns->lookup = { "example.org", "MX", "system", "192.0.2.53", "dot", "853", true, false, true, 1232,
        true, "IN", false, true, false, true };
    s.dns->advanced = { "example.net", "A", "macos" };
    s.dns->propagation = { "www.example.com", "CNAME", "edge.example.net" };
    s.dns->zone = DNSWindowState::Zone { "example.com", "other", "192.0.2.54", "selector1" };
    return s;
}

class ToolTableTest : public ::testing::Test
{
protected:
    AppServices services() const
    {
        return testing::fakeServices(AppSettings(m_dir.filePath(QStringLiteral("settings.ini"))));
    }

    QTemporaryDir m_dir;
};

TEST_F(ToolTableTest, EveryToolHasItsRowInSidebarOrder)
{
    // The one list names each tool once, in order: a later line for the same tool would replace a row.
    const std::vector<ToolRow> listed = toolStates();
    ASSERT_EQ(listed.size(), allToolKinds.size());
    for (std::size_t i = 0; i < allToolKinds.size(); ++i)
        EXPECT_EQ(listed[i].tool, allToolKinds[i]) << "line " << i;

    const ToolTable& table = testing::stateTools();
    for (std::size_t i = 0; i < allToolKinds.size(); ++i) {
        SCOPED_TRACE(std::string(id(allToolKinds[i])));
        const ToolRow& row = table.rows()[i];
        EXPECT_EQ(row.tool, allToolKinds[i]);
        EXPECT_EQ(&table.row(allToolKinds[i]), &row);
        ASSERT_TRUE(row.makeState);
        EXPECT_NE(row.makeState(services()), nullptr);
        // A coding reads and writes, or does neither.
        EXPECT_EQ(bool(row.session.read), bool(row.session.write));
    }
}

TEST_F(ToolTableTest, EachToolsInputsRoundTripThroughItsState)
{
    const WindowState entry = fullEntry();
    for (const ToolRow& row : testing::stateTools().rows()) {
        SCOPED_TRACE(std::string(id(row.tool)));
        const auto fresh = row.makeState(services());
        for (const ToolInputs& start : { fresh->snapshot(),
                 row.session.read ? row.session.read(entry).value_or(ToolInputs {}) : ToolInputs {} }) {
            const auto first = row.makeState(services());
            first->restore(start);
            const ToolInputs snapshot = first->snapshot();
            const auto second = row.makeState(services());
            second->restore(snapshot);
            EXPECT_EQ(text(second->snapshot()), text(snapshot));
        }
    }
}

TEST_F(ToolTableTest, ASavedEntryComesBackThroughTheCodings)
{
    const WindowState entry = fullEntry();
    WindowState written;
    written.frame = entry.frame;
    written.tool = entry.tool;
    for (const ToolRow& row : testing::stateTools().rows()) {
        if (!row.session.read)
            continue;
        const auto state = row.makeState(services());
        if (auto inputs = row.session.read(entry))
            state->restore(*inputs);
        row.session.write(state->snapshot(), written);
    }
    EXPECT_EQ(coding::encodeJson(written), coding::encodeJson(entry));
}

TEST_F(ToolTableTest, DNSToolsWithNothingSavedWriteNoDNSRecord)
{
    WindowState entry = fullEntry();
    entry.dns.reset();
    WindowState written;
    for (const ToolRow& row : testing::stateTools().rows()) {
        if (section(row.tool) != ToolSection::dns)
            continue;
        const auto state = row.makeState(services());
        EXPECT_FALSE(row.session.read(entry)) << id(row.tool);
        row.session.write(state->snapshot(), written);
    }
    EXPECT_FALSE(written.dns);
}

TEST_F(ToolTableTest, ToolsNotGivenAreBlank)
{
    const ToolTable table({});
    for (const ToolRow& row : table.rows()) {
        SCOPED_TRACE(std::string(id(row.tool)));
        const auto state = row.makeState(services());
        EXPECT_EQ(state->statusText(), QString());
        EXPECT_FALSE(state->report());
        EXPECT_FALSE(state->canSave());
        EXPECT_EQ(text(state->snapshot()), "nothing");
        EXPECT_FALSE(row.session.read);
        EXPECT_FALSE(row.makeView);
    }
}

} // namespace
} // namespace vantrel::app
