#pragma once

#include "FreshetUI/UpdateResultRow.h"

#include <QDateTime>
#include <QPointer>
#include <QWidget>

#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;

namespace vantrel::freshet {

class UpdateChecker;

// The rows of the "Updates" settings section: the automatic-check toggle, "Last checked", and the
// result of the last or running check beside "Check Now". The settings form gives the section its
// header and footer (headerText, footerText).
class UpdateSettingsSection final : public QWidget
{
    Q_OBJECT

public:
    explicit UpdateSettingsSection(UpdateChecker& checker, UrlOpener open = desktopUrlOpener(), QWidget* parent = nullptr);

    static QString headerText();
    // Names the host the checker asks, or "—" while it has none.
    QString footerText() const;

signals:
    void footerChanged(const QString& text);

private:
    void refresh();

    QPointer<UpdateChecker> m_checker;
    QCheckBox* m_automatic = nullptr;
    QLabel* m_lastChecked = nullptr;
    QPushButton* m_checkNow = nullptr;
};

// "Never", or the date and time in the user's locale, "Today" and "Yesterday" for those days.
QString lastCheckText(const std::optional<QDateTime>& lastCheck, const QDateTime& now = QDateTime::currentDateTime());

} // namespace vantrel::freshet
