#pragma once

#include <QAction>
#include <QPointer>

#include <functional>

namespace vantrel::freshet {

class UpdateChecker;

// "Check for Updates…": starts a check (or joins the running one), then shows where its result
// appears. Without a checker only the result place is shown.
class CheckForUpdatesAction final : public QAction
{
    Q_OBJECT

public:
    CheckForUpdatesAction(UpdateChecker* checker, std::function<void()> showResult, QObject* parent = nullptr);

    void setChecker(UpdateChecker* checker);

private:
    QPointer<UpdateChecker> m_checker;
    std::function<void()> m_showResult;
};

} // namespace vantrel::freshet
