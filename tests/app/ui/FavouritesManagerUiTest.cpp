/*
 * Drives the favourites manager through its real buttons, keys and menus and checks the result in
 * the store, the model and the sheet's own texts. The store holds the list: a change made in the
 * sheet goes to it, and an open sheet follows the store's changes in turn. The model's flag
 * decides whether the manager shows, and a closed sheet goes away a little later, so tests that
 * open it again wait for managerGone first. File panels are answered from a queue and recorded
 * instead of shown. The last parts save pictures in both palettes and cover a favourites file that
 * can't be read.
 */
#include "FavouritesUiTesting.h"
#include "look/Appearance.h"

#include <QApplication>
#include <QDir>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

namespace vantrel::app {
namespace {

// --- The manager ---

TEST_F(FavouritesUi, ManagerHintAndButtonsFollowTheListAndTheSelection)
{
    // The store is empty at this point, so the sheet opens with its advice for an empty list and
    // with nothing to export or delete.
    FavouritesManagerSheet* sheet = openManager();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->hint()->text(),
        QString::fromUtf8("No favourites. Add to Favourites\u2026 (Ctrl+D) in a Server or DNS tool saves the current check."));
    EXPECT_FALSE(sheet->exportButton()->isEnabled());
    EXPECT_FALSE(sheet->deleteButton()->isEnabled());
    EXPECT_EQ(noticeOf(*sheet), "(none)");

    // Goes straight to the store while the sheet is open: the hint and the buttons have to follow
    // without reopening.
    store->add(favUiFavourite(FavouriteKind::standard, "a", "a.example"));
    EXPECT_TRUE(sheet->hint()->text().startsWith("Double-click a name to edit it; drag to reorder."));
    EXPECT_TRUE(sheet->exportButton()->isEnabled());
    select(*sheet, { 0 });
    EXPECT_TRUE(sheet->deleteButton()->isEnabled());
    // Another change of the store keeps the selected row selected.
    store->add(favUiFavourite(FavouriteKind::standard, "b", "b.example"));
    // The selection is given as ids, not row numbers, so it can be compared with the entry itself
    // after the list has been rebuilt.
    EXPECT_EQ(sheet->selection(), QSet<QUuid> { store->entries().front().id });
    EXPECT_TRUE(sheet->deleteButton()->isEnabled());

