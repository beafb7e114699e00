#pragma once

#include "core/ToolKind.h"

#include <QWidget>
#include <array>

class QAction;
class QListWidget;
class QListWidgetItem;
class QSplitter;
class QStackedWidget;
class QToolBar;
class QToolButton;
class QVBoxLayout;

namespace vantrel::app {

class EngineStatus;
class StatusBarView;
class WindowModel;

// The content of a document window: the sidebar of tools in four sections beside the selected
// tool's view, with the status bar under it, and the window's toolbar. All state lives in the model.
class WindowRoot final : public QWidget
{
    Q_OBJECT

public:
    WindowRoot(WindowModel& model, EngineStatus& status, QWidget* parent = nullptr);

    // The toolbar for the window to carry.
    QToolBar* toolBar() const { return m_toolBar; }
    // Shows or hides the sidebar (through the model, which keeps the choice).
    QAction* toggleSidebarAction() const { return m_toggleSidebar; }

    QListWidget* sidebar() const { return m_sidebar; }
    // The view of the tool shown. Each tool's view is made the first time it is shown and kept
    // while the window lives, so a tool keeps its scroll position, selection and open sections.
    QWidget* toolView() const;
    StatusBarView* statusBar() const { return m_statusBar; }

private:
    void buildSidebar();
    void selectInSidebar(ToolKind tool);
    void sidebarSelectionChanged();
    void showTool(ToolKind tool);
    void showSidebar(bool visible);
    void refreshCopyReport();
    void copyReport();
    void repaintIcons();

    WindowModel& m_model;
    QSplitter* m_splitter = nullptr;
    QListWidget* m_sidebar = nullptr;
    QWidget* m_detail = nullptr;
    QVBoxLayout* m_detailColumn = nullptr;
    QStackedWidget* m_toolViews = nullptr;
    std::array<QWidget*, allToolKinds.size()> m_madeViews {};
    StatusBarView* m_statusBar = nullptr;
    QToolBar* m_toolBar = nullptr;
    QAction* m_toggleSidebar = nullptr;
    QToolButton* m_copyReport = nullptr;
    bool m_syncing = false;

protected:
    void changeEvent(QEvent* event) override;
};

} // namespace vantrel::app
