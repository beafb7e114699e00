#include "Fixtures.h"
#include "UiEnvironment.h"
#include "ViewTestSupport.h"
#include "app/core/FakeFilePanels.h"
#include "core/Favourites.h"
#include "core/WindowModel.h"
#include "look/Appearance.h"
#include "tools/server/ServerState.h"
#include "tools/zone/DNSZoneState.h"
#include "toolset/ToolList.h"
#include "views/AddFavouriteSheet.h"
#include "views/FavouritesManagerSheet.h"
#include "views/FavouritesMenu.h"
#include "windows/WindowManagement.h"
#include "windows/WindowRoot.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <gtest/gtest.h>
#include <memory>

namespace vantrel::app {
namespace {

// The state of every tool favourites use: what Add to Favourites saves is set by the test, and a
// replay is written down instead of run.
class FavUiToolState final : public ToolState
{
public:
    std::optional<Favourite> current;
    QStringList replayed;

    std::optional<Favourite> favourite() const override { return current; }
    void replayFavourite(const Favourite& favourite) override { replayed << favourite.name; }
};

ToolTable favUiToolTable()
{
    std::vector<ToolRow> rows;
    for (FavouriteKind kind : allFavouriteKinds)
        rows.push_back({ toolKind(kind), [](const AppServices&) { return std::make_unique<FavUiToolState>(); }, {}, {} });
    return ToolTable(rows);
}

Favourite favUiFavourite(FavouriteKind kind, const QString& name, const QString& host = QStringLiteral("example.org"))
{
    Favourite f;
    f.name = name;
    f.kind = kind;
    f.host = host;
    f.added = QDateTime(QDate(2026, 3, 1), QTime(12, 0), QTimeZone::utc());
    switch (kind) {
    case FavouriteKind::standard:
    case FavouriteKind::advanced:
    case FavouriteKind::clientAuth:
        f.port = QStringLiteral("443");
        break;
    case FavouriteKind::dnsLookup:
    case FavouriteKind::dnsLookupAdvanced:
        f.dnsLookup = DNSWindowState::Lookup { host.toStdString(), "MX", "system" };
        break;
    case FavouriteKind::dnsPropagation:
        f.dnsPropagation = DNSWindowState::Propagation { host.toStdString(), "A", "" };
        break;
    case FavouriteKind::dnsZone:
        f.dnsZone = DNSWindowState::Zone { host.toStdString(), "system", std::nullopt, std::nullopt };
        break;
    }
    return f;
}

// The menu as texts: "[title]" for a tool's header, "-" for a separator, "(text)" for an item that
// cannot be chosen.
QStringList favUiMenuTexts(const QMenu& menu)
{
    QStringList texts;
    for (QAction* a : menu.actions()) {
        if (a->isSeparator())
            texts << QStringLiteral("-");
        else if (a->objectName() == QLatin1String("favouritesHeader"))
            texts << QStringLiteral("[%1]").arg(a->text());
        else if (!a->isEnabled())
            texts << QStringLiteral("(%1)").arg(a->text());
        else
            texts << a->text();
    }
    return texts;
}

QAction* favUiItem(const QMenu& menu, const QString& text)
{
    for (QAction* a : menu.actions()) {
        if (a->text() == text)
            return a;
    }
    ADD_FAILURE() << "no item " << text.toStdString();
    return nullptr;
}

// A window over recording tool states, with a store of its own (empty at first: its file holds an
// empty list) and scripted file panels.
class FavouritesUi : public testing::WindowTest
{
public:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        writeFile(storePath(), "[]");
        store = std::make_shared<Favourites>(storePath());
        panels = std::make_shared<testing::FakeFilePanels>();
        AppServices services = testing::services();
        services.favourites = store;
        services.panels = panels;
        openWindow(favUiToolTable(), services);
    }

    QString storePath() const { return folder.filePath(QStringLiteral("favourites.json")); }
    static void writeFile(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    FavUiToolState& state(ToolKind tool) const { return dynamic_cast<FavUiToolState&>(model->state(tool)); }
    QStringList names() const
    {
        QStringList out;
        for (const Favourite& f : store->entries())
            out << f.name;
        return out;
    }

    AddFavouriteSheet* addSheet() const { return window->findChild<AddFavouriteSheet*>(); }
    FavouritesManagerSheet* openManager()
    {
        model->setShowsFavouritesManager(true);
        auto* sheet = window->findChild<FavouritesManagerSheet*>();
        EXPECT_NE(sheet, nullptr);
        if (sheet)
            EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet));
        return sheet;
    }
    // The sheets live until their deferred deletion.
    bool managerGone()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return window->findChild<FavouritesManagerSheet*>() == nullptr;
    }
    void select(FavouritesManagerSheet& sheet, std::initializer_list<int> rows)
    {
        for (int row : rows)
            sheet.list()->selectionModel()->select(sheet.rows()->index(row), QItemSelectionModel::Select);
    }
    QString noticeOf(FavouritesManagerSheet& sheet) const
    {
        return sheet.notice()->isVisibleTo(&sheet) ? sheet.notice()->text() : QStringLiteral("(none)");
    }

    QTemporaryDir folder;
    std::shared_ptr<Favourites> store;
    std::shared_ptr<testing::FakeFilePanels> panels;
};

