#pragma once

#include <QPointer>
#include <QToolButton>
#include <memory>

class QMenu;

namespace vantrel::app {

class Favourites;
class WindowModel;

// The items of a favourites menu, made afresh: "No favourites" when the store is empty; else the
// favourites in store order, one flat list when they belong to fewer than two tools, else grouped
// under a header per tool (in the order of the favourite kinds); then a separator and "Manage
// Favourites…". Only the first favourites in that order are items, about thirty and never more
// than the screen holds in one column; "Show All N Favourites…" after them opens the manager.
// Names and summaries show without hidden characters. A favourite replays in the model's window;
// Manage opens the model's manager. Without a model the favourites do nothing and Manage is disabled.
void fillFavouritesMenu(QMenu& menu, WindowModel* model, const Favourites* store);

// The Favourites menu of a tool's form: the star and "Favourites", the same items as the Server
// menu's submenu for the window's model, made again each time it opens.
class FavouritesMenu final : public QToolButton
{
    Q_OBJECT

public:
    explicit FavouritesMenu(WindowModel& model, QWidget* parent = nullptr);

    // Fills the menu again from the store.
    void rebuild();

protected:
    void changeEvent(QEvent* event) override;

private:
    void drawIcon();

    QPointer<WindowModel> m_model;
    std::shared_ptr<Favourites> m_store;
};

} // namespace vantrel::app
