/*
 * Builds the form for the connection settings: three numbers, then two switches, each bound to its
 * key in the settings store. The controls are given the store and the key when they are made, so
 * the pane itself has no signal handlers and copies no values. What remains for it is to pass on
 * two events: refresh makes every control show the stored state again, and disappear commits the
 * numbers and then clamps the Recent limit.
 */
#include "settings/ConnectionSettingsPane.h"

#include "settings/SettingsForm.h"

#include <QVBoxLayout>

namespace vantrel::app {

namespace {

const NumberSetting connectionTimeout { AppSettings::connectionTimeoutKey, 1, 120, 1, 10, true };
const NumberSetting defaultPort { AppSettings::defaultPortKey, 1, 65535, 1, 443, false };
// Used twice, by the control in the constructor and by clampNumber in disappear, so both work to
// the same limits.
const NumberSetting recentLimit { AppSettings::recentServersLimitKey, 1, 100, 1, 10, false };

} // namespace

// m_settings is initialised before the body runs, which matters because every control below is
// built from it. Each control is made with its section as the last argument and then added to that
// section as a row; the sections reach the form in the order they are to appear, and finishForm
// comes after the last of them.
ConnectionSettingsPane::ConnectionSettingsPane(AppSettings settings, QWidget* parent)
    : SettingsPane(parent)
    , m_settings(std::move(settings))
{
    setObjectName(QStringLiteral("connectionPane"));

    auto* numbers = new FormSection(QString(), widget());
    m_timeout = new NumberControls(m_settings, connectionTimeout, true, QStringLiteral("seconds"), numbers);
    numbers->addLabeledRow(QStringLiteral("Timeout"), m_timeout);
    m_defaultPort = new NumberControls(m_settings, defaultPort, false, {}, numbers);
    numbers->addLabeledRow(QStringLiteral("Default port"), m_defaultPort);
    m_recentLimit = new NumberControls(m_settings, recentLimit, true, QStringLiteral("servers"), numbers);
    numbers->addLabeledRow(QStringLiteral("Keep in Recent"), m_recentLimit);
    // One footer serves all three rows, so it has to explain the timeout and the Recent count
    // together. It is fixed text: a change in what the timeout covers must be made here too.
    numbers->setFooter(QStringLiteral("The timeout bounds each step of a check: resolving, connecting, "
                                      "STARTTLS and the handshake. The Recent "
                                      "menus \u2014 servers in the Server tools, names in the DNS tools "
                                      "\u2014 list the newest entries up to "
                                      "this count."));
    form()->addWidget(numbers);

    auto* groups = new FormSection(QString(), widget());
    m_classicalGroupsOnly = new SettingToggle(m_settings, AppSettings::classicalGroupsOnlyKey,
        QStringLiteral("Offer classical key-exchange groups only"), groups);
    groups->addRow(m_classicalGroupsOnly);
    groups->setFooter(QStringLiteral(
        "Restricts key exchange to X25519, P-256, P-384 and P-521. Servers then negotiate a group both "
        "engines "
        "can name; without it, modern servers pick a hybrid post-quantum group that OpenSSL reports and the "
        "LibreSSL rules engine cannot."));
    form()->addWidget(groups);

    auto* root = new FormSection(QString(), widget());
    m_showSystemRoot = new SettingToggle(m_settings, AppSettings::showSystemRootKey,
        QStringLiteral("Show the trust root in the certificate chain"), root);
    root->addRow(m_showSystemRoot);
    root->setFooter(QStringLiteral(
        "Adds a purple row after the certificates the server sent: the root the system (or the given anchor) "
        "trusted the chain through, which the server did not send and a client must already have. Select it "
        "to read it, or copy and save it for a client that lacks it."));
    form()->addWidget(root);
    finishForm();
}

void ConnectionSettingsPane::refresh()
{
    // The numbers share a type and can be looped over; the two switches are of another class and
    // are called one by one. A new control must be added here, or it would go on showing an old
    // value after the settings change elsewhere.
    for (NumberControls* number : { m_timeout, m_defaultPort, m_recentLimit })
        number->refresh();
    m_classicalGroupsOnly->refresh();
    m_showSystemRoot->refresh();
}

void ConnectionSettingsPane::disappear()
{
    // Commits come before the clamp below, so that the clamp works on the number just typed and
    // not on the one stored before it.
    for (NumberControls* number : { m_timeout, m_defaultPort, m_recentLimit })
        number->commit();
    clampNumber(m_settings, recentLimit);
}

} // namespace vantrel::app
