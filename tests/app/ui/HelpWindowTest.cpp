/*
 * Checks the help pages, the store that loads them and keeps their history, and the window that
 * shows them. The first two tests compare the page table with the resource files and with the tool
 * list; the later ones build a HelpPageStore or a HelpWindowController from the fixture's
 * options(), drive it by selection, link or sidebar row, and read back slug, selection, page text
 * or widgets. The selection is the row chosen in the table, while the current slug is the page
 * loaded, and several tests depend on the two differing. Outside links end up in the fixture's
 * `opened` list, and window settings go to a file in a temporary folder.
 */
#include "UiEnvironment.h"
#include "core/InputFiles.h"
#include "core/ToolKind.h"
#include "help/HelpWindow.h"
#include "keys/Shortcuts.h"
#include "look/Icons.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <gtest/gtest.h>
#include <algorithm>
#include <set>
#include <vector>

namespace vantrel::app {
namespace {

// The links of the page on screen.
std::vector<QUrl> linksOf(const QTextDocument& document)
{
    // A link whose text changes format spans several fragments and is then listed once for each.
    // The callers loop over the result, search it or take its front, so repeats do no harm.
    std::vector<QUrl> out;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            // An anchor can also be a named target without an address. An empty address would
            // resolve to the page itself and pass as a link.
            if (format.isAnchor() && !format.anchorHref().isEmpty())
                out.emplace_back(format.anchorHref());
        }
    }
    return out;
}

// ASSERT_TRUE needs a function returning void, and it leaves only this helper: the calling test
// goes on after a failed open.
void writeFile(const QString& path, const QString& text)
{
    // The file is closed, and so flushed, when this object goes out of scope, so the page is
    // complete before the caller builds its store.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
}

// A store over the application's pages whose outside links are only written down, and a settings
// store of the test's own.
class HelpPages : public ::testing::Test
{
protected:
    void SetUp() override
    {
        testing::clearSettings();
        ASSERT_TRUE(dir.isValid());
        // Built only after the folder is known to be valid, because the path comes from it.
        settings = AppSettings(dir.filePath(QStringLiteral("settings.ini")));
    }
    void TearDown() override { testing::clearSettings(); }

    HelpOptions options(const QString& folder = QStringLiteral(":/help"))
    {
        HelpOptions o;
        o.folder = folder;
        // The handler holds a pointer to the fixture. The stores and controllers that receive it
        // are locals of the test bodies, so they are gone before `opened` is.
        o.openExternal = [this](const QUrl& url) { opened.push_back(url); };
        return o;
    }
    static QString pageText(const HelpPageStore& store) { return store.webView()->document()->toPlainText(); }

    // Declared before `settings` and so destroyed after it: the folder outlasts the object that
    // points into it.
    QTemporaryDir dir;
    AppSettings settings;
    std::vector<QUrl> opened;
};

TEST_F(HelpPages, TheTableHasSevenSectionsAndEveryShippedPage)
{
    const auto& sections = HelpSection::all();
    ASSERT_EQ(sections.size(), 7u);
    EXPECT_FALSE(sections.front().title.has_value());
    EXPECT_EQ(sections.front().identity(), QStringLiteral("top"));
    QStringList titles;
    // Counts rows, while knownSlugs() is a set. A slug listed twice would count as two here and as
    // one there, so the comparison below also proves that no page is repeated.
    std::size_t pages = 0;
    for (const HelpSection& section : sections) {
        titles << section.identity();
        pages += section.pages.size();
        for (const HelpPage& page : section.pages)
            EXPECT_TRUE(QFile::exists(QStringLiteral(":/help/%1.html").arg(page.slug))) << page.slug.toStdString();
    }
    EXPECT_EQ(titles,
        (QStringList { "top", "Remote", "Local", "Utilities", "DNS", "Everywhere", "Reference" }));
    // Each page once, and every page shipped has its row.
    EXPECT_EQ(HelpSection::knownSlugs().size(), pages);
    std::set<QString> shipped;
    // Dropping the five characters of ".html" turns "server.html" into "server", the form the
    // table uses. Comparing whole sets then catches both a file without a row and a row without a
    // file.
    for (const QString& file : QDir(QStringLiteral(":/help")).entryList({ "*.html" }))
        shipped.insert(file.chopped(5));
    EXPECT_EQ(shipped, HelpSection::knownSlugs());
}

