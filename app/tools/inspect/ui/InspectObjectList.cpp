/*
 * Shows a long list through few widgets: row heights come from measured sample rows and text
 * widths, and widgets are made only near the visible part. measure fills the sizes, placeRows
 * turns them into row tops, and fillView makes and drops rows by those tops, so the three depend
 * on each other in that order. Scrolling, moving, showing and resizing lead to fillView; changes
 * of font, width, selection or subtitle lead to placeRows. The entries hold the truth, and a row
 * widget is a throwaway copy of one entry.
 */
#include "tools/inspect/ui/InspectObjectList.h"

#include "views/Cards.h"
#include "views/CertificateSections.h"
#include "views/ViewSupport.h"

#include <QAction>
#include <QEvent>
#include <QFontMetricsF>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

namespace vantrel::app {

namespace {

// Keeps a label's text cut to its width.
class LabelElider final : public QObject
{
public:
    // The label is the parent, so the elider goes when the label goes and its reference cannot
    // dangle.
    LabelElider(QLabel& label, QString text, int lines)
        : QObject(&label)
        , m_label(label)
        , m_text(std::move(text))
        , m_lines(lines)
    {
        label.installEventFilter(this);
        apply();
    }

    void apply()
    {
        bool cut = false;
        // Cutting starts from the whole text each time, not from what the label shows, so a label
        // that grows gets its words back.
        const QStringList lines = wrappedLines(m_text, m_label.font(), m_label.contentsRect().width(), m_lines, &cut);
        m_label.setText(cut ? lines.join(u'\n') : m_text);
        // Clears the tool tip when all fits; otherwise the one from a narrower width would stay.
        m_label.setToolTip(cut ? m_text : QString());
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A font change alters what fits without any change of size, so both events cut again.
        if (watched == &m_label && (event->type() == QEvent::Resize || event->type() == QEvent::FontChange))
            apply();
        return QObject::eventFilter(watched, event);
    }

private:
    QLabel& m_label;
    QString m_text;
    int m_lines;
};

QLabel* titleLabel(const ObjectRow& row)
{
    // Found by object name: makeRow dereferences the result, so ObjectRow has to keep a label
    // under this name. The same holds for the subtitle.
    return row.findChild<QLabel*>(QStringLiteral("objectTitle"));
}

QLabel* subtitleLabel(const ObjectRow& row)
{
    return row.findChild<QLabel*>(QStringLiteral("objectSubtitle"));
}

} // namespace

void elideLabel(QLabel& label, const QString& text, int lines)
{
    // The label gives way to its neighbours and shows what fits; it no longer widens its row.
    QSizePolicy policy = label.sizePolicy();
    policy.setHorizontalPolicy(QSizePolicy::Ignored);
    label.setSizePolicy(policy);
    delete label.findChild<LabelElider*>(QString(), Qt::FindDirectChildrenOnly);
    new LabelElider(label, text, lines);
}

// What rows measure at this font: heights with a subtitle of one line and of two, and the width the
// rest of a row takes beside its subtitle, unselected and selected.
struct InspectObjectList::Measures
{
    // Heights include the divider; rowHeight takes it off for the last row.
    int oneLine = 0;
    int twoLines = 0;
    // Indexed by the selected flag: 0 for a plain row, 1 for a selected one.
    int besideSubtitle[2] = { 0, 0 };
    int minimumWidth = 0;
    QFont subtitleFont;
};

// The scroll area is held by reference and has to outlive the list, and its viewport has to be an
// ancestor of it, since fillView maps coordinates between the two.
InspectObjectList::InspectObjectList(
    QScrollArea& scroll, int inset, std::function<QString(std::size_t)> pem, QWidget* parent)
    : QWidget(parent)
    , m_scroll(scroll)
    , m_inset(inset)
    , m_pem(std::move(pem))
{
    setObjectName(QStringLiteral("inspectObjectList"));
    setSizePolicy(heightForWidthPolicy(QSizePolicy::Preferred, QSizePolicy::Fixed));
    // A viewport that grows taller shows more rows without any event on the list itself.
    scroll.viewport()->installEventFilter(this);
    connect(scroll.verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { fillView(); });
    // Every size calculation dereferences m_measures unchecked, so it has to be filled before the
    // constructor ends.
    measure();
}

InspectObjectList::~InspectObjectList() = default;

void InspectObjectList::measure()
{
    // Rows shown off screen, made as the list makes its own.
    constexpr int probeWidth = 800;
    const QString longText = QStringLiteral("Certificate request").repeated(40);
    auto probe = [&](const QString& subtitle, bool selected) {
        auto row = std::make_unique<CardRow>(
            new ObjectRow("key", QStringLiteral("x"), subtitle, selected, accentColor), false);
        row->setInset(m_inset);
        row->setFont(font());
        row->setAttribute(Qt::WA_DontShowOnScreen);
        row->resize(probeWidth, 200);
        // Shown, though not on screen, and with its layouts activated by hand, so that the label
        // has its real geometry when it is read below.
        row->show();
        row->layout()->activate();
        if (QLayout* inner = row->content()->layout())
            inner->activate();
        return row;
    };
    auto measures = std::make_unique<Measures>();
    for (const bool selected : { false, true }) {
        const auto row = probe(QStringLiteral("x"), selected);
        const auto* objectRow = static_cast<const ObjectRow*>(row->content());
        const QLabel* subtitle = subtitleLabel(*objectRow);
        // What is left of the probe width after the subtitle is taken to be the same at any width.
        // If the label gets 700 of 800, the rest is 100, and a row 400 wide leaves 300 for its
        // subtitle.
        measures->besideSubtitle[selected] = probeWidth - subtitle->contentsRect().width();
        if (!selected) {
            measures->oneLine = row->heightForWidth(probeWidth);
            measures->subtitleFont = subtitle->font();
            measures->minimumWidth = row->minimumSizeHint().width();
        }
    }
    // The repeated text is 760 characters long, far too much for one line at the probe width, so
    // the row takes its taller form.
    measures->twoLines = probe(longText, false)->heightForWidth(probeWidth);
    m_measures = std::move(measures);

    const QFontMetricsF metrics(m_measures->subtitleFont);
    m_subtitleWidths.resize(m_entries.size());
    // The widths belong to the old font and have to follow the new one. Rounded up, so 300.2
    // counts as 301 and is not taken to fit into 300.
    for (std::size_t i = 0; i < m_entries.size(); ++i)
        m_subtitleWidths[i] = int(std::ceil(metrics.horizontalAdvance(m_entries[i].subtitle)));
}

void InspectObjectList::setEntries(std::vector<Entry> entries, std::int64_t selectedIndex)
{
    // All old rows go before the entries change: the slots are sized by the old entries, and each
    // row's click handler carries its old index.
    for (std::size_t i = 0; i < m_cardRows.size(); ++i)
        dropRow(i);
    m_entries = std::move(entries);
    m_selectedIndex = selectedIndex;
    m_cardRows.assign(m_entries.size(), nullptr);
    m_objectRows.assign(m_entries.size(), nullptr);
    const QFontMetricsF metrics(m_measures->subtitleFont);
    m_subtitleWidths.resize(m_entries.size());
    for (std::size_t i = 0; i < m_entries.size(); ++i)
        m_subtitleWidths[i] = int(std::ceil(metrics.horizontalAdvance(m_entries[i].subtitle)));
    placeRows();
    // Makes rows at once, and each asks m_pem for its text, so the callback must already answer
    // for the new entries when setEntries is called.
    fillView();
}

void InspectObjectList::setSelectedIndex(std::int64_t index)
{
    if (index == m_selectedIndex)
        return;
    const std::int64_t before = m_selectedIndex;
    m_selectedIndex = index;
    // A selected row is narrower beside its mark, so its subtitle may take another line.
    placeRows();
    for (const std::int64_t changed : { before, index }) {
        // Either index may lie outside the list, for instance -1 for no selection; such an index
        // has no row to remake.
        if (changed >= 0 && std::size_t(changed) < m_entries.size())
            remakeRow(std::size_t(changed));
    }
}

void InspectObjectList::setSubtitles(const std::vector<QString>& subtitles)
{
    const QFontMetricsF metrics(m_measures->subtitleFont);
    std::vector<std::size_t> changed;
    // Matched by position up to the shorter of the two lists; entries beyond it keep their
    // subtitles.
    for (std::size_t i = 0; i < m_entries.size() && i < subtitles.size(); ++i) {
        if (m_entries[i].subtitle == subtitles[i])
            continue;
        m_entries[i].subtitle = subtitles[i];
        m_subtitleWidths[i] = int(std::ceil(metrics.horizontalAdvance(subtitles[i])));
        changed.push_back(i);
    }
    if (changed.empty())
        return;
    placeRows();
    for (const std::size_t i : changed)
        remakeRow(i);
}

int InspectObjectList::rowHeight(std::size_t index, int width) const
{
    const bool selected = std::int64_t(index) == m_selectedIndex;
    // With 100 taken beside the subtitle, a row 400 wide has room for 300: a subtitle 300 wide
    // stays on one line, one of 301 takes two.
    const int room = width - m_measures->besideSubtitle[selected];
    const int height = m_subtitleWidths[index] <= room ? m_measures->oneLine : m_measures->twoLines;
    // The last row has no divider under it.
    return index + 1 == m_entries.size() ? height - 1 : height;
}

int InspectObjectList::totalHeight(int width) const
{
    // The last element of m_tops is the sum for the placed width; any other width is added up row
    // by row without moving anything.
    if (width == m_placedWidth && !m_tops.empty())
        return m_tops.back();
    int total = 0;
    for (std::size_t i = 0; i < m_entries.size(); ++i)
        total += rowHeight(i, width);
    return total;
}

int InspectObjectList::heightForWidth(int width) const
{
    return totalHeight(width);
}

QSize InspectObjectList::sizeHint() const
{
    // m_placedWidth is -1 before the first placement, and then the minimum width counts.
    const int width = std::max(m_measures->minimumWidth, m_placedWidth);
    return { width, totalHeight(width) };
}

QSize InspectObjectList::minimumSizeHint() const
{
    return { m_measures->minimumWidth, 0 };
}

QRect InspectObjectList::rowRect(std::size_t index) const
{
    // An index past the end, or a list not placed yet, gives an empty rectangle.
    if (index + 1 >= m_tops.size())
        return {};
    return QRect(0, m_tops[index], width(), m_tops[index + 1] - m_tops[index]);
}

void InspectObjectList::placeRows()
{
    const int before = m_tops.empty() ? -1 : m_tops.back();
    const int width = this->width();
    // One more than the rows, so each height is the difference of two neighbours. Heights of 40,
    // 40 and 39 give 0, 40, 80 and 119, and row 1 runs from 40 to 80.
    m_tops.resize(m_entries.size() + 1);
    int top = 0;
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        m_tops[i] = top;
        top += rowHeight(i, width);
    }
    m_tops.back() = top;
    m_placedWidth = width;
    for (std::size_t i = 0; i < m_cardRows.size(); ++i) {
        if (m_cardRows[i])
            m_cardRows[i]->setGeometry(rowRect(i));
    }
    // Layouts are told only when the total has changed; -1 stands for not placed yet, so the first
    // placement counts as a change.
    if (top != before)
        updateGeometry();
}

