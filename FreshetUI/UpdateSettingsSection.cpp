#include "FreshetUI/UpdateSettingsSection.h"

#include "Freshet/UpdateChecker.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantrel::freshet {

QString lastCheckText(const std::optional<QDateTime>& lastCheck, const QDateTime& now)
{
    if (!lastCheck)
        return updateText("Never");
    const QLocale locale;
    const QDateTime local = lastCheck->toLocalTime();
    const QDate today = now.toLocalTime().date();
    const QString time = locale.toString(local.time(), QLocale::ShortFormat);
    if (local.date() == today)
        return updateText("Today at %1").arg(time);
    if (local.date() == today.addDays(-1))
        return updateText("Yesterday at %1").arg(time);
    return updateText("%1 at %2").arg(locale.toString(local.date(), QStringLiteral("d MMM yyyy")), time);
}

UpdateSettingsSection::UpdateSettingsSection(UpdateChecker& checker, UrlOpener open, QWidget* parent)
    : QWidget(parent)
    , m_checker(&checker)
{
    setObjectName(QStringLiteral("updateSettings"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    m_automatic = new QCheckBox(updateText("Check for updates automatically"), this);
    m_automatic->setObjectName(QStringLiteral("automaticUpdateChecks"));
    connect(m_automatic, &QCheckBox::clicked, this, [this](bool on) {
        if (m_checker)
            m_checker->setAutomaticCheckEnabled(on);
    });
    column->addWidget(m_automatic);

    auto* last = new QHBoxLayout();
    auto* lastLabel = new QLabel(updateText("Last checked"), this);
    lastLabel->setTextFormat(Qt::PlainText);
    last->addWidget(lastLabel);
    last->addStretch(1);
    m_lastChecked = new QLabel(this);
    m_lastChecked->setObjectName(QStringLiteral("lastChecked"));
    m_lastChecked->setTextFormat(Qt::PlainText);
    m_lastChecked->setForegroundRole(QPalette::PlaceholderText);
    last->addWidget(m_lastChecked);
    column->addLayout(last);

    auto* result = new QHBoxLayout();
    result->setSpacing(12);
    result->addWidget(new UpdateResultRow(checker, std::move(open), this), 1, Qt::AlignTop);
    m_checkNow = new QPushButton(updateText("Check Now"), this);
    m_checkNow->setObjectName(QStringLiteral("checkNowButton"));
    connect(m_checkNow, &QPushButton::clicked, this, [this] {
        if (m_checker)
            m_checker->check();
    });
    result->addWidget(m_checkNow, 0, Qt::AlignTop);
    column->addLayout(result);

    connect(&checker, &UpdateChecker::automaticCheckEnabledChanged, this, &UpdateSettingsSection::refresh);
    connect(&checker, &UpdateChecker::lastCheckChanged, this, &UpdateSettingsSection::refresh);
    connect(&checker, &UpdateChecker::stateChanged, this, &UpdateSettingsSection::refresh);
    connect(&checker, &UpdateChecker::configurationChanged, this, [this] {
        refresh();
        emit footerChanged(footerText());
    });
    refresh();
}

QString UpdateSettingsSection::headerText()
{
    return updateText("Updates");
}

QString UpdateSettingsSection::footerText() const
{
    const auto* configuration = m_checker && m_checker->configuration() ? &*m_checker->configuration() : nullptr;
    const QString host = configuration ? configuration->feedURL.host() : QString();
    return updateText("When on, the app asks %1 once a day whether a newer version exists. The request carries no "
                      "identifier and nothing about you or your computer.")
        .arg(host.isEmpty() ? QStringLiteral("\u2014") : host);
}

void UpdateSettingsSection::refresh()
{
    if (!m_checker)
        return;
    m_automatic->setChecked(m_checker->isAutomaticCheckEnabled());
    m_lastChecked->setText(lastCheckText(m_checker->lastCheck()));
    m_checkNow->setEnabled(m_checker->state().kind != UpdateChecker::State::Kind::checking);
}

} // namespace vantrel::freshet
