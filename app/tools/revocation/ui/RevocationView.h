#pragma once

#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace vantrel::app {

class RevocationState;
class SelectableText;
class TwoColumns;
class WindowModel;

// The Revocation tool's view: the certificate and its issuer (drop zones or cards), the options
// with the Check button, the problem line, the failure and the answer's cards. It decides nothing:
// which dropped certificate is which, the issuer fetch and the check belong to the state.
class RevocationView final : public QWidget
{
    Q_OBJECT

public:
    RevocationView(RevocationState& state, WindowModel& model, QWidget* parent = nullptr);
    ~RevocationView() override;

    QToolButton* openButton() const { return m_open; }
    QToolButton* checkButton() const { return m_toolbarCheck; }
    QToolButton* clearButton() const { return m_clear; }
    QPushButton* cardCheckButton() const { return m_check; }
    QLineEdit* ocspField() const { return m_ocspField; }
    QLineEdit* crlField() const { return m_crlField; }
    QCheckBox* crlSwitch() const { return m_crlSwitch; }
    QWidget* crlRow() const { return m_crlRow; }
    QProgressBar* progress() const { return m_progress; }
    QWidget* problemLine() const { return m_problemLine; }
    SelectableText* problemText() const { return m_problemText; }
    TwoColumns* inputs() const { return m_inputs; }
    QScrollArea* scrollArea() const { return m_scroll; }

private:
    void refreshInputs();
    void refreshOptions();
    void refreshProblem();
    void refreshOutcome();
    void refreshButtons();
    QWidget* certificateSide();
    QWidget* issuerSide();

    RevocationState& m_state;
    WindowModel& m_model;
    QToolButton* m_open = nullptr;
    QToolButton* m_toolbarCheck = nullptr;
    QToolButton* m_clear = nullptr;
    QScrollArea* m_scroll = nullptr;
    QVBoxLayout* m_column = nullptr;
    TwoColumns* m_inputs = nullptr;
    QLineEdit* m_ocspField = nullptr;
    QLineEdit* m_crlField = nullptr;
    QCheckBox* m_crlSwitch = nullptr;
    QWidget* m_crlRow = nullptr;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_check = nullptr;
    QWidget* m_problemLine = nullptr;
    SelectableText* m_problemText = nullptr;
    QWidget* m_outcome = nullptr;
    QVBoxLayout* m_outcomeLayout = nullptr;
};

} // namespace vantrel::app
