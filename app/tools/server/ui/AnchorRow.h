#pragma once

#include "tools/server/ServerState.h"
#include "views/DropZone.h"

class QLabel;
class QPushButton;

namespace vantrel::app {

class WindowModel;

// The trust-anchor line of Server (advanced) and Client Auth: the system trust store with
// "Choose…", or the loaded anchor with "Clear". Files and text dropped on it load an anchor.
class AnchorRow final : public DropTargetWidget
{
    Q_OBJECT

public:
    AnchorRow(ServerState& state, const QString& dropHint, WindowModel& model, QWidget* parent = nullptr);

    void refresh();
    QPushButton* button() const { return m_button; }
    QLabel* valueLabel() const { return m_value; }

    // The first file read whole and loaded as the anchor; a file that cannot be read is the anchor
    // problem. Text loads as "Pasted text".
    static void takeFiles(ServerState& state, const QList<QUrl>& files);
    static void takeText(ServerState& state, const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void choose();

    ServerState& m_state;
    WindowModel& m_model;
    QWidget* m_symbol = nullptr;
    QLabel* m_value = nullptr;
    QPushButton* m_button = nullptr;
};

} // namespace vantrel::app
