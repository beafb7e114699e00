#include "tools/chain/ui/BundleExportSheet.h"

#include "look/Icons.h"
#include "views/ViewSupport.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantrel::app {

namespace {

QString bundleKindWord(BundleKind kind)
{
    return kind == BundleKind::jks ? QStringLiteral("JKS") : QStringLiteral("PKCS#12");
}

QLineEdit* bundleField(const QString& label, const char* name, bool secure, QWidget* parent)
{
    auto* field = named(new QLineEdit(parent), name);
    field->setPlaceholderText(label);
    field->setAccessibleName(label);
    if (secure)
        field->setEchoMode(QLineEdit::Password);
    return field;
}

} // namespace

BundleExportSheet::BundleExportSheet(BundleKind kind, const QString& name, bool legacy, ExportHandler onExport,
    CancelHandler onCancel, QWidget* parent)
    : QDialog(parent ? parent->window() : nullptr)
    , m_kind(kind)
    , m_legacyStart(legacy)
    , m_onExport(std::move(onExport))
    , m_onCancel(std::move(onCancel))
{
    const QString title = QStringLiteral("Save \u201C") + name + QStringLiteral("\u201D as ") + bundleKindWord(kind);
    QVBoxLayout* stack = sheetColumn(*this, "bundleExportSheet", title);
    setFixedWidth(460);
    addSheetHeading(*stack, "shippingbox", 18, title, "bundleTitle")->setWordWrap(true);

    auto* explanation = named(plainLabel(kind == BundleKind::jks
            ? QStringLiteral("The Java keystore holds the certificate, its chain and the private key in one entry, "
                             "protected by this passphrase (the store's and the key's).")
            : QStringLiteral("The bundle holds the certificate, its chain and the private key, protected by this "
                             "passphrase."),
        this), "bundleExplanation");
    explanation->setWordWrap(true);
    stack->addWidget(explanation);

    m_passphrase = bundleField(QStringLiteral("Passphrase"), "bundlePassphrase", true, this);
    stack->addWidget(m_passphrase);
    m_confirm = bundleField(QStringLiteral("Confirm passphrase"), "bundleConfirm", true, this);
    stack->addWidget(m_confirm);
    if (kind == BundleKind::pkcs12) {
        m_legacy = named(new QCheckBox(QStringLiteral("Legacy encryption (RC2/3DES, for old Windows and Java)"), this),
            "bundleLegacy");
        m_legacy->setChecked(legacy);
        stack->addWidget(m_legacy);
    } else {
        m_alias = bundleField(QStringLiteral("Alias"), "bundleAlias", false, this);
        m_alias->setPlaceholderText(QStringLiteral("Alias (default: the certificate's name)"));
        stack->addWidget(m_alias);
    }

    auto* row = new QHBoxLayout;
    m_problem = named(plainLabel(QString(), this), "bundleProblem");
    m_problem->setFont(textFont(font(), TextStyle::callout));
    m_problem->setWordWrap(true);
    QPalette secondary = m_problem->palette();
    secondary.setColor(QPalette::WindowText, secondaryColor(palette()));
    m_problem->setPalette(secondary);
    row->addWidget(m_problem, 1);
    auto* cancel = named(new QPushButton(QStringLiteral("Cancel"), this), "bundleCancel");
    cancel->setAutoDefault(false);
    row->addWidget(cancel);
    m_save = named(new QPushButton(QStringLiteral("Save\u2026"), this), "bundleSave");
    m_save->setDefault(true);
    row->addWidget(m_save);
    stack->addLayout(row);

    for (QLineEdit* field : { m_passphrase, m_confirm })
        connect(field, &QLineEdit::textChanged, this, &BundleExportSheet::refresh);
    connect(m_save, &QPushButton::clicked, this, &BundleExportSheet::submit);
    connect(cancel, &QPushButton::clicked, this, &BundleExportSheet::reject);
    refresh();
}

std::optional<QString> BundleExportSheet::problem() const
{
    const QString passphrase = m_passphrase->text();
    if (passphrase.isEmpty())
        return QStringLiteral("A passphrase is required for ") + bundleKindWord(m_kind) + QStringLiteral(".");
    // Characters as the user sees them, not UTF-16 units.
    if (m_kind == BundleKind::jks && passphrase.toUcs4().size() <= 5)
        return QStringLiteral("keytool wants at least six characters.");
    if (passphrase != m_confirm->text())
        return QStringLiteral("The passphrases do not match.");
    return std::nullopt;
}

void BundleExportSheet::refresh()
{
    const auto shown = problem();
    m_problem->setText(shown.value_or(QString()));
    m_problem->setVisible(shown.has_value());
    m_save->setEnabled(!shown);
}

void BundleExportSheet::submit()
{
    if (problem())
        return;
    std::optional<QString> alias;
    if (m_alias && !m_alias->text().isEmpty())
        alias = m_alias->text();
    if (m_onExport)
        m_onExport(m_passphrase->text(), m_legacy ? m_legacy->isChecked() : m_legacyStart, alias);
}

void BundleExportSheet::reject()
{
    if (m_onCancel)
        m_onCancel();
}

void BundleExportSheet::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    m_passphrase->setFocus(Qt::OtherFocusReason);
}

} // namespace vantrel::app
