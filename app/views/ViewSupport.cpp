/*
 * Supplies the fonts, colours, painting, layouts and small widgets that views are built from.
 * Colours are mostly passed as functions of a palette; the widgets that keep one compute it again
 * when a palette change reaches their changeEvent, so a switch between light and dark needs no
 * call from outside. Text is measured against the width available: SelectableText reports a cached
 * height to its layout, while WrappedLabel shortens what it shows. Helpers that create or take in
 * widgets rely on Qt parents to own them, so callers keep plain pointers and delete nothing.
 */
#include "views/ViewSupport.h"

#include "core/QtText.h"
#include "core/WindowModel.h"
#include "keys/Shortcuts.h"
#include "look/Appearance.h"
#include "look/Icons.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDrag>
#include <QEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QKeySequence>
#include <QHBoxLayout>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtMath>

#include <algorithm>
#include <cmath>
#include <optional>

namespace vantrel::app {

namespace {

// Starts a drag of the text once the pressed mouse has moved the platform's drag distance.
class TextDrag final : public QObject
{
public:
    // The filter is a child of the widget it watches, so it goes away with the widget and needs no
    // other owner.
    TextDrag(QWidget& widget, QString text)
        : QObject(&widget)
        , m_widget(widget)
        , m_text(std::move(text))
    {
        widget.installEventFilter(this);
    }

protected:
    // A left press stores its position, moves are measured against it and a release forgets it.
    // These events return false, so the widget still handles its own clicks; only the move that
    // ran a drag is kept from it.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != &m_widget)
            return false;
        if (event->type() == QEvent::MouseButtonPress) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton)
                m_pressedAt = mouse->position().toPoint();
        } else if (event->type() == QEvent::MouseMove) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            // The distance is the horizontal plus the vertical part. With a platform distance of
            // 10, a move of 6 across and 4 down starts the drag, while 5 and 4 does not.
            if ((mouse->buttons() & Qt::LeftButton) && m_pressedAt
                && (mouse->position().toPoint() - *m_pressedAt).manhattanLength()
                    >= QApplication::startDragDistance()) {
                // Cleared before exec, which blocks until the drag ends: the release that ends it
                // need not reach this filter, and a stale position must not survive.
                m_pressedAt.reset();
                // Qt deletes the drag object once it is finished with, and the drag owns its mime
                // data, so neither is deleted here.
                auto* drag = new QDrag(&m_widget);
                auto* data = new QMimeData;
                data->setText(m_text);
                drag->setMimeData(data);
                drag->exec(Qt::CopyAction);
                return true;
            }
        } else if (event->type() == QEvent::MouseButtonRelease) {
            m_pressedAt.reset();
        }
        return false;
    }

private:
    QWidget& m_widget;
    QString m_text;
    std::optional<QPoint> m_pressedAt;
};

qreal scaleOf(TextStyle style)
{
    switch (style) {
    case TextStyle::body:
    case TextStyle::headline:
        return 1.0;
    case TextStyle::callout:
        return 0.92;
    case TextStyle::caption:
        return 0.85;
    case TextStyle::caption2:
        return 0.8;
    case TextStyle::title2:
        return 1.3;
    }
    // Reached only by a value outside the enumeration, which then keeps the body size.
    return 1.0;
}

// A font has its size in points or in pixels, and the unit not in use reads as -1, so the body's
// own unit is scaled. A body of 13 pixels at 0.85 gives 11.05, set as 11. Pixel sizes stay at 1 or
// more, as Qt rejects 0.
void scale(QFont& font, const QFont& body, qreal factor)
{
    if (body.pointSizeF() > 0)
        font.setPointSizeF(body.pointSizeF() * factor);
    else if (body.pixelSize() > 0)
        font.setPixelSize(qMax(1, qRound(body.pixelSize() * factor)));
}

// Shared by the constructor of SelectableText and its change of alignment: the whole default
// option is replaced there, so the wrap mode has to be set along with the alignment.
QTextOption textOption(Qt::Alignment alignment)
{
    QTextOption option(alignment);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return option;
}