// --- The menu ---

TEST_F(FavouritesUi, MenuIsFlatForOneToolAndSectionedInKindOrderForSeveral)
{
    using K = FavouriteKind;
    struct Case
    {
        const char* name;
        QList<Favourite> entries;
        QStringList expected;
    };
    const QString manage = QString::fromUtf8("Manage Favourites\u2026");
    const Case cases[] = {
        { "empty", {}, { "(No favourites)", "-", manage } },
        { "three zone favourites, no header",
            { favUiFavourite(K::dnsZone, "a zone", "a.example"), favUiFavourite(K::dnsZone, "b zone", "b.example"),
                favUiFavourite(K::dnsZone, "c zone", "c.example") },
            { "a zone", "b zone", "c zone", "-", manage } },
        { "lookup stored first still comes after server",
            { favUiFavourite(K::dnsLookup, "mail (MX)"), favUiFavourite(K::standard, "example.org") },
            { "[Server]", "example.org", "[Lookup]", "mail (MX)", "-", manage } },
        { "each tool's favourites in store order",
            { favUiFavourite(K::clientAuth, "c2", "c2.example"), favUiFavourite(K::standard, "s1", "s1.example"),
                favUiFavourite(K::clientAuth, "c1", "c1.example"), favUiFavourite(K::dnsZone, "z", "z.example"),
                favUiFavourite(K::advanced, "a", "a.example") },
            { "[Server]", "s1", "[Server (advanced)]", "a", "[Client Auth]", "c2", "c1", "[Zone]", "z", "-", manage } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store->setEntries(c.entries);
        QMenu menu;
        fillFavouritesMenu(menu, model, store.get());
        EXPECT_EQ(favUiMenuTexts(menu), c.expected);
    }
}

TEST_F(FavouritesUi, MenuItemsReplayInTheWindowAndCarryTheSummary)
{
    Favourite server = favUiFavourite(FavouriteKind::standard, "home", "home.example");
    server.checkRevocation = true;
    store->setEntries({ server, favUiFavourite(FavouriteKind::dnsZone, "zone", "z.example") });

    QMenu menu;
    fillFavouritesMenu(menu, model, store.get());
    QAction* home = favUiItem(menu, "home");
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(home->toolTip(), store->summaryLines(server).join(QString::fromUtf8(" \u00B7 ")));
    EXPECT_TRUE(home->toolTip().contains("Also check revocation")) << home->toolTip().toStdString();

    model->setTool(ToolKind::dnsZone);
    home->trigger();
    EXPECT_EQ(model->tool(), ToolKind::server);
    EXPECT_EQ(state(ToolKind::server).replayed, QStringList { "home" });

    QAction* manage = favUiItem(menu, QString::fromUtf8("Manage Favourites\u2026"));
    ASSERT_NE(manage, nullptr);
    ASSERT_TRUE(manage->isEnabled());
    manage->trigger();
    EXPECT_TRUE(model->showsFavouritesManager());
    EXPECT_NE(window->findChild<FavouritesManagerSheet*>(), nullptr);

    // Without a window nothing can be replayed or managed.
    QMenu orphan;
    fillFavouritesMenu(orphan, nullptr, store.get());
    favUiItem(orphan, "home")->trigger();
    EXPECT_FALSE(favUiItem(orphan, QString::fromUtf8("Manage Favourites\u2026"))->isEnabled());
    EXPECT_EQ(state(ToolKind::server).replayed, QStringList { "home" });
}

TEST_F(FavouritesUi, TenThousandFavouritesShowABoundedMenuThatStaysOnScreen)
{
    QList<Favourite> many;
    for (int i = 0; i < 10000; ++i)
        many.append(favUiFavourite(i % 2 ? FavouriteKind::dnsZone : FavouriteKind::standard,
            QStringLiteral("favourite %1").arg(i), QStringLiteral("h%1.example").arg(i)));
    store->setEntries(many);

    QMenu menu;
    fillFavouritesMenu(menu, model, store.get());
    const QList<QAction*> actions = menu.actions();
    const auto items = std::count_if(actions.begin(), actions.end(),
        [](const QAction* a) { return a->objectName() == QLatin1String("favouriteItem"); });
    EXPECT_GE(items, 5);
    EXPECT_LE(items, 30);
    // The last favourite item is followed by one that opens the manager, then Manage.
    ASSERT_GE(actions.size(), 3);
    QAction* all = actions[actions.size() - 3];
    EXPECT_EQ(all->text(), QString::fromUtf8("Show All 10000 Favourites\u2026"));
    EXPECT_TRUE(actions[actions.size() - 2]->isSeparator());
    EXPECT_EQ(actions.last()->text(), QString::fromUtf8("Manage Favourites\u2026"));

    // Shown, the menu is one column inside the screen, Manage included.
    menu.popup(QPoint(0, 0));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    const QRect screen = menu.screen()->availableGeometry();
    EXPECT_TRUE(screen.contains(menu.geometry())) << menu.geometry().height() << " in " << screen.height();
    EXPECT_EQ(menu.actionGeometry(actions.last()).left(), menu.actionGeometry(actions.first()).left());
    menu.hide();

    all->trigger();
    EXPECT_TRUE(model->showsFavouritesManager());
}

TEST_F(FavouritesUi, NamesAndHostsShowWithoutHiddenCharacters)
{
    // A right-to-left override would show "gnp.exe" as "exe.png"; a tab pushes the rest aside.
    Favourite tricky = favUiFavourite(FavouriteKind::standard, QString::fromUtf8("report\u202Egnp.exe"),
        QString::fromUtf8("ho\u200Bst.example"));
    Favourite tabbed = favUiFavourite(FavouriteKind::standard, QStringLiteral("a\tb\x01" "c"));
    store->setEntries({ tricky, tabbed });

    QMenu menu;
    fillFavouritesMenu(menu, model, store.get());
    EXPECT_EQ(favUiMenuTexts(menu),
        (QStringList { "reportgnp.exe", "abc", "-", QString::fromUtf8("Manage Favourites\u2026") }));
    const QAction* first = menu.actions().first();
    EXPECT_TRUE(first->toolTip().contains(QStringLiteral("host.example"))) << first->toolTip().toStdString();
    for (const QChar c : first->toolTip())
        EXPECT_FALSE(c == QChar(0x200B) || c == QChar(0x202E)) << first->toolTip().toStdString();

    // The manager's list shows the same; renaming starts from the stored name.
    FavouritesListModel list(store);
    EXPECT_EQ(list.data(list.index(0), Qt::DisplayRole).toString(), QStringLiteral("reportgnp.exe"));
    EXPECT_EQ(list.data(list.index(0), Qt::EditRole).toString(), tricky.name);
    EXPECT_FALSE(list.data(list.index(0), Qt::ToolTipRole).toString().contains(QChar(0x200B)));
    // The stored favourites keep every character.
    EXPECT_EQ(store->entries().front().name, tricky.name);
}

TEST_F(FavouritesUi, ServerMenuSubmenuFollowsTheStoreEachTimeItOpens)
{
    QMenu* submenu = window->findChild<QMenu*>("favouritesMenu");
    ASSERT_NE(submenu, nullptr);
    EXPECT_TRUE(submenu->menuAction()->isEnabled());
    emit submenu->aboutToShow();
    EXPECT_EQ(favUiMenuTexts(*submenu).first(), "(No favourites)");

    store->add(favUiFavourite(FavouriteKind::standard, "first", "one.example"));
    store->add(favUiFavourite(FavouriteKind::standard, "second", "two.example"));
    store->rename(store->entries().front().id, "renamed");
    emit submenu->aboutToShow();
    EXPECT_EQ(favUiMenuTexts(*submenu),
        (QStringList { "renamed", "second", "-", QString::fromUtf8("Manage Favourites\u2026") }));

    // Dragging the last row of the manager to the top puts it first in its tool's group.
    FavouritesManagerSheet* sheet = openManager();
    ASSERT_NE(sheet, nullptr);
    FavouritesListModel* rows = sheet->rows();
    std::unique_ptr<QMimeData> dragged(rows->mimeData({ rows->index(1) }));
    rows->dropMimeData(dragged.get(), Qt::MoveAction, 0, 0, {});
    EXPECT_EQ(names(), (QStringList { "second", "renamed" }));
    EXPECT_TRUE(store->hasPendingSave());
    emit submenu->aboutToShow();
    EXPECT_EQ(favUiMenuTexts(*submenu).first(), "second");
    favUiItem(*submenu, "second")->trigger();
    EXPECT_EQ(state(ToolKind::server).replayed, QStringList { "second" });
}

TEST_F(FavouritesUi, FormMenuOpensWithTheStarAndTheSameItems)
{
    store->setEntries({ favUiFavourite(FavouriteKind::dnsLookup, "mx") });
    FavouritesMenu button(*model);
    EXPECT_EQ(button.text(), "Favourites");
    EXPECT_FALSE(button.icon().isNull());
    EXPECT_EQ(button.toolTip(), QString::fromUtf8("Saved checks; Add to Favourites\u2026 (Ctrl+D) saves the current one"));
    emit button.menu()->aboutToShow();
    EXPECT_EQ(favUiMenuTexts(*button.menu()), (QStringList { "mx", "-", QString::fromUtf8("Manage Favourites\u2026") }));
}

// The Server and Lookup forms carry the menu first in their action row.
class FavouritesInTheForms : public FavouritesUi
{
public:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        writeFile(storePath(), "[]");
        store = std::make_shared<Favourites>(storePath());
        AppServices services = testing::services();
        services.favourites = store;
        openWindow(standardToolTable(), services);
    }
};

