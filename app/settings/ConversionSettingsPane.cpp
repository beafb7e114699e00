/*
 * Builds the form for the conversion defaults: two switches, each in a section of its own with a
 * footer that explains the choice. The switches are bound to their settings keys when they are
 * made, so the pane only has to pass refresh on to them.
 */
#include "settings/ConversionSettingsPane.h"

#include "settings/SettingsForm.h"

#include <QVBoxLayout>

namespace vantrel::app {

// The settings go to the two switches and are not kept in a member, because nothing in the pane
// reads or writes them later. There are no number fields either, so nothing is left to commit when
// the pane disappears.
ConversionSettingsPane::ConversionSettingsPane(AppSettings settings, QWidget* parent)
    : SettingsPane(parent)
{
    setObjectName(QStringLiteral("conversionPane"));

    auto* pkcs12 = new FormSection(QString(), widget());
    m_pkcs12Legacy = new SettingToggle(settings, AppSettings::pkcs12LegacyKey,
        QStringLiteral("Create PKCS#12 files in legacy format by default"), pkcs12);
    pkcs12->addRow(m_pkcs12Legacy);
    pkcs12->setFooter(QStringLiteral(
        "Legacy uses RC2-40 and 3DES with a SHA-1 MAC, which very old Windows and Java versions require. The "
        "default is AES-256 with PBKDF2 and a SHA-256 MAC."));
    form()->addWidget(pkcs12);

    auto* pem = new FormSection(QString(), widget());
    m_encryptPEMKeys = new SettingToggle(settings, AppSettings::encryptPEMKeysKey,
        QStringLiteral("Propose a passphrase for PEM private keys by default"), pem);
    pem->addRow(m_encryptPEMKeys);
    // The second sentence speaks for both sections, PKCS#12 included, which is why it stands under
    // the last one.
    pem->setFooter(QStringLiteral("Encrypted keys are written as PKCS#8 with AES-256-CBC. These are the "
                                  "defaults for a new window; each "
                                  "conversion can change them."));
    form()->addWidget(pem);
    finishForm();
}

void ConversionSettingsPane::refresh()
{
    m_pkcs12Legacy->refresh();
    m_encryptPEMKeys->refresh();
}

} // namespace vantrel::app