// Guards against the palette change that setting our own text colour causes.
void setRoleColor(QWidget& widget, QPalette::ColorRole role, const QColor& color)
{
    QPalette palette = widget.palette();
    // Setting the palette sends another palette change, whose handler comes back here; the second
    // time the colour matches and the chain ends. This needs a colour function that gives the same
    // result after its colour was set. A colour that merely equals an inherited one is still set,
    // so that the widget holds it as its own.
    if (palette.color(QPalette::Active, role) == color && palette.isBrushSet(QPalette::Active, role))
        return;
    // All three groups get the colour, so the text does not change when its window loses focus or
    // the widget is disabled.
    for (auto group : { QPalette::Active, QPalette::Inactive, QPalette::Disabled })
        palette.setColor(group, role, color);
    widget.setPalette(palette);
}

} // namespace

QFont textFont(const QFont& body, TextStyle style, bool monospaced)
{
    QFont font = body;
    if (monospaced) {
        // The system's fixed font comes with its own size, so it is brought to the body size
        // before the style is applied.
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        font.setStyleHint(QFont::Monospace);
        scale(font, body, 1.0);
    }
    // Scaled from the body font and not from the current size, so factors do not multiply: a
    // caption is 0.85 of the body whether monospaced or not.
    scale(font, body, scaleOf(style));
    if (style == TextStyle::headline || style == TextStyle::title2)
        font.setWeight(QFont::DemiBold);
    return font;
}

QColor primaryColor(const QPalette& palette)
{
    // Read from the active group, so the colour is the same in a window without focus.
    return palette.color(QPalette::Active, QPalette::WindowText);
}

QColor secondaryColor(const QPalette& palette)
{
    return palette.color(QPalette::Active, QPalette::PlaceholderText);
}

QColor tertiaryColor(const QPalette& palette)
{
    return withOpacity(primaryColor(palette), isDarkPalette(palette) ? 0.4 : 0.35);
}

QColor accentColor(const QPalette& palette)
{
    return palette.color(QPalette::Active, QPalette::Highlight);
}

QColor withOpacity(QColor color, qreal opacity)
{
    // Multiplies the alpha already there: a colour at 0.5 given an opacity of 0.4 ends at 0.2.
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

// Tall panels are drawn as a rounded top, a rounded bottom and plain bands between them. The parts
// must meet without overlapping, because a translucent colour would be blended twice where they
// did.
void fillRoundedPanel(QPainter& painter, const QRect& rect, qreal radius, const QColor& color)
{
    // Qt hands a blend of 96 rows or more to its fill threads.
    constexpr int bandRows = 64;
    const QRectF r(rect);
    const qreal side = 2 * radius;
    // Rounded up so that the ends meet the bands on a whole pixel row: a radius of 7.5 gives ends
    // of 8 rows.
    const int ends = int(std::ceil(radius));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // A low panel is filled as one path. With a radius of 8 this covers heights up to 2 * 8 + 64 =
    // 80 rows.
    if (rect.height() <= 2 * ends + bandRows) {
        QPainterPath path;
        path.addRoundedRect(r, radius, radius);
        painter.fillPath(path, color);
        painter.restore();
        return;
    }
    // The ends are drawn with the same arcs as the whole shape, so their edges get the same coverage.
    QPainterPath top;
    // Qt measures angles anticlockwise from three o'clock, so a sweep of -90 runs clockwise: from
    // the left edge up to the top, then from the top round to the right edge.
    top.arcMoveTo(r.x(), r.y(), side, side, 180);
    top.arcTo(r.x(), r.y(), side, side, 180, -90);
    top.arcTo(r.right() - side, r.y(), side, side, 90, -90);
    top.lineTo(r.right(), r.y() + ends);
    top.lineTo(r.x(), r.y() + ends);
    top.closeSubpath();
    QPainterPath bottom;
    // Here the floating-point rectangle matters: its right and bottom are x + width and y +
    // height, whereas those of QRect lie one pixel less.
    bottom.moveTo(r.right(), r.bottom() - ends);
    bottom.arcTo(r.right() - side, r.bottom() - side, side, side, 0, -90);
    bottom.arcTo(r.x(), r.bottom() - side, side, side, 270, -90);
    bottom.lineTo(r.x(), r.bottom() - ends);
    bottom.closeSubpath();
    painter.fillPath(top, color);
    painter.fillPath(bottom, color);
    // The bands have whole-pixel edges, so they need no smoothing and leave no blended seams
    // between them.
    painter.setRenderHint(QPainter::Antialiasing, false);
    const int last = rect.top() + rect.height() - ends;
    // For a panel at row 0 that is 200 high with ends of 8, last is 192 and the bands start at 8,
    // 72 and 136, with 64, 64 and 56 rows.
    for (int y = rect.top() + ends; y < last; y += bandRows)
        painter.fillRect(QRect(rect.left(), y, rect.width(), std::min(bandRows, last - y)), color);
    painter.restore();
}

QColor systemColor(SystemColor color, const QPalette& palette)
{
    // The dark variants are lighter so they read on a dark window; the light ones are deep enough
    // for text on white.
    const bool dark = isDarkPalette(palette);
    switch (color) {
    case SystemColor::green:
        return dark ? QColor(0x32, 0xd1, 0x5a) : QColor(0x24, 0xa1, 0x48);
    case SystemColor::orange:
        return dark ? QColor(0xff, 0x9f, 0x0a) : QColor(0xe8, 0x80, 0x00);
    case SystemColor::red:
        return dark ? QColor(0xff, 0x45, 0x3a) : QColor(0xe0, 0x32, 0x2a);
    }
    return primaryColor(palette);
}

void copyPlainText(const QString& text)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
}

