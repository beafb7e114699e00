#include "Commands.h"

#include "WindowManagement.h"
#include "WindowRoot.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace vantrel::app {

namespace {

QString text(std::string_view s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

QAction* addItem(QMenu* menu, const QString& title, const QString& name, const QKeySequence& key = {})
{
    QAction* action = menu->addAction(title);
    action->setObjectName(name);
    if (!key.isEmpty())
        action->setShortcut(key);
    return action;
}

} // namespace

std::optional<QKeySequence> toolShortcut(ToolKind tool)
{
    const auto key = shortcut(tool);
    if (!key || key->size() != 1 || (*key)[0] < '0' || (*key)[0] > '9')
        return std::nullopt;
    return QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_0 + ((*key)[0] - '0')));
}

void installMenus(MainWindow& window, WindowManager& manager)
{
    QMenuBar* bar = window.menuBar();
    bar->setObjectName(QStringLiteral("menuBar"));
    WindowModel& model = window.model();

    QMenu* file = bar->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("fileMenu"));
    QAction* newWindow
        = addItem(file, QStringLiteral("New Window"), QStringLiteral("newWindowAction"), QKeySequence::New);
    QObject::connect(newWindow, &QAction::triggered, &manager, [&manager] { manager.openWindow(); });
    file->addSeparator();
    QAction* close
        = addItem(file, QStringLiteral("Close"), QStringLiteral("closeAction"), QKeySequence::Close);
    QObject::connect(close, &QAction::triggered, &window, &QWidget::close);
    QAction* quit = addItem(file, QStringLiteral("Quit"), QStringLiteral("quitAction"), QKeySequence::Quit);
    quit->setMenuRole(QAction::QuitRole);
    QObject::connect(quit, &QAction::triggered, &manager, [&manager] { manager.quit(); });

    QMenu* view = bar->addMenu(QStringLiteral("&View"));
    view->setObjectName(QStringLiteral("viewMenu"));
    for (ToolSection section : allToolSections) {
        for (ToolKind tool : tools(section)) {
            QAction* item = addItem(view, text(title(tool)), QStringLiteral("toolAction_") + text(id(tool)),
                toolShortcut(tool).value_or(QKeySequence()));
            item->setToolTip(text(subtitle(tool)));
            QObject::connect(item, &QAction::triggered, &model, [&model, tool] { model.setTool(tool); });
        }
        view->addSeparator();
    }
    view->addAction(window.root()->toggleSidebarAction());
}

} // namespace vantrel::app