void InspectObjectList::fillView()
{
    // Making, showing or dropping rows may send events that lead back here; the flag makes such a
    // nested call return while the slots are being changed.
    if (m_filling || m_entries.empty())
        return;
    m_filling = true;
    const QWidget* viewport = m_scroll.viewport();
    // A list not shown yet is about to be shown from its top.
    const int top = isVisible() ? mapFrom(viewport, QPoint(0, 0)).y() : 0;
    const int screen = std::max(viewport->height(), 1);
    // One screen above and below what shows is made ahead; rows further than two are dropped.
    const auto rowAt = [this](int y) {
        // Finds the first row starting below y and steps back one. With tops 0, 40, 80 and total
        // 119, y 45 gives row 1, -10 is raised to row 0, and 500 gives row 2, as the total is left
        // out of the search.
        const auto after = std::upper_bound(m_tops.begin(), m_tops.end() - 1, y);
        return std::size_t(std::max<std::ptrdiff_t>(0, after - m_tops.begin() - 1));
    };
    // With a screen of 600 and the view at 1200, rows from 600 to 2400 are made and rows from 0 to
    // 3000 are kept. The gap between the bands stops small scrolls back and forth from making and
    // dropping the same rows.
    const std::size_t first = rowAt(top - screen);
    const std::size_t last = rowAt(top + 2 * screen);
    const std::size_t keepFirst = rowAt(top - 2 * screen);
    const std::size_t keepLast = rowAt(top + 3 * screen);
    for (std::size_t i = 0; i < m_cardRows.size(); ++i) {
        if (m_cardRows[i] && (i < keepFirst || i > keepLast))
            dropRow(i);
    }
    for (std::size_t i = first; i <= last && i < m_entries.size(); ++i) {
        if (!m_cardRows[i])
            makeRow(i);
    }
    m_filling = false;
}