TEST_F(HelpPages, EveryToolHasItsPageUnderItsSidebarGroup)
{
    for (ToolKind tool : allToolKinds) {
        SCOPED_TRACE(std::string(id(tool)));
        const QString slug = QString::fromUtf8(helpPage(tool));
        EXPECT_TRUE(QFile::exists(QStringLiteral(":/help/%1.html").arg(slug)));
        const auto& sections = HelpSection::all();
        // The first section has no title, and an empty optional equals no string, so a tool cannot
        // be matched to it by accident.
        const auto group = std::find_if(sections.begin(), sections.end(),
            [&](const HelpSection& s) { return s.title == QString::fromUtf8(header(section(tool))); });
        ASSERT_NE(group, sections.end());
        // Slug and title must match in one and the same row; two rows with one match each do not
        // count.
        EXPECT_TRUE(std::any_of(group->pages.begin(), group->pages.end(), [&](const HelpPage& page) {
            return page.slug == slug && page.title == QString::fromUtf8(title(tool));
        }));
    }
}

TEST_F(HelpPages, EveryPageLinksOnlyToPagesThatExistAndShowsKeysAsThisPlatformWritesThem)
{
    HelpPageStore store(options());
    for (const QString& slug : HelpSection::knownSlugs()) {
        SCOPED_TRACE(slug.toStdString());
        // The page files name commands, never keys.
        QFile source(QStringLiteral(":/help/%1.html").arg(slug));
        ASSERT_TRUE(source.open(QIODevice::ReadOnly));
        EXPECT_FALSE(QString::fromUtf8(source.readAll()).contains(QStringLiteral("Ctrl")));

        store.setSelection(slug);
        // Fatal on purpose: if the page did not change, the checks below would read the text of
        // the one before.
        ASSERT_EQ(store.currentSlug(), slug);
        EXPECT_FALSE(pageText(store).contains(QStringLiteral("{{"))) << pageText(store).toStdString();
        EXPECT_FALSE(pageText(store).contains(QStringLiteral("is missing from this copy")));
        for (const QUrl& link : linksOf(*store.webView()->document())) {
            // Addresses in the pages may be relative. With a page at qrc:/help/index.html,
            // "getting-started.html" becomes qrc:/help/getting-started.html, and a colon before
            // its path gives the resource name ":/help/getting-started.html" that QFile
            // understands.
            const QUrl target = store.webView()->source().resolved(link);
            if (target.scheme() == QLatin1String("qrc"))
                EXPECT_TRUE(QFile::exists(QLatin1Char(':') + target.path())) << link.toString().toStdString();
            else
                EXPECT_EQ(target.scheme(), QStringLiteral("https")) << link.toString().toStdString();
        }
    }
    store.setSelection(QStringLiteral("shortcuts"));
    const QString text = pageText(store);
    for (const char* command : { "open", "copyReport", "copyTerminalCommand", "showTerminalCommand", "connect",
             "cancel", "settings", "help", "tool.server" }) {
        SCOPED_TRACE(command);
        const QKeySequence key = commandShortcut(command);
        // An empty key has an empty text, which any string contains, so without this stop the next
        // check would pass for a command that has no key.
        ASSERT_FALSE(key.isEmpty());
        EXPECT_TRUE(text.contains(key.toString(QKeySequence::NativeText)));
    }
}

