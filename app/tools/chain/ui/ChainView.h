#pragma once

#include "tools/chain/ChainState.h"
#include "views/ViewSupport.h"

#include <QWidget>

#include <functional>
#include <memory>

class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace vantrel::app {

class BundleExportSheet;
class PassphraseSheetBinding;
class TwoColumns;
class WindowModel;

// The Chain tool's view: on the left one card per certificate of the chain, the problem, what is
// still missing and where to drop it, and what was set aside or refused; on the right the chain
// file, the system's verdict and the private key with its bundle export. It decides nothing: every
// part follows the state, and its buttons call the state's and the window's actions.
class ChainView final : public QWidget
{
    Q_OBJECT

public:
    ChainView(ChainState& state, WindowModel& model, QWidget* parent = nullptr);
    ~ChainView() override;

    // Builds the columns anew from the state (the view does so itself once a change settles).
    void refresh();

    QToolButton* openButton() const { return m_open; }
    QToolButton* saveButton() const { return m_save; }
    QToolButton* startOverButton() const { return m_startOver; }
    QScrollArea* scrollArea() const { return m_scroll; }
    QWidget* leftColumn() const { return m_left; }
    QWidget* rightColumn() const { return m_right; }
    PassphraseSheetBinding& passphraseSheet() const { return *m_passphrases; }
    BundleExportSheet* bundleSheet() const;

    // "Open in Inspect": the certificate's PEM goes to the window's Inspect tool, which is shown.
    void openInInspect(const certificates::CertificateInfo& certificate);
    // "Check Revocation": the certificate and the chain (steps and dropped root) go to the window's
    // Revocation tool, which is shown.
    void checkRevocation(const certificates::CertificateInfo& certificate);
    // The bundle export sheet's action.
    void exportBundle(BundleKind kind, const QString& passphrase, bool legacy, const std::optional<QString>& alias);

private:
    void scheduleRefresh();
    void buildLeft(QVBoxLayout* column);
    void buildRight(QVBoxLayout* column);
    void followBundleSheet();
    QWidget* certificateCard(std::size_t index);
    QWidget* rootCard();
    QWidget* chainFileCard();
    QWidget* keyBlock();
    void dropFiles(const QList<QUrl>& files);
    void dropText(const QString& text);
    // A context-menu item of the widget.
    void addAction(QWidget* widget, const QString& title, std::function<void()> action);
    QWidget* dropZone(const QString& title, const QString& subtitle, std::string_view symbol, bool compact);

    ChainState& m_state;
    WindowModel& m_model;
    QToolButton* m_open = nullptr;
    QToolButton* m_save = nullptr;
    QToolButton* m_startOver = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_content = nullptr;
    QWidget* m_left = nullptr;
    QWidget* m_right = nullptr;
    bool m_refreshScheduled = false;
    std::unique_ptr<PassphraseSheetBinding> m_passphrases;
    HeldSheet<BundleExportSheet> m_bundleSheet;
};

} // namespace vantrel::app
