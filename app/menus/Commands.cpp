/*
 * Gives each main window its menu bar and keeps every bar's items in step with the key window's
 * model. The window manager calls back into installMenus() for a window, which creates the actions
 * and records them in a WindowActions entry. Signals from the key model, its tool states and the
 * recent lists lead to refresh(), which recomputes the enabled, checked and title states from
 * scratch. Triggered items look the key model up at that moment, so they act on the window that is
 * key then and do nothing when there is none. Paste is split between an event filter, the focus
 * widget and the model.
 */
#include "menus/Commands.h"

#include "Freshet/UpdateChecker.h"
#include "FreshetUI/UpdateCommands.h"
#include "core/EngineStatus.h"
#include "core/QtText.h"
#include "core/RecentHosts.h"
#include "core/RecentNames.h"
#include "core/WindowModel.h"
#include "help/HelpWindow.h"
#include "keys/ApplicationKeys.h"
#include "keys/Shortcuts.h"
#include "look/Icons.h"
#include "menus/AppInfo.h"
#include "panels/FilePanelDialogs.h"
#include "settings/SettingsWindow.h"
#include "views/FavouritesMenu.h"
#include "windows/WindowManagement.h"
#include "windows/WindowRoot.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QStringList>
#include <algorithm>
#include <array>