// What the pages say about files and Paste is what the window model and the Paste command do.
TEST_F(HelpPages, TheFilesPageSaysWhatPasteAndUnreadableFilesReallyDo)
{
    HelpPageStore store(options());
    store.setSelection(QStringLiteral("files-and-pasting"));
    // simplified() turns line breaks and runs of spaces into single spaces, so the sentences match
    // however the page file wraps them.
    const QString text = pageText(store).simplified();
    const char* said[] = {
        "When a text field you can type in has the focus, Paste puts copied text into that field. Copied files go "
        "to the tool even then.",
        "A file that cannot be read (a folder, or a file you may not open) is skipped; the other files of the "
        "same drop, Open\u2026 or paste still reach the tool.",
        "A file larger than the engine can take (256 MiB) is not read, and nothing else of that Open\u2026 or "
        "paste is handed over.",
    };
    for (const char* sentence : said)
        EXPECT_TRUE(text.contains(QString::fromUtf8(sentence))) << sentence;
    // These phrases would contradict the sentences above: unreadable files are skipped, and Paste
    // does work while a text field is being edited.
    for (const char* wrong : { "refused with a message", "while no text field is being edited" })
        EXPECT_FALSE(text.contains(QLatin1String(wrong))) << wrong;
    // 256 << 20 is 268435456 bytes, the 256 MiB named in the sentence above. A change of the limit
    // has to change the page as well.
    EXPECT_EQ(maxInputFileSize, qint64(256) << 20);
}

TEST_F(HelpPages, PageLinksMoveTheSelectionAndBackAndForwardFollow)
{
    HelpPageStore store(options());
    EXPECT_EQ(store.selection(), QStringLiteral("index"));
    EXPECT_EQ(store.currentSlug(), QStringLiteral("index"));
    EXPECT_FALSE(store.canGoBack());
    EXPECT_FALSE(store.canGoForward());

    // The Welcome page's own link to Getting Started.
    const auto links = linksOf(*store.webView()->document());
    // The search uses the address as the page writes it, relative and not yet resolved, and the
    // store is handed that same form.
    const auto gettingStarted = std::find(links.begin(), links.end(), QUrl(QStringLiteral("getting-started.html")));
    ASSERT_NE(gettingStarted, links.end());
    // Emitting the browser's signal takes the path of a real click without having to find the link
    // on screen.
    emit store.webView()->anchorClicked(*gettingStarted);
    EXPECT_EQ(store.currentSlug(), QStringLiteral("getting-started"));
    EXPECT_EQ(store.selection(), QStringLiteral("getting-started"));
    EXPECT_TRUE(store.canGoBack());
    EXPECT_TRUE(opened.empty());

    // The history is now index, getting-started. Going back stands on index with one page ahead;
    // going forward stands on getting-started with none.
    store.goBack();
    EXPECT_EQ(store.selection(), QStringLiteral("index"));
    EXPECT_FALSE(store.canGoBack());
    EXPECT_TRUE(store.canGoForward());
    store.goForward();
    EXPECT_EQ(store.selection(), QStringLiteral("getting-started"));
    EXPECT_FALSE(store.canGoForward());
}

TEST_F(HelpPages, OutsideLinksGoToTheHandlerAndTheWindowKeepsItsPage)
{
    HelpPageStore store(options());
    store.setSelection(QStringLiteral("acknowledgements"));
    // Possible because the store started on index, so the chosen page is the second one in its
    // history.
    ASSERT_TRUE(store.canGoBack());
    const auto links = linksOf(*store.webView()->document());
    ASSERT_FALSE(links.empty());
    // Outside links are tried both ways in, through the browser's signal and through followLink().
    // The handler must get each once, in this order, and neither may add to the history.
    emit store.webView()->anchorClicked(links.front());
    store.followLink(QUrl(QStringLiteral("mailto:someone@example.org")));
    EXPECT_EQ(opened, (std::vector<QUrl> { links.front(), QUrl(QStringLiteral("mailto:someone@example.org")) }));
    EXPECT_EQ(links.front().scheme(), QStringLiteral("https"));
    EXPECT_EQ(store.currentSlug(), QStringLiteral("acknowledgements"));
    EXPECT_EQ(store.selection(), QStringLiteral("acknowledgements"));
    EXPECT_TRUE(store.canGoBack());
    EXPECT_FALSE(store.canGoForward());
}

