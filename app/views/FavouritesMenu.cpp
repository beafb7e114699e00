/*
 * Turns the store's favourites into menu items and keeps that menu short enough for the screen.
 * One pass, fill(), empties the menu and builds it with at most a given number of favourites;
 * fillFavouritesMenu() repeats the pass with smaller numbers until the result fits. The tool
 * button runs this each time its menu is about to show, so changes in the store need no signal
 * here. Items reach the model through a QPointer, so one chosen after the model is gone does
 * nothing.
 */
#include "views/FavouritesMenu.h"

#include "core/Favourites.h"
#include "core/QtText.h"
#include "core/SafeFileName.h"
#include "core/WindowModel.h"
#include "look/Icons.h"
#include "views/ViewSupport.h"

#include <QAction>
#include <QEvent>
#include <QMenu>
#include <QScreen>

#include <algorithm>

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

// At most this many favourites are items; the manager lists the rest. Fewer when a screen is too
// short for them in one column.
constexpr int mostShownFavourites = 30;
constexpr int fewestShownFavourites = 5;

// The handler holds its own copy of the favourite, so it doesn't depend on the store's entry
// staying in place while the menu is open.
void addFavouriteItem(QMenu& menu, WindowModel* model, const Favourites& store, const Favourite& favourite)
{
    QAction* item = menu.addAction(shownText(favourite.name));
    item->setObjectName(QStringLiteral("favouriteItem"));
    item->setData(favourite.id);
    item->setToolTip(shownText(store.summaryLines(favourite).join(QStringLiteral(" \u00B7 "))));
    QObject::connect(item, &QAction::triggered, &menu, [model = QPointer<WindowModel>(model), favourite] {
        if (model)
            model->replay(favourite);
    });
}

void addManagerItem(QMenu& menu, WindowModel* model, const QString& text, const QString& objectName)
{
    QAction* item = menu.addAction(text);
    item->setObjectName(objectName);
    item->setEnabled(model != nullptr);
    QObject::connect(item, &QAction::triggered, &menu, [model = QPointer<WindowModel>(model)] {
        if (model)
            model->setShowsFavouritesManager(true);
    });
}

// clear() deletes the actions the menu owns, and their connections go with them, so repeated
// passes don't pile up items or handlers.
void fill(QMenu& menu, WindowModel* model, const Favourites* store, int limit)
{
    menu.clear();
    menu.setToolTipsVisible(true);
    std::vector<FavouriteKind> kinds;
    if (store) {
        for (FavouriteKind kind : allFavouriteKinds) {
            const auto& entries = store->entries();
            if (std::any_of(entries.begin(), entries.end(), [kind](const Favourite& f) { return f.kind == kind; }))
                kinds.push_back(kind);
        }
    }
    if (kinds.empty()) {
        QAction* none = menu.addAction(QStringLiteral("No favourites"));
        none->setObjectName(QStringLiteral("noFavourites"));
        none->setEnabled(false);
    } else {
        int shown = 0;
        for (FavouriteKind kind : kinds) {
            // Checked before the header is added, so a tool whose favourites are all cut gets no
            // header: with a limit of 30 and 30 favourites of the first tool, the second tool's
            // title is left out.
            if (shown == limit)
                break;
            if (kinds.size() > 1)
                addFavouritesHeader(menu, qtText(title(toolKind(kind))));
            for (const Favourite& favourite : store->entries()) {
                if (favourite.kind != kind)
                    continue;
                if (shown == limit)
                    break;
                addFavouriteItem(menu, model, *store, favourite);
                ++shown;
            }
        }
        // With 34 favourites and a limit of 30 the item reads "Show All 34 Favourites…": the
        // number is the whole store, not the remainder.
        const qsizetype total = store->entries().size();
        if (total > shown)
            addManagerItem(menu, model, QStringLiteral("Show All %1 Favourites\u2026").arg(total),
                QStringLiteral("allFavourites"));
    }
    menu.addSeparator();
    addManagerItem(menu, model, QStringLiteral("Manage Favourites\u2026"), QStringLiteral("manageFavourites"));
}

// Whether the menu's items stand in one column no taller than its screen.
bool fitsOneColumn(QMenu& menu)
{
    const QList<QAction*> actions = menu.actions();
    if (actions.isEmpty())
        return true;
    const QScreen* screen = menu.screen();
    const int available = screen ? screen->availableGeometry().height() : 0;
    // QMenu wraps items that don't fit into further columns, so a last item with another left edge
    // than the first means more than one column. Without a screen the height is 0 and only this
    // test counts.
    return menu.actionGeometry(actions.last()).left() == menu.actionGeometry(actions.first()).left()
        && (available <= 0 || menu.sizeHint().height() <= available);
}

} // namespace

void fillFavouritesMenu(QMenu& menu, WindowModel* model, const Favourites* store)
{
    int limit = mostShownFavourites;
    fill(menu, model, store, limit);
    // Each step costs a full refill, since only a built menu can be measured. With 30 favourites
    // the step to 29 gains no room, because the Show All item takes the freed place; 28 is the
    // first that does. At 5 the loop ends even if the menu is still too tall.
    while (limit > fewestShownFavourites && !fitsOneColumn(menu)) {
        limit -= 1;
        fill(menu, model, store, limit);
    }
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
    // aboutToShow comes before the menu is placed, so the items can still change.
    connect(menu(), &QMenu::aboutToShow, this, &FavouritesMenu::rebuild);
    drawIcon();
    // Fitted to the screen when it opens; until then it only must not be empty.
    fill(*menu(), m_model.data(), m_store.get(), mostShownFavourites);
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
    // The icon is drawn in the palette's text colour of the moment and would keep the old colour
    // after a change of theme.
    if (event->type() == QEvent::PaletteChange)
        drawIcon();
    QToolButton::changeEvent(event);
}

} // namespace vantrel::app
