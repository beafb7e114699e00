#pragma once

#include <QString>
#include <QWidget>

class QLabel;

namespace vantrel::app {

class EngineStatus;
class WindowModel;

// The 28-pixel bar at the bottom of a window: the chosen engine with its version on the left, the
// current tool's status line on the right. Dragging it moves the window.
class StatusBarView final : public QWidget
{
    Q_OBJECT

public:
    StatusBarView(WindowModel& model, EngineStatus& status, QWidget* parent = nullptr);

    QString engineText() const;
    QString statusLine() const;

    // Reads the `engine` setting; when it differs from the last value seen, asks both engines again.
    void checkEngineSetting();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void showEngineText();
    void showStatusLine();
    void updateIcon();
    void elideStatusLine();

    WindowModel& m_model;
    EngineStatus& m_status;
    QString m_engineSetting;
    QString m_fullStatus;
    QLabel* m_engineIcon = nullptr;
    QLabel* m_engineLabel = nullptr;
    QLabel* m_statusLine = nullptr;
};

} // namespace vantrel::app
