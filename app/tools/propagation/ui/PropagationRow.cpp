/*
 * Draws the table of a propagation check: a header and one row per resolver, each laying out four
 * columns by hand. The widths depend only on the total width, so header and rows line up without
 * sharing a layout. PropagationLine::of() flattens a row and its verdict into plain texts, and
 * setLine() compares them with what is shown and updates the widgets in place. Long names are
 * elided, while verdicts and notes may wrap, so the height of a row follows from its width.
 */
#include "tools/propagation/ui/PropagationRow.h"

#include "basics/Formatting.h"
#include "core/QtText.h"
#include "views/DNSCards.h"
#include "views/ViewSupport.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QVBoxLayout>
#include <algorithm>

namespace vantrel::app {

namespace {

// The note starts under the verdict text, past the mark and its gap.
constexpr int noteIndent = 22;
constexpr int markGap = 6;
constexpr int ttlGap = 6;
constexpr int lineGap = 3;
constexpr int globeSide = 12;
constexpr int globeGap = 4;

// Wrapping widgets are measured at the given width, others by their hint. An explicit minimum
// height is honoured as well, since setGeometry() is called without a layout to enforce it.
int heightAt(const QWidget& widget, int width)
{
    const int height = widget.hasHeightForWidth() ? widget.heightForWidth(width) : widget.sizeHint().height();
    return std::max(height, widget.minimumHeight());
}

// The parts pass to the new widget through its layout. The caller must place the stack itself, as
// it starts without a parent.
QWidget* stackOf(std::initializer_list<QWidget*> parts, int spacing)
{
    auto* stack = new QWidget;
    auto* column = new QVBoxLayout(stack);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    for (QWidget* part : parts)
        column->addWidget(part);
    // Takes up the spare height, so that the parts stay at the top when another column is taller.
    column->addStretch(1);
    return stack;
}

} // namespace

QLabel* dimmedLabel(const QString& text, TextStyle style, QWidget* parent)
{
    auto* label = new ColouredLabel(text, secondaryColor, parent);
    label->setFont(textFont(label->font(), style));
    return label;
}

// --- PropagationLine ---

PropagationLine PropagationLine::of(
    const DNSPropagationState::Row& row, const DNSPropagationState::Verdict& verdict)
{
    PropagationLine line;
    line.location = row.locationText();
    line.resolver = row.resolverName();
    line.address = row.addressText();
    line.tone = verdict.tone;
    line.verdict = verdict.text;
    line.note = verdict.note;
    // Three states follow from the time: an answer gives its duration, a failure a dash, and a
    // pending row none, which display() shows as a progress bar.
    if (const dns::DNSQueryResult* answer = row.answer()) {
        const auto records = answer->answersOfQueriedType();
        // An answer without records of the type, such as NXDOMAIN, has a time but no TTL.
        // Otherwise the first record speaks for the set.
        if (!records.empty())
            line.ttl = QStringLiteral("TTL ") + QString::number(records.front().ttl);
        line.time = qtText(Formatting::milliseconds(answer->elapsedMilliseconds));
    } else if (row.failure()) {
        line.time = QStringLiteral("\u2014");
    }
    return line;
}

// --- PropagationColumnWidths ---

PropagationColumnWidths PropagationColumnWidths::at(int width)
{
    // Four columns have three gaps between them. The time column is fixed; the other three share
    // the rest.
    const int flexible = std::max(0, width - 3 * spacing - time);
    int location = locationIdeal;
    int resolver = resolverIdeal;
    // The names get their ideal widths until the answer would fall below its minimum; then they
    // give way first.
    if (flexible - location - resolver < answerMinimum) {
        const int names = flexible - answerMinimum;
        if (names <= locationMinimum + resolverMinimum) {
            location = locationMinimum;
            resolver = resolverMinimum;
        } else {
            // The names share their room in proportion to the ideals: with ideals in the ratio 3
            // to 2, 200 pixels split into 120 and 80. Multiplying before dividing keeps the
            // integer result from collapsing to zero.
            location = std::max(locationMinimum, names * locationIdeal / (locationIdeal + resolverIdeal));
            resolver = std::max(resolverMinimum, names - location);
        }
    }
    // The answer takes what is left, and zero when even the minimum names do not fit.
    return { { location, resolver, std::max(0, flexible - location - resolver), time } };
}

int PropagationColumnWidths::minimumWidth()
{
    // The same sum that at() takes apart, so at this width the names are at their minimum and the
    // answer has exactly its own.
    return locationMinimum + resolverMinimum + answerMinimum + time + 3 * spacing;
}

int PropagationColumnWidths::idealWidth(int answer)
{
    return locationIdeal + resolverIdeal + answer + time + 3 * spacing;
}

// --- ElidedLabel ---

ElidedLabel::ElidedLabel(const QString& text, PaletteColor color, QWidget* parent)
    : QLabel(parent)
    , m_color(std::move(color))
{
    // The texts are shown literally, so a name containing markup is not read as rich text.
    setTextFormat(Qt::PlainText);
    // Leaves a right click to the parent, where the row offers its actions.
    setContextMenuPolicy(Qt::NoContextMenu);
    // The width hint is ignored, so a long name cannot widen its column; the label takes the width
    // it is given.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // A null event means "set the colour now", without passing anything on to QLabel.
    changeEvent(nullptr);
    setFullText(text);
}

void ElidedLabel::setFullText(const QString& text)
{
    // The text shown is tested too, so that a label which shows nothing yet is not skipped.
    if (text == m_full && !this->text().isEmpty())
        return;
    m_full = text;
    elide();
    updateGeometry();
}

QSize ElidedLabel::sizeHint() const
{
    // Measured from the full text, not the elided one, or a label once shortened would ask only
    // for its shortened width.
    return QSize(fontMetrics().horizontalAdvance(m_full), fontMetrics().height());
}

QSize ElidedLabel::minimumSizeHint() const
{
    return QSize(0, fontMetrics().height());
}

void ElidedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::changeEvent(QEvent* event)
{
    if (event)
        QLabel::changeEvent(event);
    if (!event || event->type() == QEvent::PaletteChange) {
        QPalette own = palette();
        const QColor color = m_color(own);
        // setPalette() sends another palette change to this widget; stopping when the colour
        // already matches ends the recursion.
        if (own.color(QPalette::WindowText) != color) {
            own.setColor(QPalette::WindowText, color);
            setPalette(own);
        }
    }
    // Another font changes how much of the text fits, though the width stays the same.
    if (event && event->type() == QEvent::FontChange)
        elide();
}

void ElidedLabel::elide()
{
    // A width of zero, as before the first layout, is treated as one pixel.
    const QString shown = fontMetrics().elidedText(m_full, Qt::ElideRight, std::max(width(), 1));
    // setText() requests a new layout, so it is called only for a real change; resizing would
    // otherwise keep setting off layouts.
    if (shown != text())
        setText(shown);
    // The tooltip appears only when something was cut off.
    setToolTip(shown == m_full ? QString() : m_full);
}

// --- PropagationColumns ---

PropagationColumns::PropagationColumns(QWidget* parent)
    : QWidget(parent)
{
    setSizePolicy(heightForWidthPolicy(QSizePolicy::Preferred));
}

// Takes the columns over as children. To be called before this widget is shown, because a child
// given to a visible parent stays hidden until it is shown itself.
void PropagationColumns::setColumns(QWidget* location, QWidget* resolver, QWidget* answer, QWidget* time)
{
    m_columns = { location, resolver, answer, time };
    for (QWidget* column : m_columns)
        column->setParent(this);
    placeColumns();
}

QSize PropagationColumns::sizeHint() const
{
    const int width = PropagationColumnWidths::idealWidth(2 * PropagationColumnWidths::answerMinimum);
    return QSize(width, heightForWidth(width));
}

QSize PropagationColumns::minimumSizeHint() const
{
    // The height is one text line only; the real height comes from heightForWidth().
    return QSize(PropagationColumnWidths::minimumWidth(), fontMetrics().height());
}

// The tallest column decides. Columns not set yet are skipped, so this works before setColumns().
int PropagationColumns::heightForWidth(int width) const
{
    const auto widths = PropagationColumnWidths::at(width).widths;
    int height = 0;
    for (std::size_t index = 0; index < m_columns.size(); ++index) {
        if (m_columns[index])
            height = std::max(height, heightAt(*m_columns[index], widths[index]));
    }
    return height;
}

bool PropagationColumns::event(QEvent* event)
{
    // A column whose content changed asks for a new layout; this widget is that layout.
    if (event->type() == QEvent::LayoutRequest) {
        // Places the columns for the present size first, then tells the surrounding layout that
        // the height needed may have changed.
        placeColumns();
        updateGeometry();
    }
    return QWidget::event(event);
}

void PropagationColumns::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeColumns();
}

