#pragma once

#include "core/ToolKind.h"
#include "core/ToolTable.h"

#include <QWidget>

namespace vantrel::app {

class ToolState;
class WindowModel;

// A view factory for a tool row: `new View(State&, WindowModel&, QWidget* parent)` over the state
// the row made (State has Q_OBJECT). The state's class is checked here, once; a row whose state is of another class is a
// programming error and stops the program with the classes named.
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

// The name of the dynamic property that carries a tool view's tool id.
inline constexpr char toolProperty[] = "tool";

// The view of a tool from the model's table (the tool's placeholder when its row has none), with
// its `tool` property set to the tool's id.
QWidget* createToolView(ToolKind tool, WindowModel& model, QWidget* parent);

} // namespace vantrel::app
