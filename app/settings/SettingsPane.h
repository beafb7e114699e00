#pragma once

#include <QScrollArea>
#include <QString>

class QVBoxLayout;

namespace vantrel::app {

class NumberControls;

// One tab of the Settings window: a form whose controls write their settings as they change.
// Hiding the pane (another tab, or the window closed) commits fields still being typed in and
// applies the pane's clamps; showing it reads every setting again.
class SettingsPane : public QScrollArea
{
    Q_OBJECT

public:
    explicit SettingsPane(QWidget* parent = nullptr);

    virtual void refresh() = 0;
    virtual void disappear() { }

protected:
    QVBoxLayout* form() const { return m_form; }
    // Ends the form: what follows the last section is empty space.
    void finishForm();
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QVBoxLayout* m_form = nullptr;
    bool m_shown = false;
};

} // namespace vantrel::app
