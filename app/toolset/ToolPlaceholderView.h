#pragma once

#include "core/ToolKind.h"

#include <QWidget>

class QLabel;

namespace vantrel::app {

// The detail area of a tool whose view this build does not have: the tool's symbol, title and
// subtitle, and nothing that could be clicked.
class ToolPlaceholderView final : public QWidget
{
    Q_OBJECT

public:
    explicit ToolPlaceholderView(ToolKind tool, QWidget* parent = nullptr);

    ToolKind tool() const { return m_tool; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void updateIcon();

    ToolKind m_tool;
    QLabel* m_icon = nullptr;
};

} // namespace vantrel::app