void InspectObjectList::makeRow(std::size_t index)
{
    const Entry& entry = m_entries[index];
    auto* objectRow = new ObjectRow(
        entry.symbol, entry.title, entry.subtitle, std::int64_t(index) == m_selectedIndex, accentColor, this);
    // One line for the title and at most two for the subtitle, matching the two heights rowHeight
    // chooses from.
    elideLabel(*titleLabel(*objectRow), entry.title, 1);
    elideLabel(*subtitleLabel(*objectRow), entry.subtitle, 2);
    connect(objectRow, &ObjectRow::clicked, this, [this, index] { emit rowClicked(index); });
    // Fetched once when the row is made; the menu action and the drag keep this text until the row
    // is remade.
    const QString pem = m_pem(index);
    objectRow->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* copyPEM = new QAction(QStringLiteral("Copy PEM"), objectRow);
    connect(copyPEM, &QAction::triggered, objectRow, [pem] { copyPlainText(pem); });
    objectRow->addAction(copyPEM);
    dragsText(*objectRow, pem);

    // The second argument marks the last row, and has to agree with the pixel rowHeight takes off
    // for it.
    auto* cardRow = new CardRow(objectRow, index + 1 == m_entries.size(), this);
    cardRow->setInset(m_inset);
    cardRow->setGeometry(rowRect(index));
    cardRow->show();
    m_cardRows[index] = cardRow;
    m_objectRows[index] = objectRow;
}

