#pragma once

#include "Fixtures.h"
#include "UiEnvironment.h"
#include "ViewTestSupport.h"
#include "app/core/FakeFilePanels.h"
#include "core/Favourites.h"
#include "core/WindowModel.h"
#include "toolset/ToolList.h"
#include "views/AddFavouriteSheet.h"
#include "views/FavouritesManagerSheet.h"

#include <QAction>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <vector>

namespace vantrel::app {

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

inline ToolTable favUiToolTable()
{
    std::vector<ToolRow> rows;
    for (FavouriteKind kind : allFavouriteKinds)
        rows.push_back({ toolKind(kind), [](const AppServices&) { return std::make_unique<FavUiToolState>(); }, {}, {} });
    return ToolTable(rows);
}

inline Favourite favUiFavourite(FavouriteKind kind, const QString& name, const QString& host = QStringLiteral("example.org"))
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
inline QStringList favUiMenuTexts(const QMenu& menu)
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

inline QAction* favUiItem(const QMenu& menu, const QString& text)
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
        if (sheet) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet));
        }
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

} // namespace vantrel::app
