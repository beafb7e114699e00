#pragma once

#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

class QLabel;
class QScrollArea;

namespace vantrel::app {

class CardRow;
class ObjectRow;

// The rows of the Inspect tool's object list. Each row is a CardRow holding an ObjectRow, as in any
// card, but a row widget is made only while its row is within a screen of what the scroll area shows:
// a bundle of thousands of certificates gets a few dozen widgets, and the list's height is worked out
// from the texts without any. A change of selection or of a subtitle remakes only the rows it touches.
// Titles and subtitles that do not fit end in "…" and carry the whole text in their tool tips.
class InspectObjectList final : public QWidget
{
    Q_OBJECT

public:
    struct Entry
    {
        std::string_view symbol;
        QString title;
        QString subtitle;
    };

    // `scroll` is the scroll area the list sits in; `pem` gives a row's PEM text (Copy PEM, drags).
    InspectObjectList(QScrollArea& scroll, int inset, std::function<QString(std::size_t)> pem,
        QWidget* parent = nullptr);
    ~InspectObjectList() override;

    void setEntries(std::vector<Entry> entries, std::int64_t selectedIndex);
    void setSelectedIndex(std::int64_t index);
    // Remakes only the rows whose subtitle changed.
    void setSubtitles(const std::vector<QString>& subtitles);

    std::size_t count() const { return m_entries.size(); }
    const Entry& entry(std::size_t index) const { return m_entries[index]; }
    // One slot per row: its ObjectRow, or null while the row has no widget.
    const std::vector<ObjectRow*>& rows() const { return m_objectRows; }
    // Where a row goes, in the list's coordinates, at the list's width.
    QRect rowRect(std::size_t index) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void rowClicked(std::size_t index);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Measures;

    int rowHeight(std::size_t index, int width) const;
    int totalHeight(int width) const;
    // Works the rows' places out again at the list's width and moves the rows made.
    void placeRows();
    // Makes the rows near the scroll area's view, drops those far from it.
    void fillView();
    void makeRow(std::size_t index);
    void dropRow(std::size_t index);
    void remakeRow(std::size_t index);
    void measure();

    QScrollArea& m_scroll;
    int m_inset;
    std::function<QString(std::size_t)> m_pem;
    std::vector<Entry> m_entries;
    // The width of each subtitle on one line, in the subtitle's font.
    std::vector<int> m_subtitleWidths;
    std::int64_t m_selectedIndex = 0;
    std::vector<CardRow*> m_cardRows;
    std::vector<ObjectRow*> m_objectRows;
    // The top of each row and, last, the height of all, at m_placedWidth.
    std::vector<int> m_tops;
    int m_placedWidth = -1;
    std::unique_ptr<Measures> m_measures;
    bool m_filling = false;
};

// Cuts a label's text to what fits its width in at most `lines` lines, ending in "…"; the label's
// tool tip then holds the whole text. The label keeps the cut as it is resized.
void elideLabel(QLabel& label, const QString& text, int lines);

} // namespace vantrel::app