TEST_F(FavouritesInTheForms, ServerAndDNSFormsStartTheirActionRowWithTheMenu)
{
    store->setEntries({ favUiFavourite(FavouriteKind::dnsZone, "zone", "z.example") });
    for (ToolKind tool : { ToolKind::server, ToolKind::serverAdvanced, ToolKind::clientAuth, ToolKind::dnsLookup,
             ToolKind::dnsLookupAdvanced, ToolKind::dnsPropagation, ToolKind::dnsZone }) {
        SCOPED_TRACE(std::string(title(tool)));
        model->setTool(tool);
        QWidget* view = window->root()->toolView();
        auto* menu = view->findChild<FavouritesMenu*>();
        ASSERT_NE(menu, nullptr);
        // Nothing of the row lies before it.
        QWidget* row = menu->parentWidget();
        for (QWidget* other : row->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (other != menu && other->isVisibleTo(row))
                EXPECT_GT(other->x(), menu->x()) << other->metaObject()->className();
        }
        emit menu->menu()->aboutToShow();
        EXPECT_EQ(favUiMenuTexts(*menu->menu()).first(), "zone");
    }
}

TEST_F(FavouritesInTheForms, AddingTheServerCheckTwiceRenamesTheFirst)
{
    auto* server = model->stateAs<ServerState>(ToolKind::server);
    ASSERT_NE(server, nullptr);
    QAction* add = window->findChild<QAction*>("addFavouriteAction");
    ASSERT_NE(add, nullptr);
    EXPECT_FALSE(add->isEnabled());
    server->setHost(QStringLiteral(" mail.example.org "));
    server->setStarttls(protocol::STARTTLSProtocol::smtp);
    server->setPort(QStringLiteral("587"));
    ASSERT_TRUE(add->isEnabled());

    for (const QString& typed : { QStringLiteral("Mail"), QStringLiteral("Submission") }) {
        add->trigger();
        AddFavouriteSheet* sheet = addSheet();
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->nameField()->text(), "mail.example.org:587 (SMTP)");
        const QLabel* firstLine = sheet->findChild<QLabel*>("replaysLine");
        ASSERT_NE(firstLine, nullptr);
        EXPECT_EQ(firstLine->text(), "Server: mail.example.org:587 (SMTP)");
        EXPECT_EQ(sheet->addButton()->text(), store->entries().isEmpty() ? "Add" : "Rename");
        sheet->nameField()->setText(typed);
        sheet->addButton()->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(names(), QStringList { typed });
    }
    EXPECT_EQ(store->entries().front().host, "mail.example.org");
}

