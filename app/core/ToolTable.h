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

#include <QObject>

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

// A view factory for a tool row: `new View(State&, WindowModel&, QWidget* parent)` over the state
// the row made (State has Q_OBJECT). The state's class is checked here, once; a row whose state is
// of another class is a programming error and stops the program with the classes named. Tool views
// call it where View is complete (in their ui/ folder); this library never does.
template <class State, class View> ToolViewFactory viewFor()
{
    return [](ToolState& state, WindowModel& model, QWidget* parent) -> QWidget* {
        auto* own = qobject_cast<State*>(&state);
        if (!own) {
            qFatal("A tool view for a %s was given a %s: the tool's row makes a state of another class",
                State::staticMetaObject.className(), state.metaObject()->className());
        }
        return new View(*own, model, parent);
    };
}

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
// own yet: an empty status line, no report, nothing kept, no view. The application's tools are
// listed once, in core/Tools.def (their rows are gathered in toolset/ToolList.h).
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
