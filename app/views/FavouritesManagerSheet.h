#pragma once

#include "core/Favourites.h"
#include "views/ViewSupport.h"

#include <QAbstractListModel>
#include <QDialog>
#include <QListView>
#include <QPointer>
#include <QSet>
#include <QUuid>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

class QLabel;
class QMenu;
class QPushButton;

namespace vantrel::app {

class WindowModel;

// The store's favourites as list rows, in store order: the name (edited in place: Return renames
// through the store), the tool's title and the summary. Rows are dragged to a new place; a drop
// moves them in the store, and the rows follow the store.
class FavouritesListModel final : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role { idRole = Qt::UserRole + 1, toolTitleRole, summaryRole };

    explicit FavouritesListModel(std::shared_ptr<Favourites> store, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    // Moves the dragged rows in the store, before the row given (-1 or past the end: to the end;
    // dropped onto a row: before it). Answers false: the rows are not removed by the view, they
    // follow the store.
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
        const QModelIndex& parent) override;

    const Favourite* favourite(int row) const;
    int rowOf(const QUuid& id) const;

private:
    std::shared_ptr<Favourites> m_store;
    QList<Favourite> m_rows;
};

// Lists, renames, reorders, replays and deletes the store's favourites, restores the built-in ones
// and exports or imports the list through the application's file panels. A window-modal sheet:
// Done, Escape or closing it clears the model's manager flag. The selection starts empty and the
// notice line hidden each time it opens.
class FavouritesManagerSheet final : public QDialog
{
    Q_OBJECT

public:
    FavouritesManagerSheet(WindowModel& model, std::shared_ptr<Favourites> store, QWidget* parent);

    QListView* list() const { return m_list; }
    FavouritesListModel* rows() const { return m_rows; }
    QLabel* hint() const { return m_hint; }
    QLabel* notice() const { return m_notice; }
    QLabel* saveProblem() const { return m_saveProblem; }
    QPushButton* deleteButton() const { return m_delete; }
    QPushButton* restoreButton() const { return m_restore; }
    QPushButton* importButton() const { return m_import; }
    QPushButton* exportButton() const { return m_export; }
    QPushButton* doneButton() const { return m_done; }

    // The ids of the selected rows.
    QSet<QUuid> selection() const;
    // The menu of a row ("Replay", "Delete"), as its context menu shows it.
    std::unique_ptr<QMenu> rowMenu(int row);

    void deleteSelection();
    void restoreBuiltIn();
    QCoro::Task<> importFile();
    QCoro::Task<> exportFile();
    void replay(const QUuid& id);

    // Done and Escape.
    void reject() override;

protected:
    void changeEvent(QEvent* event) override;

private:
    void showNotice(const std::optional<QString>& text);
    void refresh();
    void showSaveProblem();

    QPointer<WindowModel> m_model;
    std::shared_ptr<Favourites> m_store;
    FavouritesListModel* m_rows = nullptr;
    QListView* m_list = nullptr;
    QLabel* m_hint = nullptr;
    QLabel* m_notice = nullptr;
    QLabel* m_saveProblem = nullptr;
    QPushButton* m_delete = nullptr;
    QPushButton* m_restore = nullptr;
    QPushButton* m_import = nullptr;
    QPushButton* m_export = nullptr;
    QPushButton* m_done = nullptr;
    // The selection by id, kept across the rows' resets.
    QSet<QUuid> m_selected;
};

// Keeps a window's manager sheet in step with its model's flag: true shows a fresh sheet, false
// closes it.
class FavouritesManagerBinding final : public QObject
{
    Q_OBJECT

public:
    FavouritesManagerBinding(WindowModel& model, QWidget* window);

    FavouritesManagerSheet* sheet() const { return m_sheet.get(); }

private:
    void follow();

    WindowModel& m_model;
    QPointer<QWidget> m_window;
    HeldSheet<FavouritesManagerSheet> m_sheet;
};

// Tells, in a message on the window, that the favourites file could not be read and where it is
// kept, when the store still holds that notice: once, on the first window that asks.
void tellOfUnreadableFavourites(WindowModel& model, QWidget* window);

} // namespace vantrel::app
