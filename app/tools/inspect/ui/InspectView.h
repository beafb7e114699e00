#pragma once

#include "protocol/Inspect.h"

#include <QWidget>
#include <initializer_list>
#include <memory>
#include <vector>

class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace vantrel::app {

class Card;
class DropZone;
class InspectObjectList;
class InspectState;
class ObjectCards;
class ObjectRow;
class PassphraseSheetBinding;
class WindowModel;

// The Inspect tool's view: a drop zone while nothing is read, the list of objects when the input
// held several, the problem of the last reading, and the selected object's cards. It keeps no state:
// everything lives in the window's InspectState and the window's raw-output switch.
class InspectView final : public QWidget
{
    Q_OBJECT

public:
    InspectView(InspectState& state, WindowModel& model, QWidget* parent = nullptr);
    ~InspectView() override;

    QToolButton* openButton() const { return m_open; }
    QToolButton* clearButton() const { return m_clear; }
    QScrollArea* scrollArea() const { return m_scroll; }
    // The parts shown now; null when left out.
    DropZone* dropZone() const { return m_dropZone; }
    QWidget* progress() const { return m_progress; }
    Card* objectList() const { return m_list; }
    Card* problemCard() const { return m_problem; }
    ObjectCards* objectCards() const { return m_cards; }
    // One slot per listed object: its row, or null while the row is out of view and not made.
    const std::vector<ObjectRow*>& objectRows() const;
    InspectObjectList* objectListRows() const { return m_objectList; }
    PassphraseSheetBinding& passphraseSheet() const { return *m_sheet; }

    // The subtitle of an object's row: its summary line, and for a certificate that is a system
    // root or a cross-signed copy of one, what it is.
    QString rowSubtitle(const protocol::InspectedObject& object) const;

private:
    void showObjects();
    void retitleList();
    void showSubtitles();
    void showDropZone();
    void showProblem();
    void showCards();
    Card* makeListCard();
    // Puts a part into the column after the earlier parts shown.
    void place(QWidget* part, std::initializer_list<const QWidget*> earlier);
    template <class Part> void remove(Part*& part);

    InspectState& m_state;
    WindowModel& m_model;
    QToolButton* m_open = nullptr;
    QToolButton* m_clear = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_content = nullptr;
    QVBoxLayout* m_column = nullptr;
    DropZone* m_dropZone = nullptr;
    QWidget* m_progress = nullptr;
    Card* m_list = nullptr;
    Card* m_problem = nullptr;
    ObjectCards* m_cards = nullptr;
    InspectObjectList* m_objectList = nullptr;
    std::unique_ptr<PassphraseSheetBinding> m_sheet;
};

} // namespace vantrel::app
