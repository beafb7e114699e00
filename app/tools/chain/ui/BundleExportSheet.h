#pragma once

#include "tools/chain/ChainState.h"

#include <QDialog>

#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace vantrel::app {

// Asks for the passphrase (twice) of a PKCS#12 bundle or a Java keystore, with the legacy switch or
// the alias, and hands them to its presenter. It checks the input and never closes itself: the
// presenter's actions close it. A window-modal sheet.
class BundleExportSheet final : public QDialog
{
    Q_OBJECT

public:
    using ExportHandler = std::function<void(QString passphrase, bool legacy, std::optional<QString> alias)>;
    using CancelHandler = std::function<void()>;

    // `legacy` is where the switch starts (the pkcs12Legacy setting).
    BundleExportSheet(BundleKind kind, const QString& name, bool legacy, ExportHandler onExport,
        CancelHandler onCancel, QWidget* parent);

    BundleKind kind() const { return m_kind; }
    // Why the input cannot be saved yet; none when it can.
    std::optional<QString> problem() const;
    // Hands the input over as typed; nothing while there is a problem.
    void submit();
    // Escape and Cancel.
    void reject() override;

    QLineEdit* passphraseField() const { return m_passphrase; }
    QLineEdit* confirmField() const { return m_confirm; }
    QLineEdit* aliasField() const { return m_alias; }
    QCheckBox* legacySwitch() const { return m_legacy; }
    QLabel* problemLabel() const { return m_problem; }
    QPushButton* saveButton() const { return m_save; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();

    BundleKind m_kind;
    bool m_legacyStart = false;
    ExportHandler m_onExport;
    CancelHandler m_onCancel;
    QLineEdit* m_passphrase = nullptr;
    QLineEdit* m_confirm = nullptr;
    QLineEdit* m_alias = nullptr;
    QCheckBox* m_legacy = nullptr;
    QLabel* m_problem = nullptr;
    QPushButton* m_save = nullptr;
};

} // namespace vantrel::app