void InspectObjectList::dropRow(std::size_t index)
{
    if (CardRow* row = m_cardRows[index]) {
        // A row may be dropped from its own click: it goes once the event is over.
        row->hide();
        row->deleteLater();
    }
    // Cleared at once although the widget lives a little longer, so a new row can take the slot
    // straight away.
    m_cardRows[index] = nullptr;
    m_objectRows[index] = nullptr;
}

void InspectObjectList::remakeRow(std::size_t index)
{
    // A row without a widget needs nothing: makeRow will read the updated entry when the row comes
    // near the view.
    if (!m_cardRows[index])
        return;
    dropRow(index);
    makeRow(index);
}

bool InspectObjectList::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::StyleChange: {
        const bool result = QWidget::event(event);
        // After the base class has handled the change, and before placeRows, which would otherwise
        // use the sizes of the old font.
        measure();
        placeRows();
        return result;
    }
    case QEvent::Show:
    // Scrolling moves the list inside the viewport, so a move can bring other rows into view.
    case QEvent::Move: {
        const bool result = QWidget::event(event);
        fillView();
        return result;
    }
    default:
        return QWidget::event(event);
    }
}

bool InspectObjectList::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_scroll.viewport() && event->type() == QEvent::Resize)
        fillView();
    return QWidget::eventFilter(watched, event);
}

void InspectObjectList::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A change of height alone, such as the one placeRows itself asks for, places nothing again,
    // so the two do not chase each other.
    if (width() != m_placedWidth)
        placeRows();
    fillView();
}

} // namespace vantrel::app
