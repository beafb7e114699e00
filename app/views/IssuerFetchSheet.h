#pragma once

#include "core/IssuerFetch.h"
#include "views/ViewSupport.h"

#include <QDialog>
#include <QPointer>

class QLabel;
class QProgressBar;
class QPushButton;

namespace vantrel::app {

class SelectableText;
class SymbolView;
class WindowModel;

// Explains which issuer is missing, shows where the certificate says it can be downloaded, and
// fetches it (and every issuer above it) through the window model, following its progress and
// problem. A window-modal sheet; Cancel closes it without stopping a fetch under way.
class IssuerFetchSheet final : public QDialog
{
    Q_OBJECT

public:
    IssuerFetchSheet(WindowModel& model, IssuerFetchPrompt prompt, QWidget* parent);

    const IssuerFetchPrompt& prompt() const { return m_prompt; }
    // The fetch button and Return: nothing while a fetch runs.
    void fetch();
    // Escape and Cancel.
    void reject() override;

    QPushButton* fetchButton() const { return m_fetch; }
    QLabel* statusLabel() const { return m_status; }
    SymbolView* problemSymbol() const { return m_problemSymbol; }
    QProgressBar* busyIndicator() const { return m_busy; }
    SelectableText* addressText() const { return m_address; }

    // The sentence under the title: "“<name>” was issued by “<issuer>”, which is not in the chain. …".
    static QString explanation(const certificates::CertificateInfo& certificate);

private:
    void refresh();

    QPointer<WindowModel> m_model;
    IssuerFetchPrompt m_prompt;
    QPushButton* m_fetch = nullptr;
    QLabel* m_status = nullptr;
    SymbolView* m_problemSymbol = nullptr;
    QProgressBar* m_busy = nullptr;
    SelectableText* m_address = nullptr;
};

// Keeps a window's issuer fetch sheet in step with its model's pending prompt: a prompt shows a
// sheet, a prompt with another id a new one, none closes it.
class IssuerFetchSheetBinding final : public QObject
{
    Q_OBJECT

public:
    IssuerFetchSheetBinding(WindowModel& model, QWidget* window);

    IssuerFetchSheet* sheet() const { return m_sheet.get(); }

private:
    void follow();

    WindowModel& m_model;
    QPointer<QWidget> m_window;
    HeldSheet<IssuerFetchSheet> m_sheet;
};

} // namespace vantrel::app