    // The button clears the model's flag at once; the sheet itself is destroyed afterwards, which
    // is what managerGone waits for.
    sheet->doneButton()->click();
    EXPECT_FALSE(model->showsFavouritesManager());
    EXPECT_TRUE(managerGone());
    // Each opening starts without a selection.
    sheet = openManager();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->selection().isEmpty());
    // The key goes to the list, where the focus usually is, and still has to close the sheet.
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
    // Both ways must give the same result, so the loop runs one set of checks over them.
    const std::function<void(FavouritesManagerSheet&)> ways[] = {
        [](FavouritesManagerSheet& sheet) { sheet.deleteButton()->click(); },
        [](FavouritesManagerSheet& sheet) {
            // A key press acts on the focused widget of the active window, so both are set up
            // before Delete is sent.
            sheet.activateWindow();
            sheet.list()->setFocus();
            QTest::keyClick(sheet.list(), Qt::Key_Delete);
        },
    };
    for (const auto& remove : ways) {
        // Refilled for each way, since the round before left only "b".
        store->setEntries({ favUiFavourite(FavouriteKind::standard, "a", "a.example"),
            favUiFavourite(FavouriteKind::standard, "b", "b.example"),
            favUiFavourite(FavouriteKind::standard, "c", "c.example") });
        FavouritesManagerSheet* sheet = openManager();
        ASSERT_NE(sheet, nullptr);
        // The rows are not neighbours on purpose. Once row 0 is gone, "c" moves from row 2 to row
        // 1, so a removal that went by the old row numbers would miss it.
        select(*sheet, { 0, 2 });
        remove(*sheet);
        EXPECT_EQ(names(), QStringList { "b" });
        EXPECT_TRUE(sheet->selection().isEmpty());
        EXPECT_FALSE(sheet->deleteButton()->isEnabled());
        // Closes through the model, so that the next round opens a new sheet instead of finding
        // this one.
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
    // Row 1 is selected while the menu is opened for row 0. Deleting "p" and keeping "z" shows
    // that the menu acts on its own row and not on the selection.
    select(*sheet, { 1 });
    auto menu = sheet->rowMenu(0);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(favUiMenuTexts(*menu), (QStringList { "Replay", "Delete" }));
    favUiItem(*menu, "Delete")->trigger();
    EXPECT_EQ(names(), QStringList { "z" });

    // The menu is asked for again because the rows have moved up: row 0 is now "z".
    menu = sheet->rowMenu(0);
    favUiItem(*menu, "Replay")->trigger();
    // Replaying switches to the tool that matches the favourite's kind, hands the favourite to
    // that tool's state and closes the manager.
    EXPECT_EQ(model->tool(), ToolKind::dnsZone);
    EXPECT_EQ(state(ToolKind::dnsZone).replayed, QStringList { "z" });
    EXPECT_FALSE(model->showsFavouritesManager());
    // The test owns the menu, so it lets go of it before the sheet is destroyed.
    menu.reset();
    EXPECT_TRUE(managerGone());
}

TEST_F(FavouritesUi, DoubleClickRenamesInPlaceReturnCommitsEscapeKeeps)
{
    store->setEntries({ favUiFavourite(FavouriteKind::standard, "old", "a.example"),
        favUiFavourite(FavouriteKind::standard, "other", "b.example") });
    FavouritesManagerSheet* sheet = openManager();
    ASSERT_NE(sheet, nullptr);
    // Edits the name in row 0 and ends with the given key. A failed ASSERT in here leaves only the
    // lambda, so the test itself carries on with its next line.
    const auto editName = [&](const QString& typed, Qt::Key end) {
        QWidget* viewport = sheet->list()->viewport();
        // visualRect answers in the viewport's coordinates, so the mouse events go to the viewport
        // and not to the list around it.
        const QPoint at = sheet->list()->visualRect(sheet->rows()->index(0)).center();
        QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, at);
        auto* editor = sheet->list()->findChild<QLineEdit*>("favouriteNameEditor");
        ASSERT_NE(editor, nullptr);
        // The field opens with the current name, so typing without selecting it first would add to
        // the old text.
        EXPECT_EQ(editor->text(), store->entries().front().name);
        editor->selectAll();
        QTest::keyClicks(editor, typed);
        QTest::keyClick(editor, end);
        // Return commits through a queued call.
        QApplication::processEvents();
        // processEvents leaves deferred deletions alone, so the closed editor is destroyed here.
        // Otherwise the next findChild could return the old field, and the last check of this test
        // would still find one.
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

// Works on the list model without a view: it packs the dragged rows as MIME data and drops them by
// hand, as a view would.
TEST_F(FavouritesUi, DropsMoveTheDraggedRowsWhereTheyLand)
{
    struct Case
    {
        const char* name;
        std::vector<int> dragged;
        // The row to insert before, counted before anything moves. With -1 here and no target row,
        // the drop lies below the last row and goes to the end.
        int row;
        int onto; // a drop onto a row: before it
        QStringList expected;
    };
    // In "two apart, between", "a" and "c" are dropped before row 2 of a, b, c, d. Row 2 is "c"
    // itself, so only "b" stays ahead of them, then come "a" and "c" in their old order, then "d".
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
        // mimeData hands over a new object that the caller has to delete.
        std::unique_ptr<QMimeData> data(rows.mimeData(indexes));
        // The rows follow the store; the view removes nothing itself.
        EXPECT_FALSE(rows.dropMimeData(data.get(), Qt::MoveAction, c.row, 0, c.onto < 0 ? QModelIndex() : rows.index(c.onto)));
        EXPECT_EQ(names(), c.expected);
        // The store's order was checked above; this reads the model's rows as well, to show that
        // the two agree.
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
        // How many built-in favourites to take out before restoring. The notice has its own
        // wording for none, for one and for several.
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
        // Steps of three pick entries that are apart: removing two takes entries 0 and 3.
        for (int i = 0; i < c.removed; ++i)
            ids << store->entries()[i * 3].id;
        // With nothing to remove the set is empty and the list stays complete, which is the case
        // where restoring has nothing to add.
        store->remove(ids);
        sheet->restoreButton()->click();
        EXPECT_EQ(noticeOf(*sheet), c.notice);
        // The count is back at the full set, so nothing was added twice, and the next case starts
        // from a complete list.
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

    // Queues one answer for the file panel, then clicks Import. No path gives an empty list, which
    // stands for a cancelled panel.
    const auto importing = [&](const std::optional<QString>& path) {
        panels->chosenFiles.push_back(path ? QList<QUrl> { QUrl::fromLocalFile(*path) } : QList<QUrl> {});
        sheet->importButton()->click();
        // Ends when the panel has taken its answer. The file may not have been read by then, so
        // callers that expect a new notice wait for it themselves.
        testing::processEventsUntil([&] { return panels->chosenFiles.empty(); });
    };
    importing(good);
    testing::processEventsUntil([&] { return noticeOf(*sheet) != "(none)"; });
    EXPECT_EQ(noticeOf(*sheet), QString::fromUtf8("1 favourite imported from \u201Cone.json\u201D."));
    // Imported entries go after those already in the list.
    EXPECT_EQ(names(), (QStringList { "kept", "imported zone" }));
    // Refers to an element of the recorded calls, so it is read before the next import can add
    // another.
    const auto& call = panels->calls.back();
    EXPECT_EQ(call.operation, "chooseFiles");
    EXPECT_FALSE(call.allowsMultiple);
    EXPECT_EQ(call.message, "Choose a favourites file exported by Vantrel");
    // The panel belongs to the sheet, not to the main window behind it.
    EXPECT_EQ(call.window, sheet);

    const QString before = noticeOf(*sheet);
    importing(good);
    // A notice is already showing, so waiting for a text other than "(none)" would end at once;
    // the test waits for it to change.
    testing::processEventsUntil([&] { return noticeOf(*sheet) != before; });
    EXPECT_EQ(noticeOf(*sheet),
        QString::fromUtf8("Nothing new: every favourite in \u201Cone.json\u201D is already in the list."));

    importing(bad);
    testing::processEventsUntil([&] { return noticeOf(*sheet).contains("notes.json"); });
    // Only the beginning is compared, because the reason after the colon is the decoder's own
    // text.
    EXPECT_TRUE(noticeOf(*sheet).startsWith(QString::fromUtf8("\u201Cnotes.json\u201D is not a favourites file: ")))
        << noticeOf(*sheet).toStdString();
    // The list is the same as after the first import: neither the repeated file nor the bad one
    // changed it.
    EXPECT_EQ(names(), (QStringList { "kept", "imported zone" }));

    // A cancelled panel leaves the notice as it was.
    const QString last = noticeOf(*sheet);
    importing(std::nullopt);
    // Cancelling gives no change to wait for, so the notice is compared as soon as the panel has
    // been answered.
    EXPECT_EQ(noticeOf(*sheet), last);
}

TEST_F(FavouritesUi, ExportOffersTheWholeListAsJSON)
{
    store->setEntries({ favUiFavourite(FavouriteKind::standard, "a", "a.example"),
        favUiFavourite(FavouriteKind::dnsLookup, "b", "b.example") });
    FavouritesManagerSheet* sheet = openManager();
    ASSERT_NE(sheet, nullptr);
    sheet->exportButton()->click();
    // The panel is asked for some time after the click, so the test waits for the call to be
    // recorded.
    testing::processEventsUntil([&] { return !panels->calls.empty(); });
    ASSERT_EQ(panels->calls.size(), 1u);
    const auto& call = panels->calls.front();
    EXPECT_EQ(call.operation, "saveFile");
    EXPECT_EQ(call.window, sheet);
    ASSERT_EQ(call.files.size(), 1u);
    EXPECT_EQ(call.files.front().suggestedName, "Vantrel Favourites.json");
    EXPECT_EQ(call.files.front().contentType, "public.json");
    // Compared with the store's own export, so this test doesn't depend on how the JSON is laid
    // out.
    EXPECT_EQ(call.files.front().data, store->exportData());
    // An export leaves the notice line empty; notices here tell of imports and restores.
    EXPECT_EQ(noticeOf(*sheet), "(none)");
}

TEST_F(FavouritesUi, AFailedSaveIsShownInTheManagerUntilASaveWorks)
{
    FavouritesManagerSheet* sheet = openManager();
    ASSERT_NE(sheet, nullptr);
    // isVisibleTo asks whether the label would show if the sheet does, so the answer doesn't
    // depend on the window being on screen.
    EXPECT_FALSE(sheet->saveProblem()->isVisibleTo(sheet));
    // The file's place becomes a folder: no save can replace it.
    ASSERT_TRUE(QFile::remove(storePath()));
    ASSERT_TRUE(QDir().mkpath(storePath()));
    store->add(favUiFavourite(FavouriteKind::standard, "a", "a.example"));
    // Saves at once, so the failure is known when the call returns.
    store->saveNow();
    EXPECT_TRUE(sheet->saveProblem()->isVisibleTo(sheet));
    EXPECT_FALSE(sheet->saveProblem()->text().isEmpty());
    // The new entry stays in the list although it could not be written, so a later save can still
    // store it.
    EXPECT_EQ(names(), QStringList { "a" });

    // Clears the path again. The next save works, and that alone takes the message away, without
    // reopening the sheet.
    ASSERT_TRUE(QDir(storePath()).removeRecursively());
    store->saveNow();
    EXPECT_FALSE(sheet->saveProblem()->isVisibleTo(sheet));
}

// --- Pictures ---

TEST_F(FavouritesUi, SheetsAndMenuInLightAndDarkAtTheSmallestWindow)
{
    // The smallest window is the hardest case for the size checks below: sheets have to fit inside
    // it.
    window->resize(window->minimumSize());
    QApplication::processEvents();
    {
        testing::ScopedPalette palette(lightPalette());
        // Pictured before the store is filled, since the empty look can't be had afterwards.
        FavouritesManagerSheet* empty = openManager();
        ASSERT_NE(empty, nullptr);
        testing::saveArtefact(empty->grab().toImage(), QStringLiteral("favourites-manager-empty-light.png"));
        model->setShowsFavouritesManager(false);
        ASSERT_TRUE(managerGone());
    }
    // Sets the server name, address, both checks and the anchor, so that the sheets have a long
    // name and many details to fit in.
    Favourite advanced = favUiFavourite(FavouriteKind::advanced, "staging.example.org · SNI www.example.org", "staging.example.org");
    advanced.serverName = "www.example.org";
    advanced.connectAddress = "192.0.2.10";
    advanced.compareWithoutSNI = true;
    advanced.checkRevocation = true;
    advanced.anchorPEM = "-----BEGIN CERTIFICATE-----";
    advanced.anchorName = "private-ca.pem";
    QList<Favourite> list = Favourites::samples();
    // Put at index 1, which the draft and the selection below both rely on.
    list.insert(1, advanced);
    list << favUiFavourite(FavouriteKind::dnsLookup, "example.org (MX)") << favUiFavourite(FavouriteKind::dnsZone, "example.org zone");
    store->setEntries(list);

    for (const bool dark : { false, true }) {
        testing::ScopedPalette palette(dark ? darkPalette() : lightPalette());
        const QString look = dark ? QStringLiteral("dark") : QStringLiteral("light");

        // Setting a draft on the model is what brings up the sheet for adding a favourite.
        model->setFavouriteDraft(FavouriteDraft { QUuid::createUuid(), advanced, list.at(1) });
        AddFavouriteSheet* sheet = addSheet();
        ASSERT_NE(sheet, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
        EXPECT_LE(sheet->width(), window->width());
        EXPECT_LE(sheet->height(), window->height());
        // Compares the height a label got with the height its text needs at that width, so wrapped
        // text that is cut off fails here.
        for (QLabel* label : sheet->findChildren<QLabel*>())
            EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->text().toStdString();
        testing::saveArtefact(sheet->grab().toImage(), QStringLiteral("favourites-add-sheet-%1.png").arg(look));
        sheet->reject();
        // Destroys the rejected sheet now, so that it isn't still around when the manager opens.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        FavouritesManagerSheet* manager = openManager();
        ASSERT_NE(manager, nullptr);
        select(*manager, { 1 });
        // The list already holds the built-in favourites, so this changes nothing but puts a
        // notice in the picture.
        manager->restoreButton()->click();
        EXPECT_LE(manager->width(), window->width());
        EXPECT_LE(manager->height(), window->height());
        // Even at the smallest window the list must keep a usable height instead of being squeezed
        // by the texts and buttons around it.
        EXPECT_GE(manager->list()->height(), 260);
        testing::saveArtefact(manager->grab().toImage(), QStringLiteral("favourites-manager-%1.png").arg(look));
        model->setShowsFavouritesManager(false);
        ASSERT_TRUE(managerGone());

        QMenu* submenu = window->findChild<QMenu*>("favouritesMenu");
        ASSERT_NE(submenu, nullptr);
        // popup returns at once, whereas exec would block the test until the menu closed.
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
    // Left empty to skip the base fixture's setup: the broken file has to be in place before a
    // store reads it and before a window opens, so the test does these steps itself.
    void SetUp() override { }
};

TEST_F(FavouritesUnreadableFile, TheFirstWindowTellsOnceWhereTheFileWasKept)
{
    ASSERT_TRUE(folder.isValid());
    // Written before the store is made, because the store reads its file when it is constructed.
    writeFile(storePath(), "{ not a list");
    store = std::make_shared<Favourites>(storePath());
    ASSERT_TRUE(store->hasUnreadableNotice());
    AppServices services = testing::services();
    services.favourites = store;
    openWindow(favUiToolTable(), services);
    QMessageBox* message = nullptr;
    // The message appears some time after the window opens, so the test looks for it until it
    // exists.
    ASSERT_TRUE(testing::processEventsUntil([&] {
        message = window->findChild<QMessageBox*>("unreadableFavouritesMessage");
        return message != nullptr;
    }));
    EXPECT_FALSE(message->text().isEmpty());
    // Showing the message uses up the notice. The store is shared by the windows, so a later one
    // finds nothing left to tell.
    EXPECT_FALSE(store->hasUnreadableNotice());

    MainWindow* second = nullptr;
    manager->openWindow();
    second = manager->windows().back();
    ASSERT_NE(second, window);
    // A message that must not come can't be waited for; two passes give queued calls, and calls
    // queued by those, the chance to show it.
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_EQ(second->findChild<QMessageBox*>("unreadableFavouritesMessage"), nullptr);
}

} // namespace
} // namespace vantrel::app
