#pragma once

#include "core/AppSettings.h"
#include "keys/ApplicationKeys.h"

#include <QMainWindow>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTextBrowser>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class QLabel;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace vantrel::app {

// One help page: its file is "<slug>.html" in the Help folder.
struct HelpPage
{
    QString slug;
    QString title;
};

// One group of the sidebar; the first has no header.
struct HelpSection
{
    std::optional<QString> title;
    std::vector<HelpPage> pages;

    // The section's identity in the sidebar: its title, or "top".
    QString identity() const { return title.value_or(QStringLiteral("top")); }

    // The sections and pages, in order: the tools' pages as the tool table lists them.
    static const std::vector<HelpSection>& all();
    static const std::set<QString>& knownSlugs();
};

// Where the pages come from and where links that leave the help go.
struct HelpOptions
{
    // The Help folder: the compiled-in resources, or a folder on disk.
    QString folder = QStringLiteral(":/help");
    // Opens an outside link in the user's default application (QDesktopServices when empty).
    std::function<void(const QUrl&)> openExternal;
};

// The viewer of the help pages. Pages are read from the Help folder with the menu keys filled in
// as this platform writes them.
class HelpBrowser final : public QTextBrowser
{
    Q_OBJECT

public:
    using QTextBrowser::QTextBrowser;

    QVariant loadResource(int type, const QUrl& name) override;
};

// The pages shown, the sidebar's selection and the history flags. One for the application's life.
class HelpPageStore final : public QObject
{
    Q_OBJECT

public:
    explicit HelpPageStore(HelpOptions options = {}, QObject* parent = nullptr);
    ~HelpPageStore() override;

    // The one viewer, made with the store and never replaced.
    HelpBrowser* webView() const { return m_webView; }

    std::optional<QString> selection() const { return m_selection; }
    // A new slug loads its page.
    void setSelection(const std::optional<QString>& slug);

    bool canGoBack() const { return m_canGoBack; }
    bool canGoForward() const { return m_canGoForward; }
    void goBack();
    void goForward();

    // The Help folder as a URL ending in "/"; none when this copy has no help pages.
    std::optional<QUrl> helpRoot() const { return m_helpRoot; }

    // Shows the page unless it is already shown.
    void load(const QString& slug);
    // The page the viewer shows: its file name without the extension.
    std::optional<QString> currentSlug() const;

    // A link the user followed: pages load here, anything that is not a local file goes outside.
    void followLink(const QUrl& url);

signals:
    void selectionChanged();
    void historyChanged();

private:
    void navigationFinished();

    HelpOptions m_options;
    QPointer<HelpBrowser> m_webView;
    std::optional<QString> m_selection;
    bool m_canGoBack = false;
    bool m_canGoForward = false;
    std::optional<QUrl> m_helpRoot;
};

// The window's content: the sidebar of sections and pages beside the page or the missing-pages text.
class HelpView final : public QWidget
{
    Q_OBJECT

public:
    explicit HelpView(HelpPageStore& store, QWidget* parent = nullptr);

    QTreeWidget* sidebar() const { return m_sidebar; }

private:
    void selectInSidebar();
    void sidebarSelectionChanged();

    HelpPageStore& m_store;
    QTreeWidget* m_sidebar = nullptr;
    QStackedWidget* m_detail = nullptr;
    bool m_syncing = false;
};

// The help window: closing it only hides it; its frame is kept in the settings given.
class HelpWindow final : public QMainWindow
{
    Q_OBJECT

public:
    HelpWindow(HelpPageStore& store, AppSettings settings, QWidget* parent = nullptr);

    HelpView* view() const { return m_view; }
    // Keeps the frame for the next time the window is made.
    void saveFrame();

protected:
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void updateNavigationIcons();

    AppSettings m_settings;
    HelpView* m_view = nullptr;
    QAction* m_back = nullptr;
    QAction* m_forward = nullptr;
};

// The owner of the one help window.
class HelpWindowController final : public QObject
{
    Q_OBJECT

public:
    // The window keeps its frame in `settings`.
    explicit HelpWindowController(AppSettings settings, HelpOptions options = {}, QObject* parent = nullptr);
    ~HelpWindowController() override;

    // Makes the window on first use, selects the page when one is given, brings it to the front.
    void show(const std::optional<QString>& page = std::nullopt);
    // What the application's keys do in the window, made from then on; its Close key and Escape
    // close it.
    void setApplicationCommands(ApplicationCommands commands);

    // The window once shown, else null.
    HelpWindow* window() const { return m_window.get(); }
    // Made on first use.
    HelpPageStore& store();

private:
    AppSettings m_settings;
    HelpOptions m_options;
    ApplicationCommands m_commands;
    std::unique_ptr<HelpWindow> m_window;
    std::unique_ptr<HelpPageStore> m_store;
};

// The text shown when the Help folder is missing.
QString missingHelpText();

} // namespace vantrel::app
