/*
 * Shows the bundled HTML help in one reusable window, with a sidebar that stays in step with the
 * page on view. A sidebar click goes through the store's selection to the viewer; a followed link
 * or a step in the history goes to the viewer first, and the selection catches up in
 * navigationFinished(). Both routes end with the store's signals, which the sidebar and the
 * toolbar buttons listen to. The viewer starts without a parent and passes to the view's widgets
 * once a window is built, so the store watches it through a QPointer. The controller builds store
 * and window on demand and takes the window down first.
 */
#include "help/HelpWindow.h"

#include "core/ToolKind.h"
#include "keys/Shortcuts.h"
#include "look/Icons.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QRegularExpression>
#include <QScreen>
#include <QSplitter>
#include <QStackedWidget>
#include <QTextDocument>
#include <QToolBar>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

namespace vantrel::app {

namespace {

// Header rows are given no value under this role, so an empty string read from it means the row is
// not a page.
constexpr int slugRole = Qt::UserRole;
constexpr QSize minimumWindowSize(720, 460);
constexpr QSize firstContentSize(1000, 720);
constexpr int sidebarMinimumWidth = 180;
constexpr int sidebarIdealWidth = 210;
constexpr int sidebarMaximumWidth = 280;
// Where the settings keep the window's frame.
constexpr const char* frameKey = "HelpWindow";

const QString pageStyle = QStringLiteral(
    "body { margin: 12px; } h1 { font-size: x-large; } h2 { font-size: large; margin-top: 16px; }"
    "kbd { font-family: monospace; font-weight: 600; } code, pre { font-family: monospace; }");

// Shared by loadResource() and followLink(), so a link that stays in the window is also one whose
// placeholders are filled in.
bool isLocal(const QUrl& url)
{
    return url.isLocalFile() || url.scheme() == QLatin1String("qrc");
}

// The file behind a local URL, as QFile opens it.
QString filePath(const QUrl& url)
{
    // QFile wants the colon form of a resource path: qrc:/help/index.html becomes
    // :/help/index.html.
    if (url.scheme() == QLatin1String("qrc"))
        return QLatin1Char(':') + url.path();
    return url.toLocalFile();
}

// "{{key:open}}" becomes the Open… key as this platform writes it.
QString withShortcuts(QString html)
{
    // Names are made of letters and dots, so {{key:tool.chain}} matches, while a name with a digit
    // or a hyphen stays in the page as written.
    static const QRegularExpression placeholder(QStringLiteral("\\{\\{key:([A-Za-z.]+)\\}\\}"));
    QString out;
    qsizetype last = 0;
    auto it = placeholder.globalMatch(html);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        // Copies the text between the previous match and this one; `last` is an offset into
        // `html`, which stays unchanged while `out` grows.
        out += QStringView(html).mid(last, match.capturedStart() - last);
        const QKeySequence key = commandShortcut(match.captured(1).toStdString());
        // A name without a key keeps its placeholder, which makes a misspelt command visible on
        // the page. The key text is escaped because it can hold characters such as < or &.
        out += key.isEmpty() ? match.captured(0)
                             : QStringLiteral("<kbd>%1</kbd>")
                                   .arg(key.toString(QKeySequence::NativeText).toHtmlEscaped());
        last = match.capturedEnd();
    }
    out += QStringView(html).mid(last);
    return out;
}

// Stands in for the page's HTML, so a dead link shows a message instead of a blank view. For
// qrc:/help/formats.html it names just formats.html, escaped for HTML.
QString missingPageHTML(const QUrl& url)
{
    return QStringLiteral("<p>The help page \u201C%1\u201D is missing from this copy of Vantrel.</p>")
        .arg(QFileInfo(url.path()).fileName().toHtmlEscaped());
}

} // namespace

QString missingHelpText()
{
    return QStringLiteral("The Help pages are missing from this copy of Vantrel.");
}

// --- Page table

