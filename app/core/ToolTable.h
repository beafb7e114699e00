#pragma once

#include "core/Services.h"
#include "core/ToolKind.h"
#include "core/ToolState.h"
#include "core/WindowState.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vantrel::app {

// Where a tool's inputs sit in a window's entry of the session file.
struct ToolSessionCoding
{
    // The tool's inputs in a saved entry; none when the entry keeps none for it (the state then
    // keeps its defaults).
    std::function<std::optional<ToolInputs>(const WindowState&)> read;
    // Puts the inputs a state gave into the entry being written.
    std::function<void(const ToolInputs&, WindowState&)> write;
};

// One tool: how its state is made for a window and how its inputs go to and from the session file.
// A tool that keeps nothing in the session file leaves the coding empty.
struct ToolRow
{
    ToolKind tool = ToolKind::server;
    std::function<std::unique_ptr<ToolState>(const AppServices&)> makeState;
    ToolSessionCoding session;
};

// The tools of a window, one row per tool kind. Rows not given are tools without a state of their
// own yet: an empty status line, no report, nothing kept.
class ToolTable final
{
public:
    explicit ToolTable(const std::vector<ToolRow>& rows);

    const ToolRow& row(ToolKind tool) const;
    // In sidebar order.
    const std::array<ToolRow, allToolKinds.size()>& rows() const { return m_rows; }

private:
    std::array<ToolRow, allToolKinds.size()> m_rows;
};

// The application's tools.
const ToolTable& standardToolTable();

// The row of a tool that has no state of its own yet.
ToolRow blankToolRow(ToolKind tool);

} // namespace vantrel::app
