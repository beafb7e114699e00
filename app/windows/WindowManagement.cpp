#include "windows/WindowManagement.h"

#include "core/AppSettings.h"
#include "core/EngineStatus.h"
#include "windows/WindowRoot.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QListWidget>
#include <QScreen>
#include <algorithm>
#include <cmath>

namespace vantrel::app {

namespace {

constexpr int cascadeStep = 24;
constexpr int cascadeInset = 40;
constexpr QSize standardSize(1040, 700);
constexpr double rememberedMinimum = 200;
constexpr int resizeSettleMilliseconds = 400;

// Beyond this a coordinate or side length is no screen's: a damaged or hand-edited session file.
constexpr double absurdExtent = 1'000'000;

// A saved frame fitted to the visible area: at least the window's minimum and at most the area in
// size, moved inside the area. None for a frame no window can have had (not a number, infinite,
// absurdly far or large, or without area).
std::optional<QRect> restoredFrame(const WindowState::Frame& f, const QRect& area, const QSize& minimum)
{
    for (double v : { f.x, f.y, f.width, f.height }) {
        if (!std::isfinite(v) || std::abs(v) > absurdExtent)
            return std::nullopt;
    }
    if (!(f.width > 0) || !(f.height > 0))
        return std::nullopt;
    // Every value is now well inside int, so the conversions below are defined.
    const int width = std::max(minimum.width(), std::min(int(std::lround(f.width)), area.width()));
    const int height = std::max(minimum.height(), std::min(int(std::lround(f.height)), area.height()));
    // The right or bottom edge first, then the left or top edge, which wins when the window is
    // larger than the area.
    const int x = std::max(area.left(), std::min(int(std::lround(f.x)), area.left() + area.width() - width));
    const int y = std::max(area.top(), std::min(int(std::lround(f.y)), area.top() + area.height() - height));
    return QRect(x, y, width, height);
}

// The height that shows every row of the list without scrolling.
int allRowsHeight(const QListWidget& list)
{
    int height = 2 * list.frameWidth();
    for (int row = 0; row < list.count(); ++row)
        height += list.sizeHintForRow(row) + 2 * list.spacing();
    return height;
}

QRect mainScreenArea()
{
    if (QScreen* screen = QGuiApplication::primaryScreen())
        return screen->availableGeometry();
    return QRect(0, 0, 1440, 900);
}

} // namespace

QRect cascadedFrame(const QRect& front, const QRect& visibleArea)
{
    QRect candidate = front.translated(cascadeStep, cascadeStep);
    if (candidate.x() + candidate.width() > visibleArea.x() + visibleArea.width()
        || candidate.y() + candidate.height() > visibleArea.y() + visibleArea.height())
        candidate.moveTopLeft(visibleArea.topLeft() + QPoint(cascadeInset, cascadeInset));
    return candidate;
}

QRect centredFrame(const QSize& size, const QRect& visibleArea)
{
    const QPoint centre(
        visibleArea.x() + visibleArea.width() / 2, visibleArea.y() + visibleArea.height() / 2);
    return QRect(centre - QPoint(size.width() / 2, size.height() / 2), size);
}

// --- MainWindow

MainWindow::MainWindow(WindowModel& model, EngineStatus& status, QWidget* parent)
    : QMainWindow(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("mainWindow"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    setUnifiedTitleAndToolBarOnMac(true);
    m_root = new WindowRoot(model, status, this);
    // The content's minimum also shows the whole sidebar. The window's own minimum is left to its
    // layout: the content's plus the menu bar and the toolbar, so none of them is cut at the
    // smallest size.
    m_root->setMinimumHeight(std::max(m_root->minimumHeight(), allRowsHeight(*m_root->sidebar())));
    setCentralWidget(m_root);
    addToolBar(Qt::TopToolBarArea, m_root->toolBar());
    m_resizeSettled.setSingleShot(true);
    m_resizeSettled.setInterval(resizeSettleMilliseconds);
    connect(&m_resizeSettled, &QTimer::timeout, this, [this] { emit resizeEnded(this); });
}

MainWindow::~MainWindow() = default;

bool MainWindow::event(QEvent* event)
{
    if (event->type() == QEvent::WindowActivate)
        emit becameKey(this);
    if (event->type() == QEvent::Paint && !m_painted) {
        // The window is painted before its children: the signal waits for the whole frame.
        m_painted = true;
        QMetaObject::invokeMethod(this, [this] { emit firstPainted(this); }, Qt::QueuedConnection);
    }
    return QMainWindow::event(event);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    QMainWindow::closeEvent(event);
    if (event->isAccepted() && !m_closed) {
        m_closed = true;
        emit closing(this);
    }
}

void MainWindow::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    if (isVisible())
        emit moved(this);
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    // Only the user's resizing counts, which happens once the window is up; a resize is over
    // when no other follows for a moment.
    if (isVisible() && !m_closed)
        m_resizeSettled.start();
}

// --- KeyWindowTracker

void KeyWindowTracker::setKeyModel(WindowModel* model)
{
    if (m_keyModel == model)
        return;
    m_keyModel = model;
    emit keyModelChanged(model);
}

// --- WindowManager

WindowManager::WindowManager(const AppServices& services, SessionPort& session, EngineStatus& status,
    KeyWindowTracker& tracker, const ToolTable& tools)
    : visibleArea(mainScreenArea)
    , m_services(services)
    , m_tools(tools)
    , m_session(session)
    , m_status(status)
    , m_tracker(tracker)
{
}

WindowManager::~WindowManager()
{
    for (Entry& entry : m_windows) {
        entry.window->disconnect(this);
        delete entry.window;
    }
}

WindowModel& WindowManager::openWindow(const std::optional<WindowState>& state)
{
    auto model = std::make_unique<WindowModel>(m_services, state, m_tools);
    WindowModel& m = *model;

    auto* window = new MainWindow(m, m_status);
    if (installMenus)
        installMenus(*window);
    // The window's minimum now counts the menu bar.
    window->layout()->activate();

    // A saved frame is fitted to the screen as it is now; one that cannot be a window's gives way
    // to the default placement.
    const std::optional<QRect> restored
        = state ? restoredFrame(state->frame, visibleArea(), window->minimumSize()) : std::nullopt;
    window->setGeometry(restored ? *restored : defaultFrame());

    m.setHostWindow(window);
    m.updateWindowTitle();

    connect(window, &MainWindow::becameKey, this, &WindowManager::windowBecameKey);
    connect(window, &MainWindow::closing, this, &WindowManager::windowWillClose);
    connect(window, &MainWindow::moved, this, [this] { m_session.scheduleSave(); });
    connect(window, &MainWindow::resizeEnded, this, &WindowManager::rememberSize);
    connect(&m, &WindowModel::persistedFieldSet, this, [this] { m_session.scheduleSave(); });

    m_windows.push_back(Entry { window, std::move(model) });
    m_stacking.insert(m_stacking.begin(), window);

    window->show();
    window->raise();
    window->activateWindow();
    windowBecameKey(window);

    m_session.windowOpened(m, *window);
    // A new window reaches the session file even when nothing in it changes.
    m_session.scheduleSave();
    emit windowOpened(window);
    return m;
}

std::vector<MainWindow*> WindowManager::windows() const
{
    std::vector<MainWindow*> out;
    out.reserve(m_windows.size());
    for (const Entry& entry : m_windows)
        out.push_back(entry.window);
    return out;
}

WindowModel* WindowManager::model(const QWidget* window) const
{
    for (const Entry& entry : m_windows) {
        if (entry.window == window)
            return entry.model.get();
    }
    return nullptr;
}

MainWindow* WindowManager::frontmostManagedWindow() const
{
    for (const QPointer<MainWindow>& window : m_stacking) {
        if (window && window->isVisible() && !window->isMinimized() && model(window))
            return window;
    }
    return nullptr;
}

std::optional<QSize> WindowManager::rememberedSize() const
{
    const AppSettings& settings = m_services.settings;
    const double width = settings.lastWindowWidth();
    const double height = settings.lastWindowHeight();
    // An infinite or absurd setting is no size a window had, and would not convert to int.
    if (width > rememberedMinimum && height > rememberedMinimum && width < absurdExtent && height < absurdExtent)
        return QSize(int(width), int(height));
    return std::nullopt;
}

QRect WindowManager::defaultFrame() const
{
    const QRect area = visibleArea();
    if (MainWindow* front = frontmostManagedWindow())
        return cascadedFrame(front->geometry(), area);
    return centredFrame(rememberedSize().value_or(standardSize), area);
}

void WindowManager::windowBecameKey(MainWindow* window)
{
    WindowModel* m = model(window);
    if (!m)
        return;
    const auto it = std::find(m_stacking.begin(), m_stacking.end(), window);
    if (it != m_stacking.end())
        m_stacking.erase(it);
    m_stacking.insert(m_stacking.begin(), window);
    m_tracker.setKeyModel(m);
}

void WindowManager::windowWillClose(MainWindow* window)
{
    const auto it = std::find_if(
        m_windows.begin(), m_windows.end(), [window](const Entry& entry) { return entry.window == window; });
    if (it == m_windows.end())
        return;
    std::unique_ptr<WindowModel> model = std::move(it->model);
    m_session.windowClosed(model->id());
    model->cancelAll();
    m_windows.erase(it);
    m_stacking.erase(std::remove(m_stacking.begin(), m_stacking.end(), window), m_stacking.end());
    if (m_windows.empty() || m_tracker.keyModel() == model.get())
        m_tracker.setKeyModel(nullptr);

    if (!m_windows.empty()) {
        if (!m_terminating)
            m_session.saveNow();
    } else {
        // The file keeps listing the last window, so the next launch brings it back.
        m_session.cancelPendingSave();
    }

    window->disconnect(this);
    // The window goes first, then the model its views refer to.
    window->deleteLater();
    model.release()->deleteLater();
    emit windowClosed();
}

void WindowManager::quit()
{
    setTerminating();
    m_session.saveNow();
    QCoreApplication::quit();
}

void WindowManager::rememberSize(MainWindow* window)
{
    if (!model(window))
        return;
    const QSize size = window->size();
    m_services.settings.setLastWindowSize(size.width(), size.height());
    m_session.scheduleSave();
}

} // namespace vantrel::app