TEST_F(FavouritesInTheForms, AZoneCheckIsSavedUnderItsDefaultName)
{
    auto* zone = model->stateAs<DNSZoneState>(ToolKind::dnsZone);
    ASSERT_NE(zone, nullptr);
    model->setTool(ToolKind::dnsZone);
    EXPECT_FALSE(model->canAddFavourite());
    zone->setName(QStringLiteral("example.org"));
    model->addFavourite();
    AddFavouriteSheet* sheet = addSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->nameField()->text(), "example.org zone");
    QStringList replays;
    for (QLabel* line : sheet->findChildren<QLabel*>("replaysLine"))
        replays << line->text();
    ASSERT_FALSE(replays.isEmpty());
    EXPECT_EQ(replays.first(), "Zone: example.org");
    QTest::keyClick(sheet->nameField(), Qt::Key_Return);
    ASSERT_EQ(store->entries().size(), 1);
    EXPECT_EQ(store->entries().front().kind, FavouriteKind::dnsZone);
}

// --- The add sheet ---

TEST_F(FavouritesUi, AddSheetOpensForTheDraftWithTheNameFocusedAndAddsAsTyped)
{
    QAction* add = window->findChild<QAction*>("addFavouriteAction");
    ASSERT_NE(add, nullptr);
    EXPECT_FALSE(add->isEnabled());
    // The host typed: the menus hear of it.
    state(ToolKind::server).current = favUiFavourite(FavouriteKind::standard, "example.org");
    emit state(ToolKind::server).inputsSet();
    ASSERT_NE(add, nullptr);
    ASSERT_TRUE(add->isEnabled());
    add->trigger();
    AddFavouriteSheet* sheet = addSheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    EXPECT_EQ(sheet->nameField()->text(), "example.org");
    EXPECT_TRUE(sheet->nameField()->hasFocus());
    EXPECT_EQ(sheet->addButton()->text(), "Add");
    EXPECT_EQ(sheet->existingNote(), nullptr);
    QStringList replays;
    for (QLabel* line : sheet->findChildren<QLabel*>("replaysLine"))
        replays << line->text();
    EXPECT_EQ(replays, store->summaryLines(*state(ToolKind::server).current));

    // Blank names cannot be added, not even with Return.
    for (const char* blank : { "", "   ", " \t ", "\u00A0 " }) {
        sheet->nameField()->clear();
        QTest::keyClicks(sheet->nameField(), QString::fromUtf8(blank));
        EXPECT_FALSE(sheet->addButton()->isEnabled()) << '"' << blank << '"';
        QTest::keyClick(sheet->nameField(), Qt::Key_Return);
        EXPECT_TRUE(store->entries().isEmpty());
        EXPECT_TRUE(model->favouriteDraft().has_value());
    }

    sheet->nameField()->clear();
    QTest::keyClicks(sheet->nameField(), " Home ");
    EXPECT_TRUE(sheet->addButton()->isEnabled());
    QTest::keyClick(sheet->nameField(), Qt::Key_Return);
    EXPECT_EQ(names(), QStringList { " Home " });
    EXPECT_FALSE(model->favouriteDraft().has_value());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(addSheet(), nullptr);
}