void PropagationColumns::placeColumns()
{
    const auto widths = PropagationColumnWidths::at(width()).widths;
    int x = 0;
    for (std::size_t index = 0; index < m_columns.size(); ++index) {
        if (QWidget* column = m_columns[index]) {
            // A column may reach below this widget until the outer layout grants the new height;
            // its content is then laid out at full height instead of being squeezed.
            column->setGeometry(x, 0, widths[index], std::max(height(), heightAt(*column, widths[index])));
        }
        // Advances past an empty slot too, so the later columns keep their positions.
        x += widths[index] + PropagationColumnWidths::spacing;
    }
}

// --- PropagationHeader ---

PropagationHeader::PropagationHeader(QWidget* parent)
    : PropagationColumns(parent)
{
    setObjectName(QStringLiteral("propagationHeader"));
    const auto caption = [this](const char* text, Qt::Alignment alignment) {
        QLabel* label = dimmedLabel(QString::fromLatin1(text), TextStyle::caption, this);
        label->setAlignment(alignment | Qt::AlignTop);
        return label;
    };
    setColumns(caption("Location", Qt::AlignLeft), caption("Resolver", Qt::AlignLeft),
        caption("Answer", Qt::AlignLeft), caption("Time", Qt::AlignRight));
}

// --- PropagationRow ---