QString keyHint(std::string_view command)
{
    // The hint brings its own leading space and is empty without a key, so callers can append it
    // to a tip unconditionally.
    const QString key = commandShortcut(command).toString(QKeySequence::NativeText);
    return key.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(key);
}

// --- ActionButton ---

ActionButton::ActionButton(
    const QString& text, std::string_view symbol, const QString& objectName, const QString& help, QWidget* parent)
    : QToolButton(parent)
    , m_symbol(QString::fromUtf8(symbol.data(), qsizetype(symbol.size())))
{
    // The text and symbol are set before drawIcon, which reads the stored symbol and the button's
    // current palette.
    setObjectName(objectName);
    setText(text);
    setToolTip(help);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setAutoRaise(true);
    setIconSize(QSize(16, 16));
    drawIcon();
}

ActionButton::ActionButton(const QString& text, std::string_view symbol, const QString& objectName,
    const QString& help, std::function<void()> onClick, QWidget* parent)
    : ActionButton(text, symbol, objectName, help, parent)
{
    connect(this, &QToolButton::clicked, this, std::move(onClick));
}

void ActionButton::changeEvent(QEvent* event)
{
    QToolButton::changeEvent(event);
    // Icons are drawn in one fixed colour, so a new palette has no effect on them until they are
    // drawn again.
    if (event->type() == QEvent::PaletteChange)
        drawIcon();
}

void ActionButton::drawIcon()
{
    setIcon(symbolIcon(m_symbol.toStdString(), palette().color(QPalette::ButtonText)));
}

QWidget* actionRow(std::initializer_list<QToolButton*> buttons, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(20, 8, 20, 0);
    // The stretch comes first and takes the spare width, which pushes the buttons to the trailing
    // end.
    line->addStretch(1);
    for (QToolButton* button : buttons) {
        // Buttons may arrive without a parent, as those from openFileButton and clearToolButton
        // do; from here on the row owns them.
        button->setParent(row);
        line->addWidget(button);
    }
    return row;
}

ActionButton* openFileButton(WindowModel& model, const QString& help)
{
    // The click handler keeps a reference to the model, so the model has to outlive the button.
    return new ActionButton(QStringLiteral("Open\u2026"), "folder", QStringLiteral("openButton"),
        help + keyHint("open"), [&model] { model.openFile(); });
}