TEST_F(FavouritesUi, AddSheetForASavedCheckRenamesItKeepingItsIdentity)
{
    Favourite stored = favUiFavourite(FavouriteKind::advanced, "the old name", "srv.example");
    store->setEntries({ stored, favUiFavourite(FavouriteKind::standard, "other", "other.example") });
    Favourite again = stored;
    again.id = QUuid::createUuid();
    again.name = "srv.example";
    again.added = QDateTime::currentDateTimeUtc();
    state(ToolKind::serverAdvanced).current = again;
    model->setTool(ToolKind::serverAdvanced);
    model->addFavourite();

    AddFavouriteSheet* sheet = addSheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_NE(sheet->existingNote(), nullptr);
    EXPECT_EQ(sheet->existingNote()->text(),
        QString::fromUtf8("Already a favourite, as \u201Cthe old name\u201D: adding renames it."));
    EXPECT_EQ(sheet->addButton()->text(), "Rename");
    sheet->nameField()->selectAll();
    QTest::keyClicks(sheet->nameField(), "Staging");
    sheet->addButton()->click();

    ASSERT_EQ(store->entries().size(), 2);
    const Favourite& renamed = store->entries().front();
    EXPECT_EQ(renamed.name, "Staging");
    EXPECT_EQ(renamed.id, stored.id);
    EXPECT_EQ(renamed.added, stored.added);
    EXPECT_FALSE(model->favouriteDraft().has_value());
}

TEST_F(FavouritesUi, CancelAndEscapeStoreNothingAndClearTheDraft)
{
    state(ToolKind::server).current = favUiFavourite(FavouriteKind::standard, "example.org");
    const std::function<void(AddFavouriteSheet&)> ways[] = {
        [](AddFavouriteSheet& sheet) { sheet.cancelButton()->click(); },
        [](AddFavouriteSheet& sheet) { QTest::keyClick(sheet.nameField(), Qt::Key_Escape); },
        [](AddFavouriteSheet& sheet) { sheet.close(); },
    };
    for (const auto& dismiss : ways) {
        model->addFavourite();
        AddFavouriteSheet* sheet = addSheet();
        ASSERT_NE(sheet, nullptr);
        QTest::keyClicks(sheet->nameField(), " typed");
        dismiss(*sheet);
        EXPECT_FALSE(model->favouriteDraft().has_value());
        EXPECT_TRUE(store->entries().isEmpty());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(addSheet(), nullptr);
    }
}

TEST_F(FavouritesUi, ANewDraftReplacesTheSheetOfTheOldOne)
{
    FavouriteDraft first { QUuid::createUuid(), favUiFavourite(FavouriteKind::standard, "first"), std::nullopt };
    FavouriteDraft second { QUuid::createUuid(), favUiFavourite(FavouriteKind::dnsZone, "second"), std::nullopt };
    model->setFavouriteDraft(first);
    QPointer<AddFavouriteSheet> old = addSheet();
    ASSERT_TRUE(old);
    model->setFavouriteDraft(first);
    EXPECT_EQ(addSheet(), old.data());
    model->setFavouriteDraft(second);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(old);
    ASSERT_NE(addSheet(), nullptr);
    EXPECT_EQ(addSheet()->nameField()->text(), "second");
}

// --- The manager ---

TEST_F(FavouritesUi, ManagerHintAndButtonsFollowTheListAndTheSelection)
{
    FavouritesManagerSheet* sheet = openManager();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->hint()->text(),
        QString::fromUtf8("No favourites. Add to Favourites\u2026 (Ctrl+D) in a Server or DNS tool saves the current check."));
    EXPECT_FALSE(sheet->exportButton()->isEnabled());
    EXPECT_FALSE(sheet->deleteButton()->isEnabled());
    EXPECT_EQ(noticeOf(*sheet), "(none)");

    store->add(favUiFavourite(FavouriteKind::standard, "a", "a.example"));
    EXPECT_TRUE(sheet->hint()->text().startsWith("Double-click a name to edit it; drag to reorder."));
    EXPECT_TRUE(sheet->exportButton()->isEnabled());
    select(*sheet, { 0 });
    EXPECT_TRUE(sheet->deleteButton()->isEnabled());
    // Another change of the store keeps the selected row selected.
    store->add(favUiFavourite(FavouriteKind::standard, "b", "b.example"));
    EXPECT_EQ(sheet->selection(), QSet<QUuid> { store->entries().front().id });
    EXPECT_TRUE(sheet->deleteButton()->isEnabled());

    sheet->doneButton()->click();
    EXPECT_FALSE(model->showsFavouritesManager());
    EXPECT_TRUE(managerGone());
    // Each opening starts without a selection.
    sheet = openManager();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->selection().isEmpty());
    QTest::keyClick(sheet->list(), Qt::Key_Escape);
    EXPECT_FALSE(model->showsFavouritesManager());
    ASSERT_TRUE(managerGone());
    // Return in the list is the default button's: Done.
    sheet = openManager();
    ASSERT_NE(sheet, nullptr);
    QTest::keyClick(sheet->list(), Qt::Key_Return);
    EXPECT_FALSE(model->showsFavouritesManager());
}

