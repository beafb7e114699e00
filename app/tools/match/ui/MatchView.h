#pragma once

#include "core/ToolInputs.h"
#include "protocol/Conversion.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace vantrel::app {

class Card;
class DropZone;
class MatchState;
class PassphraseSheetBinding;
class WindowModel;

// One slot of the Match tool, bound to one of the state's slots: empty, a drop zone that puts
// whatever is dropped into this slot; filled, the input's name and a Remove button.
class SlotView final : public QWidget
{
    Q_OBJECT

public:
    using Getter = std::function<std::optional<SlotInput>()>;
    using Setter = std::function<void(std::optional<SlotInput>)>;

    SlotView(QString title, std::string symbol, Getter input, Setter setInput, QWidget* parent = nullptr);

    // Shows the bound slot as it is now.
    void refresh();

    bool isFilled() const { return m_filled; }
    DropZone* dropZone() const { return m_dropZone; }
    QPushButton* removeButton() const { return m_remove; }
    QLabel* nameLabel() const { return m_name; }

    // A slot drop: the first file read whole (none when it cannot be read), or the text.
    void takeFiles(const QList<QUrl>& files);
    void takeText(const QString& text);

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_title;
    std::string m_symbol;
    Getter m_input;
    Setter m_setInput;
    bool m_filled = false;
    QVBoxLayout* m_layout = nullptr;
    QWidget* m_content = nullptr;
    DropZone* m_dropZone = nullptr;
    QPushButton* m_remove = nullptr;
    QLabel* m_name = nullptr;
};

// The Match tool's view: three slots, the problem, the pairwise verdicts and a summary card of each
// object the engine read. It decides nothing: the state runs the match whenever a slot changes.
class MatchView final : public QWidget
{
    Q_OBJECT

public:
    MatchView(MatchState& state, WindowModel& model, QWidget* parent = nullptr);
    ~MatchView() override;

    SlotView* certificateSlot() const { return m_slots[0]; }
    SlotView* privateKeySlot() const { return m_slots[1]; }
    SlotView* requestSlot() const { return m_slots[2]; }
    QToolButton* openButton() const { return m_open; }
    QToolButton* clearButton() const { return m_clear; }
    QScrollArea* scrollArea() const { return m_scroll; }
    PassphraseSheetBinding& passphraseSheet() const { return *m_sheet; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void refreshResults();
    void refreshButtons();

    MatchState& m_state;
    WindowModel& m_model;
    QScrollArea* m_scroll = nullptr;
    QToolButton* m_open = nullptr;
    QToolButton* m_clear = nullptr;
    SlotView* m_slots[3] = {};
    QLabel* m_hint = nullptr;
    QWidget* m_results = nullptr;
    QVBoxLayout* m_resultsLayout = nullptr;
    std::unique_ptr<PassphraseSheetBinding> m_sheet;
};

// The verdict rows of a result, in the fixed pair order, without the pairs the engine gave none for.
std::vector<std::pair<QString, protocol::MatchVerdict>> verdictPairs(const protocol::MatchResult& result);

} // namespace vantrel::app