const std::vector<HelpSection>& HelpSection::all()
{
    // Built on the first call and kept for the rest of the run, so callers may hold on to the
    // reference.
    static const std::vector<HelpSection> sections = [] {
        std::vector<HelpSection> out = {
            { std::nullopt, { { "index", "Welcome" }, { "getting-started", "Getting Started" } } },
        };
        // A tool's page and its title come from its row in the tool table, grouped as the sidebar.
        for (ToolSection section : allToolSections) {
            HelpSection tools { QString::fromUtf8(header(section)), {} };
            for (ToolKind tool : app::tools(section)) {
                tools.pages.push_back(
                    { QString::fromUtf8(app::helpPage(tool)), QString::fromUtf8(app::title(tool)) });
            }
            out.push_back(std::move(tools));
        }
        out.push_back({ QStringLiteral("Everywhere"),
            { { "files-and-pasting", "Files, Drops & Pasting" },
                { "reports-and-commands", "Reports & Terminal Commands" },
                { "windows-and-settings", "Windows & Settings" } } });
        out.push_back({ QStringLiteral("Reference"),
            { { "shortcuts", "Keyboard Shortcuts" }, { "formats", "File Formats" },
                // The slug stays; on Linux the page says what this program needs of the system.
                { "macos-requirements", "What Linux Requires" }, { "acknowledgements", "Acknowledgements" } } });
        return out;
    }();
    return sections;
}

// Flattened from all() so that navigationFinished() can tell a page with a sidebar row from one
// without.
const std::set<QString>& HelpSection::knownSlugs()
{
    static const std::set<QString> slugs = [] {
        std::set<QString> out;
        for (const HelpSection& section : all()) {
            for (const HelpPage& page : section.pages)
                out.insert(page.slug);
        }
        return out;
    }();
    return slugs;
}

// --- HelpBrowser

QVariant HelpBrowser::loadResource(int type, const QUrl& name)
{
    // Images, style sheets and anything not local take the base class's route; only local HTML has
    // placeholders to fill.
    if (type != QTextDocument::HtmlResource || !isLocal(name))
        return QTextBrowser::loadResource(type, name);
    QFile file(filePath(name));
    if (!file.open(QIODevice::ReadOnly))
        return missingPageHTML(name);
    return withShortcuts(QString::fromUtf8(file.readAll()));
}

// --- HelpPageStore