PropagationRow::PropagationRow(const QString& id, PropagationLine line, QWidget* parent)
    : PropagationColumns(parent)
    , m_id(id)
    , m_line(std::move(line))
{
    setObjectName(QStringLiteral("propagationRow"));
    setContextMenuPolicy(Qt::ActionsContextMenu);

    auto* place = new QWidget;
    auto* placeLine = new QHBoxLayout(place);
    placeLine->setContentsMargins(0, 0, 0, 0);
    placeLine->setSpacing(globeGap);
    m_parts.globe = new SymbolView("globe", secondaryColor, globeSide, place);
    m_parts.globe->setObjectName(QStringLiteral("rowGlobe"));
    m_parts.globe->setToolTip(QStringLiteral("Anycast"));
    placeLine->addWidget(m_parts.globe, 0, Qt::AlignVCenter);
    m_parts.location = new ElidedLabel(QString(), primaryColor);
    m_parts.location->setObjectName(QStringLiteral("rowLocation"));
    placeLine->addWidget(m_parts.location, 1);
    // Wrapped once more so that the line keeps its own height at the top of a tall row.
    QWidget* location = stackOf({ place }, 0);

    m_parts.resolver = new ElidedLabel(QString(), primaryColor);
    m_parts.resolver->setObjectName(QStringLiteral("rowResolver"));
    m_parts.address = new ElidedLabel(QString(), secondaryColor);
    m_parts.address->setObjectName(QStringLiteral("rowAddress"));
    m_parts.address->setFont(textFont(font(), TextStyle::caption));
    QWidget* resolver = stackOf({ m_parts.resolver, m_parts.address }, 1);

    auto* first = new QWidget;
    auto* firstLine = new QHBoxLayout(first);
    firstLine->setContentsMargins(0, 0, 0, 0);
    firstLine->setSpacing(markGap);
    // A lasting place for the mark: placeMark() can replace the mark without disturbing the order
    // of this line.
    m_parts.markHolder = new QWidget(first);
    auto* markBox = new QHBoxLayout(m_parts.markHolder);
    markBox->setContentsMargins(0, 0, 0, 0);
    firstLine->addWidget(m_parts.markHolder, 0, Qt::AlignTop);
    m_parts.verdict = new SelectableText(QString(), first);
    m_parts.verdict->setObjectName(QStringLiteral("rowVerdict"));
    m_parts.verdict->setFont(textFont(font(), TextStyle::body, true));
    // The TTL follows the verdict text; a long text wraps before it.
    firstLine->addWidget(m_parts.verdict);
    m_parts.ttl = dimmedLabel(QString(), TextStyle::caption, first);
    m_parts.ttl->setObjectName(QStringLiteral("rowTTL"));
    m_parts.ttl->setContextMenuPolicy(Qt::NoContextMenu);
    // The layout already puts markGap between the items, so only the difference is added: 6 - 6 is
    // 0, and a ttlGap of 10 would add 4.
    firstLine->addSpacing(ttlGap - markGap);
    firstLine->addWidget(m_parts.ttl, 0, Qt::AlignTop);
    firstLine->addStretch(1);
    m_parts.note = new SelectableText(QString());
    m_parts.note->setObjectName(QStringLiteral("rowNote"));
    m_parts.note->setFont(textFont(font(), TextStyle::callout));
    m_parts.note->setTextColor(secondaryColor);
    // The indent belongs to this box, so hiding the box removes the indent along with the note.
    auto* noteBox = new QWidget;
    auto* noteLine = new QHBoxLayout(noteBox);
    noteLine->setContentsMargins(noteIndent, 0, 0, 0);
    noteLine->addWidget(m_parts.note);
    noteBox->setObjectName(QStringLiteral("rowNoteBox"));
    QWidget* answer = stackOf({ first, noteBox }, lineGap);

    auto* time = new QWidget;
    auto* timeColumn = new QVBoxLayout(time);
    timeColumn->setContentsMargins(0, 0, 0, 0);
    m_parts.time = new QLabel(time);
    m_parts.time->setObjectName(QStringLiteral("rowTime"));
    m_parts.time->setTextFormat(Qt::PlainText);
    m_parts.time->setContextMenuPolicy(Qt::NoContextMenu);
    m_parts.time->setAlignment(Qt::AlignRight | Qt::AlignTop);
    timeColumn->addWidget(m_parts.time);
    m_parts.progress = new QProgressBar(time);
    m_parts.progress->setObjectName(QStringLiteral("rowProgress"));
    // An empty range makes the bar a busy indicator, as a query has no measurable progress.
    m_parts.progress->setRange(0, 0);
    m_parts.progress->setTextVisible(false);
    m_parts.progress->setFixedSize(36, 8);
    timeColumn->addWidget(m_parts.progress, 0, Qt::AlignRight | Qt::AlignTop);
    timeColumn->addStretch(1);

    setColumns(location, resolver, answer, time);
    // m_line already holds this very line, so a comparison would find no change of tone; the flag
    // forces the first mark to be made.
    display(m_line, true);
}

