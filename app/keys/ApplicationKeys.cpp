/*
 * Gives a window without menus its keyboard shortcuts by attaching invisible actions to it. Each
 * supplied command gets an action that runs it, and closing is added whatever was supplied. The
 * actions belong to the window and go with it.
 */
#include "keys/ApplicationKeys.h"

#include "keys/Shortcuts.h"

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
    // A shortcut works only once its action is added to a widget; being its child is not enough.
    window.addAction(action);
    return action;
}

} // namespace

void installApplicationKeys(QWidget& window, const ApplicationCommands& commands)
{
    struct Keyed
    {
        const char* command;
        // Refers into the caller's struct during this call; the connection keeps its own copy.
        const std::function<void()>& run;
        QList<QKeySequence> keys;
    };
    const Keyed keyed[] = {
        { "newWindow", commands.newWindow, { commandShortcut("newWindow") } },
        { "quit", commands.quit, { commandShortcut("quit") } },
        { "settings", commands.settings, { commandShortcut("settings") } },
        // F1 as well, as the Help menu has it.
        { "help", commands.help, { commandShortcut("help"), commandShortcut("helpAlternative") } },
    };
    for (const Keyed& k : keyed) {
        if (k.run)
            QObject::connect(addKeyedAction(window, k.command, k.keys), &QAction::triggered, &window, k.run);
    }
    QAction* close = addKeyedAction(window, "close", { commandShortcut("close"), QKeySequence(Qt::Key_Escape) });
    QObject::connect(close, &QAction::triggered, &window, &QWidget::close);
}

} // namespace vantrel::app