namespace vantrel::app {

namespace {

// The menu owns the action. An empty key leaves the action without a shortcut, so callers can pass
// on a missing one as it is.
QAction* addItem(QMenu* menu, const QString& title, const QString& name, const QKeySequence& key = {})
{
    QAction* action = menu->addAction(title);
    action->setObjectName(name);
    if (!key.isEmpty())
        action->setShortcut(key);
    return action;
}

// One command id gives both the object name and the key: "save" becomes "saveAction" with the
// shortcut listed for "save". Two items for the same command would therefore share a name, so the
// Cancel items go through addItem instead.
QAction* addCommand(QMenu* menu, const QString& title, std::string_view command)
{
    return addItem(menu, title, qtText(command) + QStringLiteral("Action"), commandShortcut(command));
}

// The text-editing items reach the widget with the keyboard focus. Their keys stay with the widgets
// themselves (text fields, lists), so the menu only shows them.
QAction* addEditingItem(QMenu* menu, const QString& title, std::string_view command, const char* slot)
{
    QAction* action = addCommand(menu, title, command);
    action->setShortcutContext(Qt::WidgetShortcut);
    // The focus widget is looked up when the item is triggered, and one without the slot is passed
    // over silently. The lookup wants the full signature, "copy()", while invokeMethod wants the
    // bare name, "copy". The lambda keeps only the pointer, so `slot` has to be a string literal
    // or live as long as the action.
    QObject::connect(action, &QAction::triggered, action, [slot] {
        if (QWidget* focus = QApplication::focusWidget()) {
            if (focus->metaObject()->indexOfSlot(QByteArray(slot) + "()") >= 0)
                QMetaObject::invokeMethod(focus, slot);
        }
    });
    return action;
}

// Whether the clipboard holds at least one local file's address.
bool clipboardHoldsFiles()
{
    const QMimeData* data = QApplication::clipboard()->mimeData();
    if (!data || !data->hasUrls())
        return false;
    const QList<QUrl> urls = data->urls();
    // One local file is enough, even among web addresses; an empty list gives false.
    return std::any_of(urls.begin(), urls.end(), [](const QUrl& url) { return url.isLocalFile(); });
}

// The focus widget takes a paste itself when it is an editable text widget.
bool pasteIntoFocusWidget()
{
    // A false result tells paste() to hand the clipboard to the model instead. That happens with
    // no focus widget, one without a paste() slot, or one whose readOnly property is true. A
    // widget that has no such property counts as editable.
    QWidget* focus = QApplication::focusWidget();
    if (!focus || focus->metaObject()->indexOfSlot("paste()") < 0)
        return false;
    const QVariant readOnly = focus->property("readOnly");
    if (readOnly.isValid() && readOnly.toBool())
        return false;
    return QMetaObject::invokeMethod(focus, "paste");
}

// The state the Server menu's Connect and Cancel work on (serverMenuTool); none in a DNS tool.
ToolState* serverMenuState(const WindowModel& model)
{
    const auto tool = serverMenuTool(model.tool());
    return tool ? &model.state(*tool) : nullptr;
}

// Whether the current tool is started by the menu command named and can start now.
bool canStart(const WindowModel& model, std::string_view command)
{
    // A tool has one start command, so of "lookUp", "checkPropagation" and "checkZone" at most one
    // can pass for the current tool.
    return startCommand(model.tool()) == command && model.currentState().canRun();
}

} // namespace

// Goes through the list of engine kinds rather than the map, so the order stays fixed and an
// engine with no version still gets its line, as "not available". An empty map gives the heading
// followed by one such line per kind.
QString aboutCredits(const std::map<protocol::EngineKind, protocol::EngineVersion>& versions)
{
    QStringList lines { QStringLiteral("Engines") };
    for (protocol::EngineKind kind : protocol::allEngineKinds) {
        const auto found = versions.find(kind);
        lines << qtText(protocol::displayName(kind)) + QStringLiteral(": ")
                + (found != versions.end() ? QString::fromStdString(found->second.shortText())
                                           : QStringLiteral("not available"));
    }
    return lines.join(QLatin1Char('\n'));
}

// --- VantrelCommands

// One window's items. They belong to that window's menus and go with it.
struct VantrelCommands::WindowActions
{
    // Turns null by itself when the window's menu bar is deleted. The other members are plain
    // pointers to objects that go with the bar, so refresh() drops entries with a null bar before
    // it touches them.
    QPointer<QMenuBar> bar;
    QAction* open = nullptr;
    QAction* save = nullptr;
    QAction* exportReport = nullptr;
    QAction* paste = nullptr;
    QAction* copyReport = nullptr;
    QAction* copyTerminalCommand = nullptr;
    // Indexed by the ToolKind's numeric value. refresh() uses every slot without a null test, so
    // each kind has to appear in one of the sections that installMenus() walks.
    std::array<QAction*, allToolKinds.size()> tools {};
    QAction* showRawOutput = nullptr;
    QAction* showTerminalCommand = nullptr;
    QAction* connect = nullptr;
    QAction* serverCancel = nullptr;
    QAction* addFavourite = nullptr;
    QMenu* favourites = nullptr;
    QAction* clearRecentHosts = nullptr;
    QAction* lookUp = nullptr;
    QAction* checkPropagation = nullptr;
    QAction* checkZone = nullptr;
    QAction* dnsCancel = nullptr;
    QAction* clearRecentNames = nullptr;
    freshet::CheckForUpdatesAction* checkForUpdates = nullptr;
};

// Either recent list may be null; its Clear item then stays disabled. The tracker, window manager
// and status are kept by reference and have to outlive their use here.
VantrelCommands::VantrelCommands(KeyWindowTracker& tracker, WindowManager& windows, EngineStatus& status,
    std::shared_ptr<RecentHosts> recentHosts, std::shared_ptr<RecentNames> recentNames, QObject* parent)
    : QObject(parent)
    , m_tracker(tracker)
    , m_windows(windows)
    , m_status(status)
    , m_recentHosts(std::move(recentHosts))
    , m_recentNames(std::move(recentNames))
{
    // The About item goes through this callable, so another presentation can take the place of the
    // message box.
    showAbout = [this](const QString& credits) { showAboutBox(credits); };
    QObject::connect(&m_tracker, &KeyWindowTracker::keyModelChanged, this, &VantrelCommands::keyModelChanged);
    if (m_recentHosts)
        QObject::connect(m_recentHosts.get(), &RecentHosts::entriesChanged, this, [this] { refresh(); });
    if (m_recentNames)
        QObject::connect(m_recentNames.get(), &RecentNames::entriesChanged, this, [this] { refresh(); });
    // The signal reports only later changes, so a model that is already key is picked up here.
    keyModelChanged(m_tracker.keyModel());
    // The window manager keeps this callback and may still call it after this object has gone; the
    // guarded pointer then makes it do nothing.
    m_windows.installMenus = [menus = QPointer<VantrelCommands>(this)](MainWindow& window) {
        if (menus)
            menus->installMenus(window);
    };
    // Installed on the application, the filter sees a key event before the widget it is meant for
    // does.
    if (qApp)
        qApp->installEventFilter(this);
}

// Qt sends a ShortcutOverride to the focus widget before it matches shortcuts, and a text field
// would accept it to keep the paste key for itself. Returning true keeps the event from the field,
// and the shortcut then triggers paste(), which sends files to the model. With plain text on the
// clipboard, or no key model, the event takes its normal way.
bool VantrelCommands::eventFilter(QObject* watched, QEvent* event)
{
    // Left unaccepted, the override lets the window's Paste item take the key.
    if (event->type() == QEvent::ShortcutOverride && keyModel()
        && static_cast<QKeyEvent*>(event)->matches(QKeySequence::Paste) && clipboardHoldsFiles()) {
        event->ignore();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

VantrelCommands::~VantrelCommands()
{
    for (const QMetaObject::Connection& c : m_modelConnections)
        QObject::disconnect(c);
    // The box is created without a parent, so nothing else deletes it. If About was never opened
    // this deletes null, which does nothing.
    delete m_about;
}

// Until a controller is set, the Settings item and the update result do nothing.
void VantrelCommands::setSettingsController(SettingsWindowController* controller)
{
    m_settings = controller;
}

void VantrelCommands::setHelpController(HelpWindowController* controller)
{
    m_help = controller;
}

// The checker may come after windows have their menus: existing items are given it here, while
// later windows take it from m_updates in installMenus().
void VantrelCommands::setUpdateChecker(freshet::UpdateChecker* checker)
{
    m_updates = checker;
    for (const auto& actions : m_windowActions) {
        if (actions->checkForUpdates)
            actions->checkForUpdates->setChecker(checker);
    }
}

WindowModel* VantrelCommands::keyModel() const
{
    return m_tracker.keyModel();
}

// Moves the subscriptions from the former key model to the new one. Without the disconnecting, a
// window that was key several times would trigger several refreshes for each change. A null model
// leaves no connections, and the closing refresh() disables what needs a window.
void VantrelCommands::keyModelChanged(WindowModel* model)
{
    for (const QMetaObject::Connection& c : m_modelConnections)
        QObject::disconnect(c);
    m_modelConnections.clear();
    if (model) {
        const auto again = [this] { refresh(); };
        m_modelConnections.push_back(QObject::connect(model, &WindowModel::toolChanged, this, again));
        m_modelConnections.push_back(QObject::connect(model, &WindowModel::showRawChanged, this, again));
        m_modelConnections.push_back(
            QObject::connect(model, &WindowModel::showsTerminalCommandChanged, this, again));
        m_modelConnections.push_back(QObject::connect(model, &QObject::destroyed, this, again));
        m_modelConnections.push_back(QObject::connect(model, &WindowModel::canAddFavouriteChanged, this, again));
        // A check starting or ending, a result arriving or an input typed into any tool can change
        // what the items allow (the Server menu works on the Server tool's state from other tools).
        for (ToolKind tool : allToolKinds) {
            ToolState* state = &model->state(tool);
            m_modelConnections.push_back(QObject::connect(state, &ToolState::statusTextChanged, this, again));
            m_modelConnections.push_back(QObject::connect(state, &ToolState::reportChanged, this, again));
            m_modelConnections.push_back(QObject::connect(state, &ToolState::runningChanged, this, again));
            m_modelConnections.push_back(QObject::connect(state, &ToolState::inputsSet, this, again));
        }
    }
    refresh();
}

void VantrelCommands::refresh()
{
    std::erase_if(m_windowActions, [](const auto& actions) { return actions->bar.isNull(); });
    for (const auto& actions : m_windowActions)
        refresh(*actions);
}

// Reads the key window's model and not the one of the window that holds the items, so all the bars
// show the same state. New Window, Close, Quit, Settings, Help and About are not touched here and
// stay usable without a key model.
void VantrelCommands::refresh(WindowActions& a)
{
    WindowModel* model = keyModel();
    const bool hasModel = model != nullptr;
    const bool hasReport = hasModel && model->hasReport();
    ToolState* server = hasModel ? serverMenuState(*model) : nullptr;

    a.open->setEnabled(hasModel);
    a.save->setText(hasModel ? model->saveTitle() : QStringLiteral("Save\u2026"));
    a.save->setEnabled(hasModel && model->canSave());
    a.exportReport->setEnabled(hasReport);
    // Enabled whatever the clipboard holds, because a disabled action would not receive its
    // shortcut. What can be pasted is decided in paste().
    a.paste->setEnabled(hasModel);
    a.copyReport->setEnabled(hasReport);
    a.copyTerminalCommand->setEnabled(hasModel);
    for (QAction* item : a.tools)
        item->setEnabled(hasModel);
    a.showRawOutput->setEnabled(hasModel);
    // setChecked() emits toggled but not triggered, and the handlers listen to triggered, so
    // showing the model's value here does not write it back or start a loop.
    a.showRawOutput->setChecked(hasModel && model->showRaw());
    a.showTerminalCommand->setEnabled(hasModel);
    a.showTerminalCommand->setChecked(hasModel && model->showsTerminalCommand());
    a.connect->setEnabled(server && server->canRun());
    a.serverCancel->setEnabled(server && server->isRunning());
    a.addFavourite->setEnabled(hasModel && model->canAddFavourite());
    a.favourites->menuAction()->setEnabled(hasModel);
    // Depends on the shared list alone, so it works without a key window.
    a.clearRecentHosts->setEnabled(m_recentHosts && !m_recentHosts->entries().empty());
    a.lookUp->setEnabled(hasModel && canStart(*model, "lookUp"));
    a.checkPropagation->setEnabled(hasModel && canStart(*model, "checkPropagation"));
    a.checkZone->setEnabled(hasModel && canStart(*model, "checkZone"));
    a.dnsCancel->setEnabled(hasModel && model->isDNSRunning());
    a.clearRecentNames->setEnabled(m_recentNames && !m_recentNames->entries().empty());
}

// Runs once per window, whose root must already exist, as its sidebar action is added to the View
// menu. An item whose state changes later has to be stored in the WindowActions entry and handled
// in refresh(); the others are connected and then left alone.
void VantrelCommands::installMenus(MainWindow& window)
{
    auto actions = std::make_unique<WindowActions>();
    WindowActions& a = *actions;
    QMenuBar* bar = window.menuBar();
    bar->setObjectName(QStringLiteral("menuBar"));
    a.bar = bar;
    const auto on = [this](QAction* action, void (VantrelCommands::*method)()) {
        QObject::connect(action, &QAction::triggered, this, method);
    };

    QMenu* file = bar->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("fileMenu"));
    QAction* newWindow = addCommand(file, QStringLiteral("New Window"), "newWindow");
    QObject::connect(newWindow, &QAction::triggered, &m_windows, [this] { m_windows.openWindow(); });
    a.open = addCommand(file, QStringLiteral("Open\u2026"), "open");
    QObject::connect(a.open, &QAction::triggered, this, [this] {
        if (WindowModel* model = keyModel())
            model->openFile();
    });
    file->addSeparator();
    a.save = addCommand(file, QStringLiteral("Save\u2026"), "save");
    on(a.save, &VantrelCommands::save);
    a.exportReport = addCommand(file, QStringLiteral("Export Report\u2026"), "exportReport");
    on(a.exportReport, &VantrelCommands::exportReport);
    file->addSeparator();
    QAction* close = addCommand(file, QStringLiteral("Close"), "close");
    // Bound to the window that holds the menu, not to the key model as the neighbouring items are.
    QObject::connect(close, &QAction::triggered, &window, &QWidget::close);
    QAction* quit = addCommand(file, QStringLiteral("Quit"), "quit");
    // On macOS, Qt uses the role to move the item into the application menu; the Settings and
    // About items carry roles for the same reason.
    quit->setMenuRole(QAction::QuitRole);
    QObject::connect(quit, &QAction::triggered, &m_windows, [this] { m_windows.quit(); });

    QMenu* edit = bar->addMenu(QStringLiteral("&Edit"));
    edit->setObjectName(QStringLiteral("editMenu"));
    addEditingItem(edit, QStringLiteral("Undo"), "undo", "undo");
    addEditingItem(edit, QStringLiteral("Redo"), "redo", "redo");
    edit->addSeparator();
    addEditingItem(edit, QStringLiteral("Cut"), "cut", "cut");
    addEditingItem(edit, QStringLiteral("Copy"), "copy", "copy");
    // Paste is the window's: an editable text field takes the key first, and what reaches the
    // window goes to the current tool.
    a.paste = addCommand(edit, QStringLiteral("Paste"), "paste");
    on(a.paste, &VantrelCommands::paste);
    addEditingItem(edit, QStringLiteral("Select All"), "selectAll", "selectAll");
    edit->addSeparator();
    a.copyReport = addCommand(edit, QStringLiteral("Copy Report"), "copyReport");
    on(a.copyReport, &VantrelCommands::copyReport);
    a.copyTerminalCommand = addCommand(edit, QStringLiteral("Copy Terminal Command"), "copyTerminalCommand");
    on(a.copyTerminalCommand, &VantrelCommands::copyTerminalCommand);
    edit->addSeparator();
    QAction* settings = addCommand(edit, QStringLiteral("Settings\u2026"), "settings");
    settings->setMenuRole(QAction::PreferencesRole);
    on(settings, &VantrelCommands::showSettings);

    QMenu* view = bar->addMenu(QStringLiteral("&View"));
    view->setObjectName(QStringLiteral("viewMenu"));
    for (ToolSection section : allToolSections) {
        for (ToolKind tool : tools(section)) {
            // The name ends in the tool's id, as in "toolAction_" plus the id. A tool without a
            // shortcut passes an empty sequence, which addItem leaves unset.
            QAction* item = addItem(view, qtText(title(tool)), QStringLiteral("toolAction_") + qtText(id(tool)),
                toolShortcut(tool).value_or(QKeySequence()));
            item->setToolTip(qtText(subtitle(tool)));
            QObject::connect(item, &QAction::triggered, this, [this, tool] {
                if (WindowModel* model = keyModel())
                    model->setTool(tool);
            });
            a.tools[std::size_t(tool)] = item;
        }
        view->addSeparator();
    }
    a.showRawOutput = addCommand(view, QStringLiteral("Show Raw Output"), "showRawOutput");
    a.showRawOutput->setCheckable(true);
    QObject::connect(a.showRawOutput, &QAction::triggered, this, [this](bool checked) {
        if (WindowModel* model = keyModel())
            model->setShowRaw(checked);
        // Qt has already flipped the check mark when this runs. Refreshing sets it back to what
        // the model says, which matters when there was no model to take the change.
        refresh();
    });
    a.showTerminalCommand = addCommand(view, QStringLiteral("Show Terminal Command"), "showTerminalCommand");
    a.showTerminalCommand->setCheckable(true);
    QObject::connect(a.showTerminalCommand, &QAction::triggered, this, [this](bool checked) {
        if (WindowModel* model = keyModel())
            model->setShowsTerminalCommand(checked);
        refresh();
    });
    view->addSeparator();
    // The action belongs to the window's root, which keeps its state; it is not recorded in the
    // entry, so refresh() leaves it alone.
    view->addAction(window.root()->toggleSidebarAction());

    QMenu* server = bar->addMenu(QStringLiteral("&Server"));
    server->setObjectName(QStringLiteral("serverMenu"));
    a.connect = addCommand(server, QStringLiteral("Connect"), "connect");
    on(a.connect, &VantrelCommands::serverConnect);
    // Both Cancel items use the key of "cancel" but need names of their own. Qt triggers neither
    // of two enabled actions that share a key in a window, so the enabling in refresh() also
    // decides whether the key works.
    a.serverCancel = addItem(
        server, QStringLiteral("Cancel"), QStringLiteral("serverCancelAction"), commandShortcut("cancel"));
    on(a.serverCancel, &VantrelCommands::serverCancel);
    server->addSeparator();
    a.addFavourite = addCommand(server, QStringLiteral("Add to Favourites\u2026"), "addFavourite");
    QObject::connect(a.addFavourite, &QAction::triggered, this, [this] {
        if (WindowModel* model = keyModel())
            model->addFavourite();
    });
    a.favourites = server->addMenu(QStringLiteral("Favourites"));
    a.favourites->setObjectName(QStringLiteral("favouritesMenu"));
    a.favourites->menuAction()->setObjectName(QStringLiteral("favouritesMenuAction"));
    // Made again each time it opens, for the key window's model and the store as they are then.
    QObject::connect(a.favourites, &QMenu::aboutToShow, this, [this, menu = a.favourites] {
        WindowModel* model = keyModel();
        fillFavouritesMenu(*menu, model, model ? model->favourites() : nullptr);
    });
    server->addSeparator();
    a.clearRecentHosts
        = addItem(server, QStringLiteral("Clear Recent Hosts"), QStringLiteral("clearRecentHostsAction"));
    on(a.clearRecentHosts, &VantrelCommands::clearRecentHosts);

    QMenu* dns = bar->addMenu(QStringLiteral("&DNS"));
    dns->setObjectName(QStringLiteral("dnsMenu"));
    // The three start items share this handler: the model starts whichever DNS tool is current,
    // and refresh() enables only the item that matches it.
    const auto startDNS = [this] {
        if (WindowModel* model = keyModel())
            model->startDNSTool();
    };
    a.lookUp = addCommand(dns, QStringLiteral("Look Up"), "lookUp");
    QObject::connect(a.lookUp, &QAction::triggered, this, startDNS);
    a.checkPropagation = addCommand(dns, QStringLiteral("Check Propagation"), "checkPropagation");
    QObject::connect(a.checkPropagation, &QAction::triggered, this, startDNS);
    a.checkZone = addCommand(dns, QStringLiteral("Check Zone"), "checkZone");
    QObject::connect(a.checkZone, &QAction::triggered, this, startDNS);
    a.dnsCancel = addItem(
        dns, QStringLiteral("Cancel"), QStringLiteral("dnsCancelAction"), commandShortcut("cancel"));
    on(a.dnsCancel, &VantrelCommands::dnsCancel);
    dns->addSeparator();
    a.clearRecentNames
        = addItem(dns, QStringLiteral("Clear Recent Names"), QStringLiteral("clearRecentNamesAction"));
    on(a.clearRecentNames, &VantrelCommands::clearRecentNames);

    QMenu* help = bar->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("helpMenu"));
    QAction* helpItem = addCommand(help, QStringLiteral("Vantrel Help"), "help");
    // Replaces the single key that addCommand set, which is why "help" is listed again beside the
    // alternative.
    helpItem->setShortcuts({ commandShortcut("help"), commandShortcut("helpAlternative") });
    on(helpItem, &VantrelCommands::showHelp);
    help->addSeparator();
    QAction* about = addItem(help, QStringLiteral("About Vantrel"), QStringLiteral("aboutAction"));
    about->setMenuRole(QAction::AboutRole);
    QObject::connect(about, &QAction::triggered, this, [this] {
        // The credits are put together at each click, so they show the engine versions known by
        // then.
        if (showAbout)
            showAbout(aboutCredits());
    });
    // Right after About: starts a check (or joins the running one) and shows Settings, where the
    // check's progress and outcome appear.
    a.checkForUpdates = new freshet::CheckForUpdatesAction(m_updates, [this] { showUpdateResult(); }, help);
    help->addAction(a.checkForUpdates);

    // Refreshing on opening also catches changes that none of the connected signals report.
    for (QMenu* menu : { file, edit, view, server, dns, help })
        QObject::connect(menu, &QMenu::aboutToShow, this, [this] { refresh(); });

    m_windowActions.push_back(std::move(actions));
    // `actions` is null after the move, so the entry is reached through the list. This gives the
    // new items their first state before any signal arrives.
    refresh(*m_windowActions.back());
}

QString VantrelCommands::aboutCredits() const
{
    // The qualified name is needed: a plain aboutCredits would find this member and not the
    // function that takes the versions.
    return vantrel::app::aboutCredits(m_status.versions());
}

// The box is made on first use and kept; closing only hides it. Its text is built again each time,
// so versions and colours are current. It is shown without blocking, so the windows stay usable
// beside it.
void VantrelCommands::showAboutBox(const QString& credits)
{
    if (!m_about) {
        m_about = new QMessageBox(
            QMessageBox::NoIcon, QStringLiteral("About Vantrel"), QString(), QMessageBox::Ok);
        m_about->setObjectName(QStringLiteral("aboutBox"));
        m_about->setTextFormat(Qt::RichText);
        m_about->setIconPixmap(applicationIcon().pixmap(64, 64));
        m_about->setWindowModality(Qt::NonModal);
        // The box has no menu bar to supply these keys. The handlers go by position: new window,
        // quit, settings, help.
        installApplicationKeys(*m_about,
            { [this] { m_windows.openWindow(); }, [this] { m_windows.quit(); }, [this] { showSettings(); },
                [this] { showHelp(); } });
    }
    QString body = QStringLiteral("<h3>Vantrel</h3>");
    body += QStringLiteral("<p>Version %1</p>").arg(currentAppInfo().displayVersion().toHtmlEscaped());
    const QString secondary = m_about->palette().color(QPalette::PlaceholderText).name();
    // Escaping comes before the line breaks are turned into tags; the other way round, the tags
    // would appear as text. "Engines\nX: 1" becomes "Engines<br>X: 1". Passing both values to one
    // arg() call fills them in a single pass, so a "%1" inside the credits stays as it is.
    body += QStringLiteral("<p style=\"color: %1\"><small>%2</small></p>")
                .arg(secondary, credits.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>")));
    m_about->setText(body);
    m_about->show();
    // A box already open behind other windows is brought forward instead of a second one
    // appearing.
    m_about->raise();
    m_about->activateWindow();
}

void VantrelCommands::showSettings()
{
    if (m_settings)
        m_settings->show();
}

void VantrelCommands::showUpdateResult()
{
    if (!m_settings)
        return;
    m_settings->show();
    m_settings->select(SettingsTab::general);
}

void VantrelCommands::showHelp()
{
    if (m_help)
        m_help->show();
}

void VantrelCommands::save()
{
    if (WindowModel* model = keyModel())
        model->save();
}

// The report is fetched when the item is triggered and handed over whole. It can be absent even
// though the item was enabled at the last refresh, hence the test.
void VantrelCommands::exportReport()
{
    WindowModel* model = keyModel();
    if (!model)
        return;
    // The report as it is now, even while a check keeps updating it.
    std::optional<reports::ReportDocument> report = model->currentReport();
    if (report)
        model->exportReport(std::move(*report));
}

void VantrelCommands::copyReport()
{
    WindowModel* model = keyModel();
    if (!model)
        return;
    // The namespace is needed, since a plain copyReport would find this method itself.
    if (const auto report = model->currentReport())
        app::copyReport(*report);
}

void VantrelCommands::copyTerminalCommand()
{
    WindowModel* model = keyModel();
    if (!model)
        return;
    QClipboard* clipboard = QApplication::clipboard();
    clipboard->clear();
    clipboard->setText(model->terminalCommand().text());
}

// Files go straight to the model, even with the cursor in a text field, because the first test
// skips the focus widget. Anything else is offered to the focus widget first, and reaches the
// model only if that declines: text with an editable field in focus goes into the field, while
// text with a read-only view in focus goes to the model.
void VantrelCommands::paste()
{
    WindowModel* model = keyModel();
    if (!model || (!clipboardHoldsFiles() && pasteIntoFocusWidget()))
        return;
    model->paste(QGuiApplication::clipboard()->mimeData());
}

void VantrelCommands::serverConnect()
{
    WindowModel* model = keyModel();
    if (!model)
        return;
    // Asked again here because the state may have changed since the item was last enabled.
    if (ToolState* state = serverMenuState(*model); state && state->canRun())
        state->run();
}

void VantrelCommands::serverCancel()
{
    WindowModel* model = keyModel();
    if (!model)
        return;
    if (ToolState* state = serverMenuState(*model))
        state->cancel();
}

void VantrelCommands::dnsCancel()
{
    // Propagation's cancel also switches its auto-refresh off.
    WindowModel* model = keyModel();
    // The DNS test keeps this item from cancelling a check of a tool outside the DNS group, as
    // currentState() is whatever tool is showing.
    if (model && model->isDNSTool())
        model->currentState().cancel();
}

void VantrelCommands::clearRecentHosts()
{
    // clear() empties the list first, so the recent menus follow at once, then removes both keys.
    if (m_recentHosts)
        m_recentHosts->clear();
}

// The constructor ties the list's entriesChanged to refresh(), which disables this item in every
// window once the list is empty.
void VantrelCommands::clearRecentNames()
{
    if (m_recentNames)
        m_recentNames->clear();
}

} // namespace vantrel::app