ActionButton* clearToolButton(std::function<void()> clear, const QString& help, const QString& text,
    const QString& objectName)
{
    return new ActionButton(text, "xmark.circle", objectName, help, std::move(clear));
}

// The view must not have a layout yet, since Qt does not install a second one. The scroll area is
// returned empty, and the caller gives it its page.
QScrollArea* toolPage(QWidget& view, std::initializer_list<QToolButton*> buttons, const char* scrollName)
{
    auto* outer = new QVBoxLayout(&view);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(actionRow(buttons, &view));
    auto* scroll = named(new QScrollArea(&view), scrollName);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll, 1);
    return scroll;
}

QVBoxLayout* pageColumn(QWidget& page)
{
    auto* column = new QVBoxLayout(&page);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(20);
    return column;
}

// --- SymbolView ---

QWidget* symbolColumn(std::string_view symbol, PaletteColor color, int side, int width,
    Qt::Alignment alignment, SymbolView*& view, QWidget* parent)
{
    auto* frame = new QWidget(parent);
    frame->setFixedWidth(width);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    // The frame owns the symbol; the caller's pointer is only a way to reach it and is valid as
    // long as the frame lives.
    view = new SymbolView(symbol, std::move(color), side, frame);
    layout->addWidget(view, 0, alignment);
    return frame;
}

SymbolView::SymbolView(std::string_view symbol, PaletteColor color, int side, QWidget* parent)
    : QLabel(parent)
    , m_symbol(qtText(symbol))
    , m_color(std::move(color))
    , m_side(side)
{
    setFixedSize(side, side);
    setAlignment(Qt::AlignCenter);
    setAccessibleName(QString());
    draw();
}

void SymbolView::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        draw();
}

void SymbolView::draw()
{
    // Kept in a local because the string view passed on only points into these bytes.
    const QByteArray name = m_symbol.toUtf8();
    const QIcon icon
        = symbolIcon(std::string_view(name.constData(), std::size_t(name.size())), m_color(palette()));
    // An icon may yield a pixmap smaller than asked for; the label keeps its fixed square and
    // centres it.
    setPixmap(icon.pixmap(QSize(m_side, m_side)));
}

// --- SelectableText ---

