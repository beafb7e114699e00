/*
 * Maps each tool kind to the function that makes its view; here each row makes a
 * ToolPlaceholderView. createToolView() picks the row by the kind's number and passes it the
 * tool's state from the window's model.
 */
#include "ToolViews.h"

#include "ToolPlaceholderView.h"
#include "WindowModel.h"

namespace vantrel::app {

namespace {

ToolViewRow placeholderRow(ToolKind tool)
{
    return { tool,
        [tool](ToolState&, WindowModel&, QWidget* parent) { return new ToolPlaceholderView(tool, parent); } };
}

} // namespace

const std::array<ToolViewRow, allToolKinds.size()>& toolViewTable()
{
    // The rows must follow the numeric order of ToolKind: createToolView() indexes by value and
    // does not look at the row's own tool, so a swapped row would show another tool's view. A
    // missing last row would still compile and leave an empty makeView, which throws when called.
    static const std::array<ToolViewRow, allToolKinds.size()> table = {
        placeholderRow(ToolKind::server),
        placeholderRow(ToolKind::serverAdvanced),
        placeholderRow(ToolKind::clientAuth),
        placeholderRow(ToolKind::revocation),
        placeholderRow(ToolKind::inspect),
        placeholderRow(ToolKind::match),
        placeholderRow(ToolKind::chain),
        placeholderRow(ToolKind::convert),
        placeholderRow(ToolKind::base64),
        placeholderRow(ToolKind::checksum),
        placeholderRow(ToolKind::random),
        placeholderRow(ToolKind::dnsLookup),
        placeholderRow(ToolKind::dnsLookupAdvanced),
        placeholderRow(ToolKind::dnsPropagation),
        placeholderRow(ToolKind::dnsZone),
    };
    return table;
}

QWidget* createToolView(ToolKind tool, WindowModel& model, QWidget* parent)
{
    return toolViewTable()[std::size_t(tool)].makeView(model.state(tool), model, parent);
}

} // namespace vantrel::app