TEST_F(FavouritesUi, DeleteRemovesEverySelectedRowByButtonOrKey)
{
    const std::function<void(FavouritesManagerSheet&)> ways[] = {
        [](FavouritesManagerSheet& sheet) { sheet.deleteButton()->click(); },
        [](FavouritesManagerSheet& sheet) {
            sheet.activateWindow();
            sheet.list()->setFocus();
            QTest::keyClick(sheet.list(), Qt::Key_Delete);
        },
    };
    for (const auto& remove : ways) {
        store->setEntries({ favUiFavourite(FavouriteKind::standard, "a", "a.example"),
            favUiFavourite(FavouriteKind::standard, "b", "b.example"),
            favUiFavourite(FavouriteKind::standard, "c", "c.example") });
        FavouritesManagerSheet* sheet = openManager();
        ASSERT_NE(sheet, nullptr);
        select(*sheet, { 0, 2 });
        remove(*sheet);
        EXPECT_EQ(names(), QStringList { "b" });
        EXPECT_TRUE(sheet->selection().isEmpty());
        EXPECT_FALSE(sheet->deleteButton()->isEnabled());
        model->setShowsFavouritesManager(false);
        ASSERT_TRUE(managerGone());
    }
}

TEST_F(FavouritesUi, RowMenuReplaysAndClosesOrDeletesThatRowAlone)
{
    store->setEntries({ favUiFavourite(FavouriteKind::dnsPropagation, "p", "p.example"),
        favUiFavourite(FavouriteKind::dnsZone, "z", "z.example") });
    FavouritesManagerSheet* sheet = openManager();
    ASSERT_NE(sheet, nullptr);
    select(*sheet, { 1 });
    auto menu = sheet->rowMenu(0);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(favUiMenuTexts(*menu), (QStringList { "Replay", "Delete" }));
    favUiItem(*menu, "Delete")->trigger();
    EXPECT_EQ(names(), QStringList { "z" });

    menu = sheet->rowMenu(0);
    favUiItem(*menu, "Replay")->trigger();
    EXPECT_EQ(model->tool(), ToolKind::dnsZone);
    EXPECT_EQ(state(ToolKind::dnsZone).replayed, QStringList { "z" });
    EXPECT_FALSE(model->showsFavouritesManager());
    menu.reset();
    EXPECT_TRUE(managerGone());
}

TEST_F(FavouritesUi, DoubleClickRenamesInPlaceReturnCommitsEscapeKeeps)
{
    store->setEntries({ favUiFavourite(FavouriteKind::standard, "old", "a.example"),
        favUiFavourite(FavouriteKind::standard, "other", "b.example") });
    FavouritesManagerSheet* sheet = openManager();
    ASSERT_NE(sheet, nullptr);
    const auto editName = [&](const QString& typed, Qt::Key end) {
        QWidget* viewport = sheet->list()->viewport();
        const QPoint at = sheet->list()->visualRect(sheet->rows()->index(0)).center();
        QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, at);
        auto* editor = sheet->list()->findChild<QLineEdit*>("favouriteNameEditor");
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->text(), store->entries().front().name);
        editor->selectAll();
        QTest::keyClicks(editor, typed);
        QTest::keyClick(editor, end);
        // Return commits through a queued call.
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    editName("Escaped", Qt::Key_Escape);
    EXPECT_EQ(names(), (QStringList { "old", "other" }));
    // Escape ended the editing, not the sheet.
    EXPECT_TRUE(model->showsFavouritesManager());
    EXPECT_TRUE(sheet->isVisible());
    editName("new", Qt::Key_Return);
    EXPECT_EQ(names(), (QStringList { "new", "other" }));
    // A blank name keeps the old one; the field closes all the same.
    editName("  ", Qt::Key_Return);
    EXPECT_EQ(names(), (QStringList { "new", "other" }));
    EXPECT_EQ(sheet->list()->findChild<QLineEdit*>("favouriteNameEditor"), nullptr);
}