SelectableText::SelectableText(const QString& text, QWidget* parent)
    : QTextEdit(parent)
{
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFrameShape(QFrame::NoFrame);
    // No scroll bars are needed because the layout is told the full height through heightForWidth.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setContextMenuPolicy(Qt::NoContextMenu);
    setFocusPolicy(Qt::ClickFocus);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    setTabChangesFocus(true);
    document()->setDocumentMargin(0);
    document()->setDefaultTextOption(textOption(Qt::AlignLeft));
    setLineWrapMode(QTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // A transparent base lets the surface behind the text show through. This palette change also
    // reaches changeEvent, where no colour function is set yet.
    QPalette transparent = palette();
    transparent.setColor(QPalette::Base, Qt::transparent);
    setPalette(transparent);
    setSizePolicy(heightForWidthPolicy(QSizePolicy::Preferred));
    setText(text);
}

// Takes the text literally, so anything that looks like markup is shown as written. Both cached
// measurements depend on the text and are dropped before the layout is asked to measure again.
void SelectableText::setText(const QString& text)
{
    m_text = text;
    setPlainText(text);
    m_cachedWidth = -1;
    m_cachedIdeal = -1;
    updateGeometry();
}

void SelectableText::setLineAlignment(Qt::Alignment alignment)
{
    document()->setDefaultTextOption(textOption(alignment));
    // The default option applies to blocks made after it; lay the text out again.
    setPlainText(m_text);
    // Only the height is measured again; the width of the unwrapped text does not depend on its
    // alignment.
    m_cachedWidth = -1;
    updateGeometry();
}

Qt::Alignment SelectableText::lineAlignment() const
{
    return document()->defaultTextOption().alignment();
}

void SelectableText::setTextColor(PaletteColor color)
{
    m_color = std::move(color);
    applyColor();
}

QColor SelectableText::textColor() const
{
    return palette().color(QPalette::Active, QPalette::Text);
}

void SelectableText::applyColor()
{
    // Without a colour function the text keeps the palette's own colour; calling an empty
    // std::function would throw.
    if (m_color)
        setRoleColor(*this, QPalette::Text, m_color(palette()));
}

void SelectableText::changeEvent(QEvent* event)
{
    QTextEdit::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyColor();
    // Both measurements were made with the old font, so they are discarded and the layout is told
    // to ask again.
    if (event->type() == QEvent::FontChange) {
        m_cachedWidth = -1;
        m_cachedIdeal = -1;
        updateGeometry();
    }
}

void SelectableText::wheelEvent(QWheelEvent* event)
{
    // Never scrolls itself: the result column around it does.
    event->ignore();
}

void SelectableText::resizeEvent(QResizeEvent* event)
{
    QTextEdit::resizeEvent(event);
    // Keep the first line at the top whatever the layout did with the last pixel.
    verticalScrollBar()->setValue(0);
}

QMimeData* SelectableText::createMimeDataFromSelection() const
{
    QMimeData* data = QTextEdit::createMimeDataFromSelection();
    constexpr QChar breakMark(0x200B);
    if (data && data->hasText() && data->text().contains(breakMark)) {
        // The HTML is read before the text is replaced, and both are cleaned, since the receiving
        // program chooses which one to paste. The marks stay in the widget's own text, so the
        // wrapping on screen does not change.
        const QString html = data->hasHtml() ? data->html() : QString();
        data->setText(data->text().remove(breakMark));
        if (!html.isEmpty())
            data->setHtml(QString(html).remove(breakMark));
    }
    return data;
}

int SelectableText::idealWidth() const
{
    if (m_cachedIdeal < 0) {
        // Measured in a separate document, as the widget's own is already wrapped to its current
        // width. With no width set, the result is the longest unwrapped line; the extra pixel
        // keeps rounding from wrapping it, so 100.3 becomes 102.
        QTextDocument measure;
        measure.setDocumentMargin(0);
        measure.setDefaultFont(font());
        measure.setDefaultTextOption(document()->defaultTextOption());
        measure.setPlainText(m_text);
        m_cachedIdeal = qCeil(measure.idealWidth()) + 1;
    }
    return m_cachedIdeal;
}

int SelectableText::heightForWidth(int width) const
{
    // Remembers one width only, which is enough for a layout that repeats the same question.
    // Setting the cached width to -1 elsewhere is what forces a new measurement.
    if (width != m_cachedWidth) {
        QTextDocument measure;
        measure.setDocumentMargin(0);
        measure.setDefaultFont(font());
        measure.setDefaultTextOption(document()->defaultTextOption());
        measure.setPlainText(m_text);
        // A negative text width would mean no wrapping at all to QTextDocument, so the width is
        // kept at 1 or more.
        measure.setTextWidth(qMax(1, width));
        m_cachedHeight = qCeil(measure.size().height());
        m_cachedWidth = width;
    }
    return m_cachedHeight;
}

QSize SelectableText::sizeHint() const
{
    const int width = idealWidth();
    return { width, heightForWidth(width) };
}

QSize SelectableText::minimumSizeHint() const
{
    // The text can be squeezed to about six average characters, and shorter text asks only for its
    // own width.
    const int width = qMin(idealWidth(), fontMetrics().averageCharWidth() * 6);
    return { width, fontMetrics().height() };
}

// --- DisclosureGroup ---

DisclosureGroup::DisclosureGroup(QWidget* label, QWidget* content, bool expanded, QWidget* parent)
    : QWidget(parent)
    , m_content(content)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    m_header = new QWidget(this);
    m_header->setObjectName(QStringLiteral("disclosureHeader"));
    auto* row = new QHBoxLayout(m_header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    m_toggle = new QToolButton(m_header);
    m_toggle->setObjectName(QStringLiteral("disclosureToggle"));
    m_toggle->setAutoRaise(true);
    // The toggle is reached with the Tab key, while a click on it leaves the focus where it was.
    m_toggle->setFocusPolicy(Qt::TabFocus);
    m_toggle->setIconSize(QSize(12, 12));
    m_toggle->setFixedSize(18, 18);
    row->addWidget(m_toggle, 0, Qt::AlignVCenter);
    // Label and content are both given new parents here, so the group owns them; neither may be
    // null.
    label->setParent(m_header);
    row->addWidget(label, 1);
    column->addWidget(m_header);

    content->setParent(this);
    // The lines line up with the label, not with the triangle.
    auto* indented = new QHBoxLayout;
    // The toggle's 18 plus the row's spacing of 4 gives 22; change these together.
    indented->setContentsMargins(22, 0, 0, 0);
    indented->addWidget(content);
    column->addLayout(indented);

    // The first state is set directly and not through setExpanded, so building a group emits no
    // signal.
    m_expanded = expanded;
    content->setVisible(expanded);
    updateToggle();
    connect(m_toggle, &QToolButton::clicked, this, [this] { setExpanded(!m_expanded); });
}

bool DisclosureGroup::isExpanded() const
{
    return m_expanded;
}

void DisclosureGroup::setExpanded(bool expanded)
{
    // A repeated state emits nothing, so a receiver that passes the same state back does not cause
    // a loop.
    if (expanded == m_expanded)
        return;
    m_expanded = expanded;
    m_content->setVisible(expanded);
    updateToggle();
    // Emitted last, so receivers find the state, the content and the toggle already up to date.
    emit expandedChanged(expanded);
}

void DisclosureGroup::mousePressEvent(QMouseEvent* event)
{
    // Accepting the press makes Qt send the matching release here too; an ignored press would pass
    // to the parent together with its release.
    if (m_header->geometry().contains(event->position().toPoint()))
        event->accept();
    else
        QWidget::mousePressEvent(event);
}

void DisclosureGroup::mouseReleaseEvent(QMouseEvent* event)
{
    // The release must also lie over the header, so moving off it before letting go cancels the
    // click. Clicks on the toggle are handled by the button itself.
    if (event->button() == Qt::LeftButton && m_header->geometry().contains(event->position().toPoint()))
        setExpanded(!isExpanded());
    else
        QWidget::mouseReleaseEvent(event);
}

void DisclosureGroup::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        updateToggle();
}

