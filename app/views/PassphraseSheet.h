#pragma once

#include "core/ToolInputs.h"
#include "views/ViewSupport.h"

#include <QDialog>
#include <QPointer>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace vantrel::app {

// Asks for the passphrase of protected input once and hands it back. A sheet: window-modal on the
// window that shows the tool. It never closes itself; its owner clears or replaces the prompt.
class PassphraseSheet final : public QDialog
{
    Q_OBJECT

public:
    using SubmitHandler = std::function<void(QString)>;
    using CancelHandler = std::function<void()>;

    PassphraseSheet(PassphrasePrompt prompt, SubmitHandler onSubmit, CancelHandler onCancel, QWidget* parent);

    const PassphrasePrompt& prompt() const { return m_prompt; }

    // Hands the typed passphrase over as typed; does nothing while the field is empty.
    void submit();
    // Escape, Cancel and closing the sheet.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    PassphrasePrompt m_prompt;
    SubmitHandler m_onSubmit;
    CancelHandler m_onCancel;
    QLineEdit* m_field = nullptr;
    QPushButton* m_unlock = nullptr;
};

// Keeps a window's passphrase sheet in step with a tool state's optional prompt: a prompt shows a
// sheet, a prompt with another id a new one (its field empty), none closes it.
class PassphraseSheetBinding final
{
public:
    PassphraseSheetBinding(QWidget* window, PassphraseSheet::SubmitHandler onSubmit,
        PassphraseSheet::CancelHandler onCancel);

    void show(const std::optional<PassphrasePrompt>& prompt);
    PassphraseSheet* sheet() const { return m_sheet.get(); }

private:
    QPointer<QWidget> m_window;
    PassphraseSheet::SubmitHandler m_onSubmit;
    PassphraseSheet::CancelHandler m_onCancel;
    HeldSheet<PassphraseSheet> m_sheet;
};

} // namespace vantrel::app
