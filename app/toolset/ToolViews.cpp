/*
 * Looks up a tool's row in the model's table and calls its view factory with that tool's state, or
 * makes a placeholder when the factory is empty.
 */
#include "toolset/ToolViews.h"

#include "core/QtText.h"
#include "core/WindowModel.h"
#include "toolset/ToolPlaceholderView.h"

namespace vantrel::app {

QWidget* createToolView(ToolKind tool, WindowModel& model, QWidget* parent)
{
    const ToolRow& row = model.tools().row(tool);
    QWidget* view = row.makeView ? row.makeView(model.state(tool), model, parent)
                                 : new ToolPlaceholderView(tool, parent);
    view->setProperty(toolProperty, qtText(id(tool)));
    return view;
}

} // namespace vantrel::app