void DisclosureGroup::updateToggle()
{
    const bool on = m_expanded;
    m_toggle->setIcon(symbolIcon(on ? "chevron.down" : "chevron.right", secondaryColor(palette())));
    // The icon shows the present state, but the spoken name tells what a click will do: an open
    // group is announced as "Collapse".
    m_toggle->setAccessibleName(on ? QStringLiteral("Collapse") : QStringLiteral("Expand"));
}

QSizePolicy heightForWidthPolicy(QSizePolicy::Policy horizontal, QSizePolicy::Policy vertical)
{
    QSizePolicy policy(horizontal, vertical);
    policy.setHeightForWidth(true);
    return policy;
}

void clearLayout(QLayout& layout)
{
    // takeAt returns null once the layout is empty, which ends the loop.
    while (QLayoutItem* item = layout.takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        // The item only refers to its widget, so it can be deleted at once while the widget waits
        // for the event loop.
        delete item;
    }
}

void dragsText(QWidget& widget, QString text)
{
    // Not a leak: the filter makes itself a child of the widget.
    new TextDrag(widget, std::move(text));
}

QLabel* plainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setContextMenuPolicy(Qt::NoContextMenu);
    return label;
}

QLabel* secondaryLabel(const QString& text, QWidget* parent, TextStyle style)
{
    auto* label = plainLabel(text, parent);
    label->setFont(textFont(label->font(), style));
    QPalette palette = label->palette();
    // The colour is worked out once, at creation; use ColouredLabel where it has to follow later
    // palette changes.
    palette.setColor(QPalette::WindowText, secondaryColor(parent ? parent->palette() : palette));
    label->setPalette(palette);
    return label;
}

