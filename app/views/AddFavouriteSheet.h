#pragma once

#include "core/Favourites.h"
#include "views/ViewSupport.h"

#include <QDialog>
#include <QPointer>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;

namespace vantrel::app {

class WindowModel;

// Names the favourite of the window's pending draft and adds it to the store: the Name field (which
// has the focus), what the favourite replays, a note when the same check is already saved (then the
// default button renames it), Cancel and Add or Rename. A window-modal sheet; it works on its own
// copy of the draft, and closing it in any way clears the model's draft.
class AddFavouriteSheet final : public QDialog
{
    Q_OBJECT

public:
    AddFavouriteSheet(WindowModel& model, std::shared_ptr<Favourites> store, FavouriteDraft draft, QWidget* parent);

    const FavouriteDraft& draft() const { return m_draft; }
    QLineEdit* nameField() const { return m_name; }
    QPushButton* addButton() const { return m_add; }
    QPushButton* cancelButton() const { return m_cancel; }
    // The "Already a favourite" note; null when the check is not saved yet.
    QLabel* existingNote() const { return m_existing; }

    // The default button and Return: adds the draft under the typed name, then closes.
    void accept() override;
    // Cancel and Escape: closes without touching the store.
    void reject() override;

private:
    void nameEdited(const QString& name);

    QPointer<WindowModel> m_model;
    std::shared_ptr<Favourites> m_store;
    FavouriteDraft m_draft;
    QLineEdit* m_name = nullptr;
    QPushButton* m_add = nullptr;
    QPushButton* m_cancel = nullptr;
    QLabel* m_existing = nullptr;
};

// Keeps a window's add sheet in step with its model's draft: a draft shows a sheet, a draft with
// another id a new one, none closes it.
class AddFavouriteSheetBinding final : public QObject
{
    Q_OBJECT

public:
    AddFavouriteSheetBinding(WindowModel& model, QWidget* window);

    AddFavouriteSheet* sheet() const { return m_sheet.get(); }

private:
    void follow();

    WindowModel& m_model;
    QPointer<QWidget> m_window;
    HeldSheet<AddFavouriteSheet> m_sheet;
};

} // namespace vantrel::app
