/*
 * Builds the table row of each server tool: how its state is created and how its inputs move into
 * and out of a window's session entry. The kind picks one of two codings: the standard tool
 * spreads its inputs over the entry's own fields, the other two keep a whole record in an optional
 * member. In both, the first function reads the entry and the second writes it, leaving it
 * untouched when handed another tool's inputs.
 */
#include "tools/server/ServerTools.h"

namespace vantrel::app {

namespace {

using Inputs = WindowState::AdvancedServerState;

ToolSessionCoding topLevelCoding()
{
    return {
        [](const WindowState& entry) -> std::optional<ToolInputs> {
            // Filled by position, so the order must follow the fields of AdvancedServerState. The
            // {}, false and nullopt stand for inputs the top of the entry does not hold.
            return Inputs { entry.serverHost, entry.serverPort, entry.serverName, entry.starttls, {}, false,
                std::nullopt, entry.serverCheckRevocation };
        },
        [](const ToolInputs& inputs, WindowState& entry) {
            const auto* s = std::get_if<Inputs>(&inputs);
            if (!s)
                return;
            entry.serverHost = s->host;
            entry.serverPort = s->port;
            entry.serverName = s->serverName;
            entry.starttls = s->starttls;
            // An unset choice is written as false, so it reads back as false and not as unset.
            entry.serverCheckRevocation = s->checkRevocation.value_or(false);
        },
    };
}

ToolSessionCoding recordCoding(std::optional<Inputs> WindowState::*record)
{
    return {
        [record](const WindowState& entry) -> std::optional<ToolInputs> {
            // No record means no stored inputs, which differs from a record whose fields are
            // empty.
            if (!(entry.*record))
                return std::nullopt;
            return *(entry.*record);
        },
        [record](const ToolInputs& inputs, WindowState& entry) {
            if (const auto* s = std::get_if<Inputs>(&inputs))
                entry.*record = *s;
        },
    };
}

} // namespace

ToolRow serverToolRow(ServerState::Kind kind)
{
    ToolRow row;
    row.tool = toolKind(kind);
    row.makeState
        = [kind](const AppServices& services) { return std::make_unique<ServerState>(kind, services); };
    switch (kind) {
    case ServerState::Kind::standard:
        row.session = topLevelCoding();
        break;
    case ServerState::Kind::advanced:
        row.session = recordCoding(&WindowState::advanced);
        break;
    case ServerState::Kind::clientAuth:
        row.session = recordCoding(&WindowState::clientAuth);
        break;
    }
    return row;
}

ToolRow serverToolRow()
{
    return serverToolRow(ServerState::Kind::standard);
}

ToolRow serverAdvancedToolRow()
{
    return serverToolRow(ServerState::Kind::advanced);
}

ToolRow clientAuthToolRow()
{
    return serverToolRow(ServerState::Kind::clientAuth);
}

} // namespace vantrel::app
