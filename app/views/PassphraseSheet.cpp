/*
 * Asks for a passphrase in a sheet and passes the answer to callbacks, leaving it to the owner to
 * decide when the sheet goes away. Typing enables the Unlock button, which leads to submit() and
 * the submit handler; Cancel leads to reject() and the cancel handler. Neither path closes the
 * dialog. PassphraseSheetBinding does that when its show() is given no prompt or one with another
 * id.
 */
#include "views/PassphraseSheet.h"

#include "look/Icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantrel::app {

// The sheet attaches to the parent's top-level window, so a nested widget may be passed as parent.
// A null parent gives a dialog without an owner.
PassphraseSheet::PassphraseSheet(
    PassphrasePrompt prompt, SubmitHandler onSubmit, CancelHandler onCancel, QWidget* parent)
    : QDialog(parent ? parent->window() : nullptr)
    , m_prompt(std::move(prompt))
    , m_onSubmit(std::move(onSubmit))
    , m_onCancel(std::move(onCancel))
{
    const QString title
        = m_prompt.isRetry ? QStringLiteral("Wrong Passphrase") : QStringLiteral("Passphrase Required");
    QVBoxLayout* stack = sheetColumn(*this, "passphraseSheet", title);
    setFixedWidth(400);

    auto* heading = new QHBoxLayout;
    heading->setSpacing(6);
    auto* symbol = new QLabel(this);
    symbol->setObjectName(QStringLiteral("passphraseSymbol"));
    const std::string_view symbolName = m_prompt.isRetry ? "lock.trianglebadge.exclamationmark" : "lock";
    // Built from pointer and length, since a string_view need not end in a null character.
    symbol->setProperty("symbol", QString::fromLatin1(symbolName.data(), qsizetype(symbolName.size())));
    symbol->setPixmap(symbolIcon(symbolName, palette().color(QPalette::WindowText)).pixmap(18, 18));
    heading->addWidget(symbol);
    auto* titleLabel = new QLabel(title, this);
    titleLabel->setObjectName(QStringLiteral("passphraseTitle"));
    QFont headline = titleLabel->font();
    headline.setWeight(QFont::DemiBold);
    titleLabel->setFont(headline);
    heading->addWidget(titleLabel, 1);
    stack->addLayout(heading);

    auto* message = new QLabel(m_prompt.message, this);
    message->setObjectName(QStringLiteral("passphraseMessage"));
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    stack->addWidget(message);

    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("passphraseField"));
    m_field->setEchoMode(QLineEdit::Password);
    m_field->setPlaceholderText(QStringLiteral("Passphrase"));
    m_field->setAccessibleName(QStringLiteral("Passphrase"));
    stack->addWidget(m_field);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("passphraseCancel"));
    // Push buttons in a dialog are auto-default, so without this Cancel would take over Return
    // whenever it has the focus.
    cancel->setAutoDefault(false);
    buttons->addWidget(cancel);
    m_unlock = new QPushButton(QStringLiteral("Unlock"), this);
    m_unlock->setObjectName(QStringLiteral("passphraseUnlock"));
    // Return in the field presses the default button, which does nothing while it is disabled.
    m_unlock->setDefault(true);
    // The field starts empty and textChanged has not fired yet, so the disabled state is set by
    // hand.
    m_unlock->setEnabled(false);
    buttons->addWidget(m_unlock);
    stack->addLayout(buttons);

    connect(m_field, &QLineEdit::textChanged, this, [this](const QString& text) { m_unlock->setEnabled(!text.isEmpty()); });
    connect(m_unlock, &QPushButton::clicked, this, &PassphraseSheet::submit);
    connect(cancel, &QPushButton::clicked, this, &PassphraseSheet::reject);
}

void PassphraseSheet::submit()
{
    // The check is repeated here because submit() is public and can be called without the button.
    // The text is not trimmed: a single space counts as a passphrase.
    const QString passphrase = m_field->text();
    if (passphrase.isEmpty())
        return;
    if (m_onSubmit)
        m_onSubmit(passphrase);
}

void PassphraseSheet::reject()
{
    // Stays open: the owner closes the sheet by clearing its prompt.
    if (m_onCancel)
        m_onCancel();
}

void PassphraseSheet::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Done on each showing, after the base class has handled the event, so typing can start
    // without a click.
    m_field->setFocus(Qt::OtherFocusReason);
}

PassphraseSheetBinding::PassphraseSheetBinding(
    QWidget* window, PassphraseSheet::SubmitHandler onSubmit, PassphraseSheet::CancelHandler onCancel)
    : m_window(window)
    , m_onSubmit(std::move(onSubmit))
    , m_onCancel(std::move(onCancel))
{
}

void PassphraseSheetBinding::show(const std::optional<PassphrasePrompt>& prompt)
{
    // Only the id is compared. The same id leaves the sheet and its half-typed text alone, even if
    // the message or isRetry differs, so a retry needs a new id to be seen.
    if (sheet() && prompt && sheet()->prompt().id == prompt->id)
        return;
    // The sheet's own reject() only asks; closing it here is the owner's close.
    m_sheet.close();
    if (!prompt || !m_window)
        return;
    // The handlers are copied, not moved, because the next prompt needs them again.
    m_sheet.open(new PassphraseSheet(*prompt, m_onSubmit, m_onCancel, m_window));
}

} // namespace vantrel::app
