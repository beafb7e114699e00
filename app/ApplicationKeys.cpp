#include "ApplicationKeys.h"

#include "Commands.h"

#include <QAction>
#include <QWidget>

namespace vantrel::app {

namespace {

QAction* addKeyedAction(QWidget& window, const char* command, QList<QKeySequence> keys)
{
    auto* action = new QAction(&window);
    action->setObjectName(QString::fromLatin1(command) + QStringLiteral("Action"));
    action->setShortcuts(keys);
    action->setShortcutContext(Qt::WindowShortcut);
    window.addAction(action);
    return action;
}

} // namespace

void installApplicationKeys(QWidget& window, const ApplicationCommands& commands)
{
    const std::pair<const char*, const std::function<void()>*> keyed[] = {
        { "newWindow", &commands.newWindow },
        { "quit", &commands.quit },
        { "settings", &commands.settings },
        { "help", &commands.help },
    };
    for (const auto& [command, run] : keyed) {
        if (!*run)
            continue;
        QList<QKeySequence> keys { commandShortcut(command) };
        if (command == std::string_view("help"))
            keys << commandShortcut("helpAlternative");
        QAction* action = addKeyedAction(window, command, keys);
        QObject::connect(action, &QAction::triggered, &window, *run);
    }
    QAction* close = addKeyedAction(window, "close", { commandShortcut("close"), QKeySequence(Qt::Key_Escape) });
    QObject::connect(close, &QAction::triggered, &window, &QWidget::close);
}

} // namespace vantrel::app