void PropagationRow::setLine(PropagationLine line)
{
    if (line == m_line)
        return;
    // The new line must be displayed before it is stored, because display() compares its tone with
    // the old one in m_line.
    display(line, false);
    m_line = std::move(line);
}

void PropagationRow::display(const PropagationLine& line, bool first)
{
    // The catalogue's text starts with the globe emoji; the symbol stands in for it.
    const QString globe = QStringLiteral("\U0001F310");
    const bool globed = line.location.startsWith(globe);
    m_parts.globe->setVisible(globed);
    // The emoji takes two UTF-16 units, and size() counts both: the globe followed by " Global"
    // leaves "Global".
    m_parts.location->setFullText(globed ? line.location.mid(globe.size()).trimmed() : line.location);
    m_parts.resolver->setFullText(line.resolver);
    m_parts.address->setFullText(line.address);
    // A mark is built anew only when the tone changes, not on each update.
    if (first || line.tone != m_line.tone) {
        placeMark(line.tone);
        // The card row around the line takes the tone; a neutral verdict tints nothing.
        writeTone(*this, line.tone == Tone::neutral ? std::nullopt : std::optional(line.tone));
    }
    if (m_parts.verdict->text() != line.verdict)
        m_parts.verdict->setText(line.verdict);
    m_parts.ttl->setText(line.ttl.value_or(QString()));
    m_parts.ttl->setVisible(line.ttl.has_value());
    if (m_parts.note->text() != line.note.value_or(QString()))
        m_parts.note->setText(line.note.value_or(QString()));
    // Hides the whole box, so an absent note leaves no blank line or gap under the verdict.
    m_parts.note->parentWidget()->setVisible(line.note.has_value());
    m_parts.time->setText(line.time.value_or(QString()));
    m_parts.time->setVisible(line.time.has_value());
    // The bar stands in for the time: exactly one of the two is visible.
    m_parts.progress->setVisible(!line.time.has_value());
    colourTime(line);
}

void PropagationRow::colourTime(const PropagationLine& line)
{
    // A failed row's dash is dimmed.
    const QColor colour
        = line.time && !dimmedTime(*line.time) ? primaryColor(palette()) : secondaryColor(palette());
    QPalette own = m_parts.time->palette();
    if (own.color(QPalette::WindowText) == colour)
        return;
    own.setColor(QPalette::WindowText, colour);
    m_parts.time->setPalette(own);
}

// Must match the dash that PropagationLine::of() writes for a failure.
bool PropagationRow::dimmedTime(const QString& time)
{
    return time == QStringLiteral("\u2014");
}

void PropagationRow::changeEvent(QEvent* event)
{
    PropagationColumns::changeEvent(event);
    // The time label has a colour of its own, which a new theme does not replace, so it is worked
    // out again from the new palette.
    if (event->type() == QEvent::PaletteChange)
        colourTime(m_line);
}

void PropagationRow::placeMark(Tone tone)
{
    if (m_parts.mark) {
        // Hidden at once because deleteLater() waits for the event loop; both marks would show
        // until then. The layout drops the old one when it is deleted.
        m_parts.mark->hide();
        m_parts.mark->deleteLater();
    }
    m_parts.mark = new VerdictMark(tone, m_parts.markHolder);
    m_parts.markHolder->layout()->addWidget(m_parts.mark);
}

} // namespace vantrel::app
