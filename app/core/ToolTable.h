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

class QWidget;

namespace vantrel::app {

class WindowModel;

// Where a tool's inputs sit in a window's entry of the session file.
struct ToolSessionCoding
{
    // The tool's inputs in a saved entry; none when the entry keeps none for it (the state then
    // keeps its defaults).
    std::function<std::optional<ToolInputs>(const WindowState&)> read;
    // Puts the inputs a state gave into the entry being written.
    std::function<void(const ToolInputs&, WindowState&)> write;
};

// Makes a tool's view over its state (the state this row made) in the window's model. The window
// keeps the view as long as it lives. Widget code only: this library never calls it.
using ToolViewFactory = std::function<QWidget*(ToolState& state, WindowModel& model, QWidget* parent)>;

// One tool: how its state is made for a window, how its inputs go to and from the session file,
// and its view. A tool that keeps nothing in the session file leaves the coding empty; one without
// a view yet leaves makeView empty and the window shows the tool's placeholder.
struct ToolRow
{
    ToolKind tool = ToolKind::server;
    std::function<std::unique_ptr<ToolState>(const AppServices&)> makeState;
    ToolSessionCoding session;
    ToolViewFactory makeView;
};

// The tools of a window, one row per tool kind. Rows not given are tools without a state of their
// own yet: an empty status line, no report, nothing kept, no view. The application's rows are
// listed once, in app/toolset/ToolList.h.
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

// The row of a tool that has no state of its own yet.
ToolRow blankToolRow(ToolKind tool);

} // namespace vantrel::app
