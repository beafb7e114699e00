#include "FavouritesUiTesting.h"
#include "core/WindowModel.h"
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
            if (other != menu && other->isVisibleTo(row)) {
                EXPECT_GT(other->x(), menu->x()) << other->metaObject()->className();
            }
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

} // namespace
} // namespace vantrel::app