ColouredLabel::ColouredLabel(const QString& text, PaletteColor color, QWidget* parent)
    : QLabel(text, parent)
    , m_color(std::move(color))
{
    setTextFormat(Qt::PlainText);
    setContextMenuPolicy(Qt::NoContextMenu);
    applyColor();
}

void ColouredLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyColor();
}

void ColouredLabel::applyColor()
{
    QPalette own = palette();
    const QColor color = m_color(own);
    // Ends the round started by setPalette below, which sends this label another palette change.
    if (own.color(QPalette::WindowText) == color)
        return;
    own.setColor(QPalette::WindowText, color);
    setPalette(own);
}

QVBoxLayout* sheetColumn(QDialog& sheet, const char* objectName, const QString& title, int spacing)
{
    sheet.setObjectName(QString::fromLatin1(objectName));
    sheet.setWindowModality(Qt::WindowModal);
    sheet.setWindowTitle(title);
    auto* column = new QVBoxLayout(&sheet);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(spacing);
    return column;
}

QLabel* addSheetHeading(
    QVBoxLayout& column, std::string_view symbol, int side, const QString& title, const char* titleName)
{
    // The column must already be installed on its sheet, as one from sheetColumn is; otherwise
    // there is no parent widget to take the font from.
    QWidget* sheet = column.parentWidget();
    auto* heading = new QHBoxLayout;
    heading->setSpacing(6);
    heading->addWidget(new SymbolView(symbol, primaryColor, side, sheet));
    auto* label = named(plainLabel(title, sheet), titleName);
    label->setFont(textFont(sheet->font(), TextStyle::headline));
    heading->addWidget(label, 1);
    column.addLayout(heading);
    return label;
}

QStringList wrappedLines(
    const QString& text, const QFont& font, int width, int maxLines, bool* cut, Qt::TextElideMode elide)
{
    QStringList lines;
    if (cut)
        *cut = false;
    // Empty text or a width not yet known gives no lines and counts as not cut.
    if (text.isEmpty() || width <= 0)
        return lines;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // The last permitted line takes all the remaining text, not just what fits, so that the
        // elision sees whether anything is left over. With maxLines 2, the first line is stored as
        // wrapped and the second is the rest, elided.
        if (lines.size() == maxLines - 1) {
            const QString rest = text.mid(line.textStart());
            lines << QFontMetrics(font).elidedText(rest, elide, width);
            // The rest is compared untrimmed, so a difference means that an ellipsis was put in.
            if (cut)
                *cut = lines.back() != rest;
            break;
        }
        // A wrapped line includes the space it broke at, which trimming removes.
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

WrappedLabel::WrappedLabel(const QString& text, int maxLines, QWidget* parent)
    : QLabel(text, parent)
    , m_full(text)
    , m_maxLines(maxLines)
{
    setTextFormat(Qt::PlainText);
    setContextMenuPolicy(Qt::NoContextMenu);
    // QLabel wraps the full text itself when nothing is cut. The first fit waits for a resize,
    // when the width is known.
    setWordWrap(true);
}

void WrappedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    fit();
}

void WrappedLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        fit();
}

void WrappedLabel::fit()
{
    const QStringList lines = wrappedLines(m_full, font(), contentsRect().width(), m_maxLines, &m_cut);
    // A cut text is shown with its line breaks fixed as measured. Each fit starts from the full
    // text, so a wider label regains what was hidden.
    const QString text = m_cut ? lines.join(u'\n') : m_full;
    // Setting text asks for a new layout, which may resize the label and lead back here; skipping
    // an equal text stops that.
    if (text != QLabel::text())
        setText(text);
    setToolTip(m_cut ? m_full : QString());
}

} // namespace vantrel::app
