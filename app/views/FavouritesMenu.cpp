#include "views/FavouritesMenu.h"

#include "Icons.h"
#include "core/Favourites.h"
#include "core/QtText.h"
#include "core/WindowModel.h"
#include "views/ViewSupport.h"

#include <QAction>
#include <QEvent>
#include <QMenu>

namespace vantrel::app {

namespace {

// A tool's title over its favourites: not selectable, a little bolder than the items.
void addFavouritesHeader(QMenu& menu, const QString& text)
{
    QAction* header = menu.addAction(text);
    header->setObjectName(QStringLiteral("favouritesHeader"));
    header->setEnabled(false);
    QFont font = menu.font();
    font.setWeight(QFont::DemiBold);
    header->setFont(font);
}

void addFavouriteItem(QMenu& menu, WindowModel* model, const Favourites& store, const Favourite& favourite)
{
    QAction* item = menu.addAction(favourite.name);
    item->setObjectName(QStringLiteral("favouriteItem"));
    item->setData(favourite.id);
    item->setToolTip(store.summaryLines(favourite).join(QStringLiteral(" \u00B7 ")));
    QObject::connect(item, &QAction::triggered, &menu, [model = QPointer<WindowModel>(model), favourite] {
        if (model)
            model->replay(favourite);
    });
}

} // namespace

void fillFavouritesMenu(QMenu& menu, WindowModel* model, const Favourites* store)
{
    menu.clear();
    menu.setToolTipsVisible(true);
    std::vector<FavouriteKind> kinds;
    if (store) {
        for (FavouriteKind kind : allFavouriteKinds) {
            if (!store->favourites(kind).empty())
                kinds.push_back(kind);
        }
    }
    if (kinds.empty()) {
        QAction* none = menu.addAction(QStringLiteral("No favourites"));
        none->setObjectName(QStringLiteral("noFavourites"));
        none->setEnabled(false);
    } else if (kinds.size() < 2) {
        for (const Favourite& favourite : store->favourites(kinds.front()))
            addFavouriteItem(menu, model, *store, favourite);
    } else {
        for (FavouriteKind kind : kinds) {
            addFavouritesHeader(menu, qtText(title(toolKind(kind))));
            for (const Favourite& favourite : store->favourites(kind))
                addFavouriteItem(menu, model, *store, favourite);
        }
    }
    menu.addSeparator();
    QAction* manage = menu.addAction(QStringLiteral("Manage Favourites\u2026"));
    manage->setObjectName(QStringLiteral("manageFavourites"));
    manage->setEnabled(model != nullptr);
    QObject::connect(manage, &QAction::triggered, &menu, [model = QPointer<WindowModel>(model)] {
        if (model)
            model->setShowsFavouritesManager(true);
    });
}

// --- FavouritesMenu ---

FavouritesMenu::FavouritesMenu(WindowModel& model, QWidget* parent)
    : QToolButton(parent)
    , m_model(&model)
    , m_store(model.services().favourites)
{
    setObjectName(QStringLiteral("favouritesButton"));
    setText(QStringLiteral("Favourites"));
    setToolTip(QStringLiteral("Saved checks; Add to Favourites\u2026%1 saves the current one").arg(keyHint("addFavourite")));
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setPopupMode(QToolButton::InstantPopup);
    setMenu(new QMenu(this));
    connect(menu(), &QMenu::aboutToShow, this, &FavouritesMenu::rebuild);
    drawIcon();
    rebuild();
}

void FavouritesMenu::rebuild()
{
    fillFavouritesMenu(*menu(), m_model.data(), m_store.get());
}

void FavouritesMenu::drawIcon()
{
    setIcon(symbolIcon("star", palette().color(QPalette::ButtonText)));
}

void FavouritesMenu::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange)
        drawIcon();
    QToolButton::changeEvent(event);
}

} // namespace vantrel::app