TEST_F(HelpPages, PagesOutsideTheTableLoadWithoutMovingTheSelection)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The store opens on index, so a folder of the test's own needs that page. It links to
    // server.html, which is deliberately not written.
    writeFile(folder.filePath("index.html"),
        "<p><a href=\"notes.html\">Notes</a> <a href=\"server.html\">Server</a></p>");
    writeFile(folder.filePath("notes.html"), "<p>Extra notes</p>");
    HelpPageStore store(options(folder.path()));
    ASSERT_TRUE(store.helpRoot().has_value());
    EXPECT_TRUE(store.helpRoot()->isLocalFile());

    // "notes" has no row in the table: the loaded page changes while the selection stays on the
    // last row chosen.
    store.followLink(QUrl(QStringLiteral("notes.html")));
    EXPECT_EQ(store.currentSlug(), QStringLiteral("notes"));
    EXPECT_EQ(store.selection(), QStringLiteral("index"));
    EXPECT_TRUE(pageText(store).contains(QStringLiteral("Extra notes")));

    // A page of the table whose file is missing says so.
    store.setSelection(QStringLiteral("server"));
    EXPECT_EQ(store.selection(), QStringLiteral("server"));
    EXPECT_TRUE(pageText(store).contains(QString::fromUtf8("The help page \u201Cserver.html\u201D is missing")))
        << pageText(store).toStdString();
    EXPECT_TRUE(opened.empty());
}

TEST_F(HelpPages, WithoutTheHelpFolderTheWindowSaysSo)
{
    HelpWindowController help(settings, options(QStringLiteral(":/no-such-help")));
    help.show();
    HelpWindow* window = help.window();
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(help.store().helpRoot().has_value());
    auto* missing = window->findChild<QLabel*>(QStringLiteral("helpMissing"));
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->text(), QStringLiteral("The Help pages are missing from this copy of Vantrel."));
    EXPECT_EQ(window->findChild<HelpBrowser*>(), nullptr);

    // The sidebar still lists every page; choosing one loads nothing.
    QTreeWidget* sidebar = window->view()->sidebar();
    int rows = 0;
    QTreeWidgetItem* match = nullptr;
    for (QTreeWidgetItemIterator it(sidebar); *it; ++it) {
        // Section headings carry no slug in their user data, so only page rows are counted.
        if (!(*it)->data(0, Qt::UserRole).toString().isEmpty())
            ++rows;
        if ((*it)->text(0) == QLatin1String("Match"))
            match = *it;
    }
    EXPECT_EQ(rows, int(HelpSection::knownSlugs().size()));
    ASSERT_NE(match, nullptr);
    // Setting the current item takes the path of a user's choice. The selection moves to "match",
    // but with no folder there is no current page and no history for the two buttons.
    sidebar->setCurrentItem(match);
    EXPECT_EQ(help.store().selection(), QStringLiteral("match"));
    EXPECT_EQ(help.store().currentSlug(), std::nullopt);
    EXPECT_FALSE(window->findChild<QAction*>(QStringLiteral("helpBackAction"))->isEnabled());
    EXPECT_FALSE(window->findChild<QAction*>(QStringLiteral("helpForwardAction"))->isEnabled());
    window->close();
}