HelpPageStore::HelpPageStore(HelpOptions options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_selection(QStringLiteral("index"))
{
    // Filled in here so that followLink() can call it without testing for an empty function.
    if (!m_options.openExternal)
        m_options.openExternal = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    const QString folder = m_options.folder;
    // index.html decides whether the help exists. Without it the root stays empty, load() does
    // nothing and HelpView shows the missing-pages text.
    if (QFileInfo::exists(folder + QStringLiteral("/index.html"))) {
        // The closing slash matters: resolving formats.html against qrc:/help/ gives
        // qrc:/help/formats.html, but against qrc:/help it would replace the last segment and give
        // qrc:/formats.html.
        m_helpRoot = folder.startsWith(QLatin1Char(':'))
            ? QUrl(QStringLiteral("qrc") + folder + QLatin1Char('/'))
            : QUrl::fromLocalFile(QDir(folder).absolutePath() + QLatin1Char('/'));
    }

    m_webView = new HelpBrowser;
    m_webView->setObjectName(QStringLiteral("helpPage"));
    // With its own link handling off, the viewer just reports a click, and followLink() decides
    // where it leads.
    m_webView->setOpenLinks(false);
    m_webView->setFrameShape(QFrame::NoFrame);
    // A default style sheet applies to HTML set after it, so this has to come before the first
    // load.
    m_webView->document()->setDefaultStyleSheet(pageStyle);
    connect(m_webView.data(), &QTextBrowser::anchorClicked, this, &HelpPageStore::followLink);
    // One navigation can raise both signals. The slot compares with the kept state before it
    // emits, so running twice does not announce the same change twice.
    connect(m_webView.data(), &QTextBrowser::sourceChanged, this, &HelpPageStore::navigationFinished);
    connect(m_webView.data(), &QTextBrowser::historyChanged, this, &HelpPageStore::navigationFinished);

    load(QStringLiteral("index"));
}

// The viewer is already gone if a window that had taken it over was destroyed, and the QPointer is
// then null. Otherwise it is disconnected before deletion, so that no late signal reaches a store
// being torn down.
HelpPageStore::~HelpPageStore()
{
    if (m_webView) {
        m_webView->disconnect(this);
        delete m_webView;
    }
}

void HelpPageStore::setSelection(const std::optional<QString>& slug)
{
    if (slug == m_selection)
        return;
    // Stored before load(), so navigationFinished() finds the selection already equal to the new
    // page and does not signal again. An empty selection leaves the current page on view.
    m_selection = slug;
    emit selectionChanged();
    if (slug)
        load(*slug);
}

// Moves the viewer alone; the selection and the history flags follow from the signals it raises.
void HelpPageStore::goBack()
{
    if (m_webView)
        m_webView->backward();
}

void HelpPageStore::goForward()
{
    if (m_webView)
        m_webView->forward();
}

void HelpPageStore::load(const QString& slug)
{
    if (currentSlug() == slug || !m_helpRoot || !m_webView)
        return;
    m_webView->setSource(m_helpRoot->resolved(QUrl(slug + QStringLiteral(".html"))));
}

std::optional<QString> HelpPageStore::currentSlug() const
{
    if (!m_webView)
        return std::nullopt;
    const QUrl source = m_webView->source();
    if (source.isEmpty())
        return std::nullopt;
    // The path carries no fragment and only the last suffix is dropped, so
    // qrc:/help/shortcuts.html#menus gives "shortcuts".
    return QFileInfo(source.path()).completeBaseName();
}

void HelpPageStore::followLink(const QUrl& url)
{
    if (url.isEmpty() || !m_webView)
        return;
    // A relative link takes on the current page's scheme and folder, so on a help page it counts
    // as local.
    const QUrl target = m_webView->source().resolved(url);
    if (isLocal(target)) {
        // Goes to the viewer directly, not through setSelection(), because a slug would lose the
        // link's fragment and cannot name a file outside the table.
        m_webView->setSource(target);
        return;
    }
    // Web addresses and every other scheme leave the help window, which keeps its page.
    m_options.openExternal(url);
}

void HelpPageStore::navigationFinished()
{
    if (!m_webView)
        return;
    const bool back = m_webView->isBackwardAvailable();
    const bool forward = m_webView->isForwardAvailable();
    if (back != m_canGoBack || forward != m_canGoForward) {
        m_canGoBack = back;
        m_canGoForward = forward;
        emit historyChanged();
    }
    const auto slug = currentSlug();
    // A page missing from the table leaves the selection as it was. The comparison also ends the
    // round trip that began in setSelection().
    if (slug && HelpSection::knownSlugs().contains(*slug) && slug != m_selection) {
        m_selection = slug;
        emit selectionChanged();
    }
}

// --- HelpView

HelpView::HelpView(HelpPageStore& store, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
{
    setObjectName(QStringLiteral("helpView"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setChildrenCollapsible(false);
    layout->addWidget(splitter);

    m_sidebar = new QTreeWidget(splitter);
    m_sidebar->setObjectName(QStringLiteral("helpSidebar"));
    m_sidebar->setHeaderHidden(true);
    m_sidebar->setRootIsDecorated(false);
    m_sidebar->setIndentation(0);
    m_sidebar->setMinimumWidth(sidebarMinimumWidth);
    m_sidebar->setMaximumWidth(sidebarMaximumWidth);
    QFont headerFont = m_sidebar->font();
    headerFont.setWeight(QFont::DemiBold);
    headerFont.setPointSizeF(headerFont.pointSizeF() * 0.9);
    for (const HelpSection& section : HelpSection::all()) {
        QTreeWidgetItem* parentItem = nullptr;
        if (section.title) {
            parentItem = new QTreeWidgetItem(m_sidebar, QStringList { *section.title });
            // Enabled but not selectable, so a click on a header cannot become a page selection.
            parentItem->setFlags(Qt::ItemIsEnabled);
            parentItem->setFont(0, headerFont);
            parentItem->setForeground(0, palette().color(QPalette::PlaceholderText));
            parentItem->setData(0, Qt::AccessibleDescriptionRole, section.identity());
            parentItem->setSizeHint(0, QSize(0, 24));
        }
        for (const HelpPage& page : section.pages) {
            auto* row = parentItem ? new QTreeWidgetItem(parentItem, QStringList { page.title })
                                   : new QTreeWidgetItem(m_sidebar, QStringList { page.title });
            row->setData(0, slugRole, page.slug);
            row->setSizeHint(0, QSize(0, 21));
        }
    }
    // Expanding has to wait until the rows exist; after that the user is kept from collapsing a
    // section.
    m_sidebar->expandAll();
    m_sidebar->setItemsExpandable(false);

    m_detail = new QStackedWidget(splitter);
    m_detail->setObjectName(QStringLiteral("helpDetail"));
    if (store.helpRoot()) {
        // Reparents the viewer into this view, so destroying the window deletes it too.
        m_detail->addWidget(store.webView());
    } else {
        auto* missing = new QLabel(missingHelpText(), m_detail);
        missing->setObjectName(QStringLiteral("helpMissing"));
        missing->setAlignment(Qt::AlignCenter);
        missing->setWordWrap(true);
        QPalette p = missing->palette();
        p.setColor(QPalette::WindowText, p.color(QPalette::PlaceholderText));
        missing->setPalette(p);
        m_detail->addWidget(missing);
    }
    // Fixes the order the next calls rely on: index 0 is the sidebar, which keeps its width, and
    // index 1 the page, which takes the extra. The starting widths are 210 and 1000 - 210 = 790.
    splitter->addWidget(m_sidebar);
    splitter->addWidget(m_detail);
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({ sidebarIdealWidth, firstContentSize.width() - sidebarIdealWidth });

    connect(&m_store, &HelpPageStore::selectionChanged, this, &HelpView::selectInSidebar);
    connect(m_sidebar, &QTreeWidget::itemSelectionChanged, this, &HelpView::sidebarSelectionChanged);
    // The store chose its page before this view was connected, so the first highlight has to be
    // fetched by hand.
    selectInSidebar();
}

void HelpView::selectInSidebar()
{
    // Changing the current row raises itemSelectionChanged at once; the flag keeps
    // sidebarSelectionChanged() from sending that back to the store as a user's choice.
    m_syncing = true;
    const auto slug = m_store.selection();
    QTreeWidgetItem* found = nullptr;
    for (QTreeWidgetItemIterator it(m_sidebar); *it; ++it) {
        if (slug && (*it)->data(0, slugRole).toString() == *slug) {
            found = *it;
            break;
        }
    }
    if (found)
        m_sidebar->setCurrentItem(found, 0, QItemSelectionModel::ClearAndSelect);
    else
        m_sidebar->clearSelection();
    m_syncing = false;
}

void HelpView::sidebarSelectionChanged()
{
    if (m_syncing)
        return;
    const auto selected = m_sidebar->selectedItems();
    if (selected.isEmpty())
        return;
    const QString slug = selected.first()->data(0, slugRole).toString();
    if (!slug.isEmpty())
        m_store.setSelection(slug);
}

// --- HelpWindow

HelpWindow::HelpWindow(HelpPageStore& store, AppSettings settings, QWidget* parent)
    : QMainWindow(parent)
    , m_settings(std::move(settings))
{
    setObjectName(QStringLiteral("helpWindow"));
    setWindowTitle(QStringLiteral("Vantrel Help"));
    // The controller holds the window in a unique_ptr, so Qt must not delete it on close.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setMinimumSize(minimumWindowSize);

    auto* bar = new QToolBar(QStringLiteral("Navigation"), this);
    bar->setObjectName(QStringLiteral("helpToolBar"));
    bar->setMovable(false);
    bar->setFloatable(false);
    QAction* back = bar->addAction(QStringLiteral("Back"));
    back->setObjectName(QStringLiteral("helpBackAction"));
    back->setShortcut(QKeySequence::Back);
    QAction* forward = bar->addAction(QStringLiteral("Forward"));
    forward->setObjectName(QStringLiteral("helpForwardAction"));
    forward->setShortcut(QKeySequence::Forward);
    // updateNavigationIcons() dereferences both members, so they are set before its first call.
    m_back = back;
    m_forward = forward;
    updateNavigationIcons();
    addToolBar(Qt::TopToolBarArea, bar);
    connect(back, &QAction::triggered, &store, &HelpPageStore::goBack);
    connect(forward, &QAction::triggered, &store, &HelpPageStore::goForward);
    const auto history = [&store, back, forward] {
        back->setEnabled(store.canGoBack());
        forward->setEnabled(store.canGoForward());
    };
    connect(&store, &HelpPageStore::historyChanged, this, history);
    // The signal reports changes alone, so the buttons' starting state is read once here.
    history();

    m_view = new HelpView(store, this);
    setCentralWidget(m_view);

    const QByteArray saved = m_settings.dataValue(frameKey).value_or(QByteArray());
    // Covers both a first run and saved data Qt cannot restore. On a free area of 1920 by 1080 at
    // the origin, the centre (959, 539) less (500, 360) puts the window at (459, 179).
    if (saved.isEmpty() || !restoreGeometry(saved)) {
        resize(firstContentSize);
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            move(area.center() - QPoint(width() / 2, height() / 2));
        }
    }
}

// Closing hides the window, so the frame is saved here at each close.
void HelpWindow::hideEvent(QHideEvent* event)
{
    QMainWindow::hideEvent(event);
    saveFrame();
}

void HelpWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // The symbols are drawn in the text colour, so they follow a change of appearance.
    if (event->type() == QEvent::PaletteChange)
        updateNavigationIcons();
}

void HelpWindow::updateNavigationIcons()
{
    const QColor color = palette().color(QPalette::WindowText);
    m_back->setIcon(symbolIcon("chevron.backward", color));
    m_forward->setIcon(symbolIcon("chevron.forward", color));
}

void HelpWindow::saveFrame()
{
    m_settings.setValue(frameKey, saveGeometry());
}

// --- HelpWindowController

HelpWindowController::HelpWindowController(AppSettings settings, HelpOptions options, QObject* parent)
    : QObject(parent)
    , m_settings(std::move(settings))
    , m_options(std::move(options))
{
}

HelpWindowController::~HelpWindowController()
{
    // A window still open has not saved its frame through a close, and its hideEvent() override no
    // longer runs once the base destructors hide it.
    if (m_window && m_window->isVisible())
        m_window->saveFrame();
    // The view keeps a reference to the store, so the window goes first. The members' declaration
    // order alone would destroy the store before it.
    m_window.reset();
    m_store.reset();
}

void HelpWindowController::setApplicationCommands(ApplicationCommands commands)
{
    m_commands = std::move(commands);
}

HelpPageStore& HelpWindowController::store()
{
    if (!m_store)
        m_store = std::make_unique<HelpPageStore>(m_options);
    return *m_store;
}

void HelpWindowController::show(const std::optional<QString>& page)
{
    if (!m_window) {
        // The commands are handed over here once; setting others later does not change a window
        // that already exists.
        m_window = std::make_unique<HelpWindow>(store(), m_settings);
        installApplicationKeys(*m_window, m_commands);
    }
    // Done after the window is built, so its sidebar follows through selectionChanged.
    if (page)
        store().setSelection(*page);
    m_window->show();
    // Showing a window that is already open does not bring it forward, hence the two further
    // calls.
    m_window->raise();
    m_window->activateWindow();
}

} // namespace vantrel::app