TEST_F(FavouritesUi, DropsMoveTheDraggedRowsWhereTheyLand)
{
    struct Case
    {
        const char* name;
        std::vector<int> dragged;
        int row;
        int onto; // a drop onto a row: before it
        QStringList expected;
    };
    const Case cases[] = {
        { "last to the top", { 3 }, 0, -1, { "d", "a", "b", "c" } },
        { "first to the end", { 0 }, -1, -1, { "b", "c", "d", "a" } },
        { "two apart, between", { 0, 2 }, 2, -1, { "b", "a", "c", "d" } },
        { "onto a row goes before it", { 3 }, -1, 1, { "a", "d", "b", "c" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store->setEntries({ favUiFavourite(FavouriteKind::standard, "a", "a.example"),
            favUiFavourite(FavouriteKind::standard, "b", "b.example"),
            favUiFavourite(FavouriteKind::standard, "c", "c.example"),
            favUiFavourite(FavouriteKind::standard, "d", "d.example") });
        FavouritesListModel rows(store);
        QModelIndexList indexes;
        for (int row : c.dragged)
            indexes << rows.index(row);
        std::unique_ptr<QMimeData> data(rows.mimeData(indexes));
        // The rows follow the store; the view removes nothing itself.
        EXPECT_FALSE(rows.dropMimeData(data.get(), Qt::MoveAction, c.row, 0, c.onto < 0 ? QModelIndex() : rows.index(c.onto)));
        EXPECT_EQ(names(), c.expected);
        QStringList shown;
        for (int row = 0; row < rows.rowCount(); ++row)
            shown << rows.index(row).data().toString();
        EXPECT_EQ(shown, c.expected);
    }
}

TEST_F(FavouritesUi, RestoreTellsHowManyBuiltInFavouritesCameBack)
{
    store->setEntries(Favourites::samples());
    FavouritesManagerSheet* sheet = openManager();
    ASSERT_NE(sheet, nullptr);
    struct Case
    {
        int removed;
        const char* notice;
    };
    const Case cases[] = {
        { 0, "Every built-in favourite is already in the list." },
        { 1, "1 built-in favourite restored." },
        { 2, "2 built-in favourites restored." },
    };
    for (const Case& c : cases) {
        QSet<QUuid> ids;
        for (int i = 0; i < c.removed; ++i)
            ids << store->entries()[i * 3].id;
        store->remove(ids);
        sheet->restoreButton()->click();
        EXPECT_EQ(noticeOf(*sheet), c.notice);
        EXPECT_EQ(store->entries().size(), Favourites::samples().size());
    }
}

TEST_F(FavouritesUi, ImportTellsWhatCameInAndLeavesTheListAloneOnABadFile)
{
    const Favourite one = favUiFavourite(FavouriteKind::dnsZone, "imported zone", "imported.example");
    const QString good = folder.filePath("one.json");
    writeFile(good, encodeFavourites({ one }));
    const QString bad = folder.filePath("notes.json");
    writeFile(bad, "not json at all");
    store->setEntries({ favUiFavourite(FavouriteKind::standard, "kept", "kept.example") });
    FavouritesManagerSheet* sheet = openManager();
    ASSERT_NE(sheet, nullptr);

    const auto importing = [&](const std::optional<QString>& path) {
        panels->chosenFiles.push_back(path ? QList<QUrl> { QUrl::fromLocalFile(*path) } : QList<QUrl> {});
        sheet->importButton()->click();
        testing::processEventsUntil([&] { return panels->chosenFiles.empty(); });
    };
    importing(good);
    testing::processEventsUntil([&] { return noticeOf(*sheet) != "(none)"; });
    EXPECT_EQ(noticeOf(*sheet), QString::fromUtf8("1 favourite imported from \u201Cone.json\u201D."));
    EXPECT_EQ(names(), (QStringList { "kept", "imported zone" }));
    const auto& call = panels->calls.back();
    EXPECT_EQ(call.operation, "chooseFiles");
    EXPECT_FALSE(call.allowsMultiple);
    EXPECT_EQ(call.message, "Choose a favourites file exported by Vantrel");
    EXPECT_EQ(call.window, sheet);

    const QString before = noticeOf(*sheet);
    importing(good);
    testing::processEventsUntil([&] { return noticeOf(*sheet) != before; });
    EXPECT_EQ(noticeOf(*sheet),
        QString::fromUtf8("Nothing new: every favourite in \u201Cone.json\u201D is already in the list."));

    importing(bad);
    testing::processEventsUntil([&] { return noticeOf(*sheet).contains("notes.json"); });
    EXPECT_TRUE(noticeOf(*sheet).startsWith(QString::fromUtf8("\u201Cnotes.json\u201D is not a favourites file: ")))
        << noticeOf(*sheet).toStdString();
    EXPECT_EQ(names(), (QStringList { "kept", "imported zone" }));

    // A cancelled panel leaves the notice as it was.
    const QString last = noticeOf(*sheet);
    importing(std::nullopt);
    EXPECT_EQ(noticeOf(*sheet), last);
}

TEST_F(FavouritesUi, ExportOffersTheWholeListAsJSON)
{
    store->setEntries({ favUiFavourite(FavouriteKind::standard, "a", "a.example"),
        favUiFavourite(FavouriteKind::dnsLookup, "b", "b.example") });
    FavouritesManagerSheet* sheet = openManager();
    ASSERT_NE(sheet, nullptr);
    sheet->exportButton()->click();
    testing::processEventsUntil([&] { return !panels->calls.empty(); });
    ASSERT_EQ(panels->calls.size(), 1u);
    const auto& call = panels->calls.front();
    EXPECT_EQ(call.operation, "saveFile");
    EXPECT_EQ(call.window, sheet);
    ASSERT_EQ(call.files.size(), 1u);
    EXPECT_EQ(call.files.front().suggestedName, "Vantrel Favourites.json");
    EXPECT_EQ(call.files.front().contentType, "public.json");
    EXPECT_EQ(call.files.front().data, store->exportData());
    EXPECT_EQ(noticeOf(*sheet), "(none)");
}

TEST_F(FavouritesUi, AFailedSaveIsShownInTheManagerUntilASaveWorks)
{
    FavouritesManagerSheet* sheet = openManager();
    ASSERT_NE(sheet, nullptr);
    EXPECT_FALSE(sheet->saveProblem()->isVisibleTo(sheet));
    // The file's place becomes a folder: no save can replace it.
    ASSERT_TRUE(QFile::remove(storePath()));
    ASSERT_TRUE(QDir().mkpath(storePath()));
    store->add(favUiFavourite(FavouriteKind::standard, "a", "a.example"));
    store->saveNow();
    EXPECT_TRUE(sheet->saveProblem()->isVisibleTo(sheet));
    EXPECT_FALSE(sheet->saveProblem()->text().isEmpty());
    EXPECT_EQ(names(), QStringList { "a" });

    ASSERT_TRUE(QDir(storePath()).removeRecursively());
    store->saveNow();
    EXPECT_FALSE(sheet->saveProblem()->isVisibleTo(sheet));
}

// --- Pictures ---

TEST_F(FavouritesUi, SheetsAndMenuInLightAndDarkAtTheSmallestWindow)
{
    window->resize(window->minimumSize());
    QApplication::processEvents();
    {
        testing::ScopedPalette palette(lightPalette());
        FavouritesManagerSheet* empty = openManager();
        ASSERT_NE(empty, nullptr);
        testing::saveArtefact(empty->grab().toImage(), QStringLiteral("favourites-manager-empty-light.png"));
        model->setShowsFavouritesManager(false);
        ASSERT_TRUE(managerGone());
    }
    Favourite advanced = favUiFavourite(FavouriteKind::advanced, "staging.example.org · SNI www.example.org", "staging.example.org");
    advanced.serverName = "www.example.org";
    advanced.connectAddress = "192.0.2.10";
    advanced.compareWithoutSNI = true;
    advanced.checkRevocation = true;
    advanced.anchorPEM = "-----BEGIN CERTIFICATE-----";
    advanced.anchorName = "private-ca.pem";
    QList<Favourite> list = Favourites::samples();
    list.insert(1, advanced);
    list << favUiFavourite(FavouriteKind::dnsLookup, "example.org (MX)") << favUiFavourite(FavouriteKind::dnsZone, "example.org zone");
    store->setEntries(list);

    for (const bool dark : { false, true }) {
        testing::ScopedPalette palette(dark ? darkPalette() : lightPalette());
        const QString look = dark ? QStringLiteral("dark") : QStringLiteral("light");

        model->setFavouriteDraft(FavouriteDraft { QUuid::createUuid(), advanced, list.at(1) });
        AddFavouriteSheet* sheet = addSheet();
        ASSERT_NE(sheet, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
        EXPECT_LE(sheet->width(), window->width());
        EXPECT_LE(sheet->height(), window->height());
        for (QLabel* label : sheet->findChildren<QLabel*>())
            EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->text().toStdString();
        testing::saveArtefact(sheet->grab().toImage(), QStringLiteral("favourites-add-sheet-%1.png").arg(look));
        sheet->reject();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        FavouritesManagerSheet* manager = openManager();
        ASSERT_NE(manager, nullptr);
        select(*manager, { 1 });
        manager->restoreButton()->click();
        EXPECT_LE(manager->width(), window->width());
        EXPECT_LE(manager->height(), window->height());
        EXPECT_GE(manager->list()->height(), 260);
        testing::saveArtefact(manager->grab().toImage(), QStringLiteral("favourites-manager-%1.png").arg(look));
        model->setShowsFavouritesManager(false);
        ASSERT_TRUE(managerGone());

        QMenu* submenu = window->findChild<QMenu*>("favouritesMenu");
        ASSERT_NE(submenu, nullptr);
        submenu->popup(window->mapToGlobal(QPoint(0, 0)));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(submenu));
        testing::saveArtefact(submenu->grab().toImage(), QStringLiteral("favourites-menu-%1.png").arg(look));
        submenu->hide();
    }
}

// --- The unreadable file ---

class FavouritesUnreadableFile : public FavouritesUi
{
public:
    void SetUp() override { }
};

TEST_F(FavouritesUnreadableFile, TheFirstWindowTellsOnceWhereTheFileWasKept)
{
    ASSERT_TRUE(folder.isValid());
    writeFile(storePath(), "{ not a list");
    store = std::make_shared<Favourites>(storePath());
    ASSERT_TRUE(store->hasUnreadableNotice());
    AppServices services = testing::services();
    services.favourites = store;
    openWindow(favUiToolTable(), services);
    QMessageBox* message = nullptr;
    ASSERT_TRUE(testing::processEventsUntil([&] {
        message = window->findChild<QMessageBox*>("unreadableFavouritesMessage");
        return message != nullptr;
    }));
    EXPECT_FALSE(message->text().isEmpty());
    EXPECT_FALSE(store->hasUnreadableNotice());

    MainWindow* second = nullptr;
    manager->openWindow();
    second = manager->windows().back();
    ASSERT_NE(second, window);
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_EQ(second->findChild<QMessageBox*>("unreadableFavouritesMessage"), nullptr);
}

} // namespace
} // namespace vantrel::app