TEST_F(HelpPages, OneWindowWhoseSidebarAndButtonsFollowThePages)
{
    HelpWindowController help(settings, options());
    help.show();
    HelpWindow* window = help.window();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Vantrel Help"));
    EXPECT_EQ(window->minimumSize(), QSize(720, 460));
    EXPECT_EQ(window->size(), QSize(1000, 720));

    QTreeWidget* sidebar = window->view()->sidebar();
    QAction* back = window->findChild<QAction*>(QStringLiteral("helpBackAction"));
    QAction* forward = window->findChild<QAction*>(QStringLiteral("helpForwardAction"));
    // Gives an empty string when nothing is selected, so a lost selection fails the comparison
    // instead of reading a missing item.
    const auto selectedTitle = [sidebar] {
        const auto items = sidebar->selectedItems();
        return items.isEmpty() ? QString() : items.first()->text(0);
    };
    EXPECT_EQ(selectedTitle(), QStringLiteral("Welcome"));
    EXPECT_FALSE(back->isEnabled());
    // The buttons carry the application's own chevrons in the text colour.
    const QColor text = window->palette().color(QPalette::WindowText);
    for (const auto& [button, symbol] : { std::pair { back, "chevron.backward" }, std::pair { forward, "chevron.forward" } }) {
        SCOPED_TRACE(symbol);
        // An unknown symbol gives a null icon. Two null icons have equal, empty images, so the
        // comparison below would then prove nothing.
        ASSERT_TRUE(hasSymbol(symbol));
        EXPECT_EQ(button->icon().pixmap(QSize(16, 16)).toImage(), symbolIcon(symbol, text).pixmap(QSize(16, 16)).toImage());
    }

    // Choosing a row shows its page.
    for (QTreeWidgetItemIterator it(sidebar); *it; ++it) {
        if ((*it)->text(0) == QLatin1String("Chain"))
            sidebar->setCurrentItem(*it);
    }
    EXPECT_EQ(help.store().currentSlug(), QStringLiteral("chain"));
    EXPECT_TRUE(back->isEnabled());

    // A link moves the sidebar; Back moves it back.
    help.store().followLink(QUrl(QStringLiteral("formats.html")));
    EXPECT_EQ(selectedTitle(), QStringLiteral("File Formats"));
    // The history is Welcome, Chain, File Formats, so one step back lands on Chain and leaves File
    // Formats ahead.
    back->trigger();
    EXPECT_EQ(selectedTitle(), QStringLiteral("Chain"));
    EXPECT_TRUE(forward->isEnabled());

    // Showing again, with a page, keeps the same window.
    window->close();
    // Closing must only hide the window: `sidebar`, `back` and the window pointer are used on
    // after it.
    help.show(QStringLiteral("dns-zone"));
    EXPECT_EQ(help.window(), window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(selectedTitle(), QStringLiteral("Zone"));
    EXPECT_EQ(help.store().currentSlug(), QStringLiteral("dns-zone"));
    window->close();
}

TEST_F(HelpPages, TheFrameIsKeptInTheGivenSettingsForTheNextWindow)
{
    QRect frame;
    {
        // The inner scope destroys the first controller, so the next one can learn the size only
        // from the settings.
        HelpWindowController help(settings, options());
        help.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(help.window()));
        // Larger than the minimum of 720 by 460 and different from the default of 1000 by 720, so
        // neither can be mistaken for a restored size.
        help.window()->resize(900, 600);
        frame = help.window()->geometry();
        help.window()->close();
    }
    EXPECT_TRUE(settings.dataValue("HelpWindow").has_value());
    EXPECT_FALSE(AppSettings().value("HelpWindow").isValid());
    HelpWindowController again(settings, options());
    again.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(again.window()));
    // Only the size is compared, since the window system may choose the position itself.
    EXPECT_EQ(again.window()->size(), frame.size());
    again.window()->close();

    // Another store knows nothing of that frame.
    QTemporaryDir otherDir;
    HelpWindowController other(AppSettings(otherDir.filePath(QStringLiteral("settings.ini"))), options());
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(other.window()));
    EXPECT_EQ(other.window()->size(), QSize(1000, 720));
    other.window()->close();
}

TEST_F(HelpPages, ScreenshotOfTheShortcutsPage)
{
    HelpWindowController help(settings, options());
    help.show(QStringLiteral("shortcuts"));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(help.window()));
    // QStringLiteral needs a string literal, so the build has to define this macro as a quoted
    // path.
    const QString folder = QStringLiteral(VANTREL_ARTEFACT_DIR);
    ASSERT_TRUE(QDir().mkpath(folder));
    // The picture is kept for people to look at; the test checks only that it could be written.
    EXPECT_TRUE(help.window()->grab().save(folder + QStringLiteral("/help-shortcuts.png")));
    help.window()->close();
}

} // namespace
} // namespace vantrel::app
