#include "FreshetUI/UpdateCommands.h"

#include "Freshet/UpdateChecker.h"

namespace vantrel::freshet {

CheckForUpdatesAction::CheckForUpdatesAction(UpdateChecker* checker, std::function<void()> showResult, QObject* parent)
    : QAction(updateText("Check for Updates\u2026"), parent)
    , m_checker(checker)
    , m_showResult(std::move(showResult))
{
    setObjectName(QStringLiteral("checkForUpdatesAction"));
    connect(this, &QAction::triggered, this, [this] {
        if (m_checker)
            m_checker->check();
        if (m_showResult)
            m_showResult();
    });
}

void CheckForUpdatesAction::setChecker(UpdateChecker* checker)
{
    m_checker = checker;
}

} // namespace vantrel::freshet
