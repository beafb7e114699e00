/*
 * Draws cards: a rounded panel holding rows with dividers and tone-coloured bands, and the larger
 * pieces built from them. Tones are not stored here: cards and rows ask toneInside() whenever they
 * need one, so a tone-changed event has to trigger no more than a repaint. Either the panel takes
 * the colour or its rows do, which Card::addContent() settles by telling the rows whether to tint.
 * TwoColumns works without a layout, so it measures and places its two views itself, and both
 * steps must follow the same arithmetic.
 */
#include "views/Cards.h"

#include "core/QtText.h"
#include "look/Appearance.h"
#include "look/Icons.h"

#include <algorithm>
#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QHashFunctions>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

namespace vantrel::app {

namespace {

constexpr qreal cornerRadius = 10;
constexpr int rowPadding = 9;
constexpr int columnSpacing = 16;
// Marks the panel for CardRow::paintEvent(). CardPanel has no Q_OBJECT, so a qobject_cast could
// not recognise it.
constexpr char panelProperty[] = "vantrelCardPanel";

QPainterPath panelPath(const QRectF& rect)
{
    QPainterPath path;
    path.addRoundedRect(rect, cornerRadius, cornerRadius);
    return path;
}

// The panel of a card: draws the rounded fill behind the rows; the rows draw their own bands,
// clipped to the same rounded shape.
class CardPanel final : public QWidget
{
public:
    CardPanel(const Card& card, QWidget* parent)
        : QWidget(parent)
        , m_card(card)
    {
        setProperty(panelProperty, true);
    }

protected:
    bool event(QEvent* event) override
    {
        // paintEvent() asks the card for its colour afresh, so a repaint is all a new tone needs.
        if (event->type() == toneChangedEventType()) {
            update();
            return true;
        }
        return QWidget::event(event);
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        fillRoundedPanel(painter, rect(), cornerRadius, m_card.panelColor());
    }

private:
    const Card& m_card;
};

// The icon-only menu button of a card heading; redraws its symbol when the palette changes.
class HeadingMenuButton final : public QToolButton
{
public:
    explicit HeadingMenuButton(QWidget* parent = nullptr)
        : QToolButton(parent)
    {
        draw();
    }

protected:
    void changeEvent(QEvent* event) override
    {
        QToolButton::changeEvent(event);
        if (event->type() == QEvent::PaletteChange)
            draw();
    }

private:
    // The icon is drawn in a fixed colour, so it has to be made again for each new palette.
    void draw() { setIcon(symbolIcon("ellipsis.circle", secondaryColor(palette()))); }
};

// A 2-point rule in the secondary colour with 8 points above and below it.
class Separator final : public QWidget
{
public:
    explicit Separator(QWidget* parent = nullptr)
        : QWidget(parent)
    {
        // 8 above, 2 for the rule and 8 below; paintEvent() uses the same numbers, so change them
        // together.
        setFixedHeight(18);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setAccessibleName(QString());
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(QRect(0, 8, width(), 2), withOpacity(secondaryColor(palette()), 0.45));
    }
};

int heightFor(const QWidget& widget, int width)
{
    // A widget's own least height wins: its geometry never goes below it.
    const int height = widget.hasHeightForWidth() ? widget.heightForWidth(width) : widget.sizeHint().height();
    // With a hint of 30 and a minimum height of 40 this gives 40. Returning 30 would make the next
    // view in a stack overlap this one by 10.
    return std::max(height, widget.minimumHeight());
}

} // namespace

QColor dividerColor(const QPalette& palette)
{
    return withOpacity(primaryColor(palette), isDarkPalette(palette) ? 0.16 : 0.12);
}

QColor panelFill(std::optional<Tone> tone, const QPalette& palette)
{
    // Neutral is left out because bandFill() makes it transparent, which would leave the panel
    // without any visible background.
    if (tone && *tone != Tone::neutral)
        return bandFill(tone, palette);
    return withOpacity(primaryColor(palette), 0.045);
}

QColor bandFill(std::optional<Tone> tone, const QPalette& palette)
{
    // No tone and a neutral tone both end up transparent, and CardRow::paintEvent() then skips the
    // band by its zero alpha.
    if (!tone)
        return Qt::transparent;
    switch (*tone) {
    case Tone::good:
        return withOpacity(systemColor(SystemColor::green, palette), 0.1);
    case Tone::warning:
        return withOpacity(systemColor(SystemColor::orange, palette), 0.13);
    case Tone::bad:
        return withOpacity(systemColor(SystemColor::red, palette), 0.12);
    case Tone::neutral:
        break;
    }
    return Qt::transparent;
}

// --- CardRow ---

CardRow::CardRow(QWidget* content, bool isLast, QWidget* parent)
    : QWidget(parent)
    , m_content(content)
    , m_isLast(isLast)
{
    setObjectName(QStringLiteral("cardRow"));
    auto* column = new QVBoxLayout(this);
    column->setSpacing(0);
    column->addWidget(content);
    setInset(m_inset);
}

void CardRow::setInset(int inset)
{
    m_inset = inset;
    // A row that is not last gets one more pixel at the bottom for its divider: margins of 9 above
    // and 10 below, against 9 and 9 for the last row. The content thus keeps equal space around it
    // in both cases.
    layout()->setContentsMargins(inset, rowPadding, inset, rowPadding + (m_isLast ? 0 : 1));
    update();
}

void CardRow::setLast(bool isLast)
{
    m_isLast = isLast;
    // The bottom margin depends on m_isLast, so it is worked out again through setInset(), which
    // also repaints.
    setInset(m_inset);
}

void CardRow::setTints(bool tints)
{
    m_tints = tints;
    update();
}

std::optional<Tone> CardRow::tone() const
{
    return toneInside(*this);
}

QColor CardRow::bandColor() const
{
    // In a card that tints its whole panel the rows stay clear; otherwise two translucent layers
    // would add up to a stronger colour.
    return m_tints ? bandFill(tone(), palette()) : QColor(Qt::transparent);
}

QRect CardRow::bandRect() const
{
    // Stops one pixel short of the bottom unless the row is last, so the divider is not drawn over
    // the band's colour.
    return QRect(0, 0, width(), height() - (m_isLast ? 0 : 1));
}

bool CardRow::event(QEvent* event)
{
    if (event->type() == toneChangedEventType()) {
        update();
        return true;
    }
    return QWidget::event(event);
}

void CardRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QColor band = bandColor();
    if (band.alpha() > 0) {
        // The clip is for the band alone; restore() lifts it before the divider is drawn.
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        const QWidget* panel = parentWidget();
        // Moves the panel's outline into the row's coordinates. For a row at y 40 in a panel 200
        // high the outline runs from -40 to 160, so the rounded corners cut only rows that reach
        // the panel's ends. pos() is relative to the parent, which is why the parent has to be the
        // panel itself; a row nested deeper paints without this clip.
        if (panel && panel->property(panelProperty).toBool())
            painter.setClipPath(panelPath(QRectF(panel->rect()).translated(-QPointF(pos()))));
        painter.fillRect(bandRect(), band);
        painter.restore();
    }
    // The divider is inset like the content, while the band spans the full width. A row 20 wide
    // with an inset of 14 would give -8, which qMax() turns into 0.
    if (!m_isLast)
        painter.fillRect(
            QRect(m_inset, height() - 1, qMax(0, width() - 2 * m_inset), 1), dividerColor(palette()));
}

// --- Card ---

Card::Card(std::optional<QString> title, int horizontalInset, QWidget* titleAccessory, bool tintsWhole,
    QWidget* parent)
    : QWidget(parent)
    , m_title(std::move(title))
    , m_inset(horizontalInset)
    , m_tintsWhole(tintsWhole)
    , m_accessory(titleAccessory)
{
    setObjectName(QStringLiteral("card"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    if (m_title) {
        m_heading = new QWidget(this);
        m_heading->setObjectName(QStringLiteral("cardHeading"));
        auto* row = new QHBoxLayout(m_heading);
        row->setContentsMargins(4, 0, 4, 0);
        auto* label = new QLabel(*m_title, m_heading);
        label->setObjectName(QStringLiteral("cardTitle"));
        label->setTextFormat(Qt::PlainText);
        label->setFont(textFont(font(), TextStyle::headline));
        row->addWidget(label, 0, Qt::AlignVCenter);
        if (m_accessory) {
            row->addStretch(1);
            m_accessory->setParent(m_heading);
            row->addWidget(m_accessory, 0, Qt::AlignVCenter);
        } else {
            row->addStretch(1);
        }
        column->addWidget(m_heading);
    }

    m_panel = new CardPanel(*this, this);
    m_panel->setObjectName(QStringLiteral("cardPanel"));
    m_panelLayout = new QVBoxLayout(m_panel);
    m_panelLayout->setContentsMargins(0, 0, 0, 0);
    m_panelLayout->setSpacing(0);
    column->addWidget(m_panel);
}

// Takes a row, a widget with rows somewhere inside, or a plain widget. Rows receive the card's
// inset as their own margin, so that their bands still reach the panel's edges; a widget without
// rows is wrapped in a padded holder instead.
void Card::addContent(QWidget* content)
{
    QList<CardRow*> rows = content->findChildren<CardRow*>();
    // findChildren() returns descendants only, so a content that is itself a row has to be added
    // by hand.
    if (auto* row = qobject_cast<CardRow*>(content))
        rows.prepend(row);
    if (rows.isEmpty()) {
        auto* padded = new QWidget(m_panel);
        auto* layout = new QHBoxLayout(padded);
        layout->setContentsMargins(m_inset, 0, m_inset, 0);
        layout->addWidget(content);
        m_panelLayout->addWidget(padded);
    } else {
        for (CardRow* row : rows) {
            row->setInset(m_inset);
            // The panel and its rows never both take the tone: see panelColor() for the other half
            // of this choice.
            row->setTints(!m_tintsWhole);
        }
        m_panelLayout->addWidget(content);
    }
    m_panel->update();
}

CardRow* Card::addRow(QWidget* content, bool isLast)
{
    // The row starts without a parent; adding it to the panel's layout makes the panel its parent,
    // which the clipping in CardRow::paintEvent() relies on. Earlier rows are not touched, so the
    // caller must pass isLast for the final row alone or correct it with setLast().
    auto* row = new CardRow(content, isLast);
    addContent(row);
    return row;
}

QList<CardRow*> Card::rows() const
{
    // Searches at any depth, so rows wrapped in other widgets are found too.
    return m_panel->findChildren<CardRow*>();
}

std::optional<Tone> Card::tone() const
{
    return toneInside(*m_panel);
}

QColor Card::panelColor() const
{
    // Without whole-card tinting the tone is withheld here, and the panel keeps its faint neutral
    // fill under the rows' bands.
    return panelFill(m_tintsWhole ? tone() : std::nullopt, palette());
}

// --- KeyValue, KeyValueCard ---

KeyValue::KeyValue(QString label, QString value, bool monospaced)
    : id(QUuid::createUuid())
    , label(std::move(label))
    , value(std::move(value))
    , monospaced(monospaced)
{
}

size_t qHash(const KeyValue& row, size_t seed)
{
    // The constructor gives each row a new id, so two rows with the same label and value still
    // count as different.
    return qHashMulti(seed, row.id, row.label, row.value, row.monospaced);
}

KeyValueCard::KeyValueCard(
    const QString& title, const std::vector<KeyValue>& rows, const QString& emptyText, QWidget* parent)
    : Card(title, defaultCardInset, nullptr, false, parent)
{
    // An empty list shows its text as a single last row, so the card has no divider.
    if (rows.empty()) {
        auto* empty = new SelectableText(emptyText);
        empty->setObjectName(QStringLiteral("emptyText"));
        empty->setTextColor(secondaryColor);
        addRow(empty, true);
        return;
    }
    for (std::size_t i = 0; i < rows.size(); ++i)
        addRow(new ValueRow(rows[i].label, rows[i].value, rows[i].monospaced), i + 1 == rows.size());
}

// --- TwoColumns ---

TwoColumns::TwoColumns(QWidget* left, QWidget* right, QWidget* parent)
    : QWidget(parent)
    , m_left(left)
    , m_right(right)
{
    setObjectName(QStringLiteral("twoColumns"));
    // Either view may be null. The views become direct children with no layout, and placeColumns()
    // sets their geometry.
    for (QWidget* column : { m_left, m_right }) {
        if (column)
            column->setParent(this);
    }
    setSizePolicy(heightForWidthPolicy(QSizePolicy::Preferred));
}

int TwoColumns::columnWidth(int width) const
{
    // At 816 wide each column gets (816 - 16) / 2 = 400; at 817 it is still 400 and one pixel
    // stays free on the right. Below 16 the result would be negative, hence the qMax().
    return qMax(0, (width - columnSpacing) / 2);
}

int TwoColumns::minimumColumnWidth() const
{
    int minimum = 0;
    for (const QWidget* view : { m_left, m_right }) {
        // Takes both the view's own hint and a minimum set from outside, since either can be the
        // larger.
        if (view)
            minimum = std::max({ minimum, view->minimumSizeHint().width(), view->minimumWidth() });
    }
    return minimum;
}

bool TwoColumns::stacksAt(int width) const
{
    // With a minimum column width of 200 the columns need 416: at 415 they stack, at 416 they
    // stand side by side. A hidden view still counts towards that minimum.
    return width < 2 * minimumColumnWidth() + columnSpacing;
}

// Must agree with placeColumns(), or the parent would reserve a different height from the one
// used. Views 100 and 60 high need 176 when stacked, with the gap of 16, and 100 side by side.
int TwoColumns::heightForWidth(int width) const
{
    if (stacksAt(width)) {
        int height = 0;
        for (const QWidget* view : { m_left, m_right }) {
            // isHidden() is true only for a view hidden explicitly. isVisible() would also be
            // false before the window is shown and make the height 0. The gap is added only below
            // a view that took up height.
            if (view && !view->isHidden())
                height += (height > 0 ? columnSpacing : 0) + heightFor(*view, width);
        }
        return height;
    }
    const int column = columnWidth(width);
    int height = 0;
    for (const QWidget* view : { m_left, m_right }) {
        if (view && !view->isHidden())
            height = qMax(height, heightFor(*view, column));
    }
    return height;
}

QSize TwoColumns::sizeHint() const
{
    int column = 0;
    for (const QWidget* view : { m_left, m_right }) {
        if (view)
            column = qMax(column, view->sizeHint().width());
    }
    // Both columns are equally wide, so the wider hint counts twice: hints of 300 and 200 give
    // 616.
    const int width = 2 * column + columnSpacing;
    return { width, heightForWidth(width) };
}

QSize TwoColumns::minimumSizeHint() const
{
    // The height a width needs comes from heightForWidth(); a minimum height taken at the narrowest
    // width would hold a window or scroll area taller than its content.
    // Stacked, one view's minimum width is enough.
    QSize minimum(minimumColumnWidth(), 0);
    for (const QWidget* view : { m_left, m_right }) {
        if (view)
            minimum = minimum.expandedTo(view->minimumSizeHint());
    }
    return minimum;
}

bool TwoColumns::event(QEvent* event)
{
    // With no layout here, a child whose size hint changes posts this event to its parent.
    // updateGeometry() passes the change upwards, and the views are placed at once because this
    // widget's own size may stay the same, in which case no resize would follow.
    if (event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        placeColumns();
    }
    return QWidget::event(event);
}

void TwoColumns::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeColumns();
}

void TwoColumns::placeColumns()
{
    if (stacksAt(width())) {
        int y = 0;
        for (QWidget* view : { m_left, m_right }) {
            if (!view || view->isHidden())
                continue;
            const int height = heightFor(*view, width());
            view->setGeometry(0, y, width(), height);
            // The next view starts below this one and the gap: after a height of 100 it is placed
            // at 116.
            y += height + columnSpacing;
        }
        return;
    }
    // Side by side, each view keeps its own height and starts at the top; the shorter one is not
    // stretched.
    const int column = columnWidth(width());
    if (m_left)
        m_left->setGeometry(0, 0, column, heightFor(*m_left, column));
    if (m_right)
        m_right->setGeometry(column + columnSpacing, 0, column, heightFor(*m_right, column));
}

// --- ObjectHeader ---

ObjectHeader::ObjectHeader(
    std::string_view symbol, const QString& title, const QString& subtitle, QWidget* detail, QWidget* parent)
    : QWidget(parent)
    , m_detail(detail)
{
    setObjectName(QStringLiteral("objectHeader"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(14);

    // symbolColumn() returns the frame for the row and sets m_symbol, so it has to run before the
    // symbol is named.
    QWidget* frame
        = symbolColumn(symbol, accentColor, 36, 44, Qt::AlignHCenter | Qt::AlignTop, m_symbol, this);
    m_symbol->setObjectName(QStringLiteral("headerSymbol"));
    row->addWidget(frame, 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    m_title = new SelectableText(title, this);
    m_title->setObjectName(QStringLiteral("headerTitle"));
    m_title->setFont(textFont(font(), TextStyle::title2));
    texts->addWidget(m_title);
    m_subtitle = new SelectableText(subtitle, this);
    m_subtitle->setObjectName(QStringLiteral("headerSubtitle"));
    m_subtitle->setTextColor(secondaryColor);
    texts->addWidget(m_subtitle);
    if (m_detail)
        texts->addWidget(m_detail);
    row->addLayout(texts, 1);
}

// --- LibraryOutputCard ---

LibraryOutputCard::LibraryOutputCard(const QString& text, protocol::EngineKind engine, QWidget* parent)
    : QWidget(parent)
    , m_text(text)
{
    setObjectName(QStringLiteral("libraryOutputCard"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new Separator(this));

    m_actions = new HeadingMenuButton;
    m_actions->setObjectName(QStringLiteral("rawOutputActions"));
    m_actions->setAutoRaise(true);
    // The button has no action of its own, so a press opens the menu straight away.
    m_actions->setPopupMode(QToolButton::InstantPopup);
    m_actions->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
    m_actions->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_actions->setToolTip(QStringLiteral("Copy the raw output"));
    m_actions->setAccessibleName(QStringLiteral("Raw output actions"));
    // setMenu() does not take ownership; the parent given here is what deletes the menu with the
    // button.
    auto* menu = new QMenu(m_actions);
    QAction* copyAll = menu->addAction(QStringLiteral("Copy Raw Output"));
    // Copies the text as it was received, including the blank space at its ends that the display
    // trims off.
    connect(copyAll, &QAction::triggered, this, [this] { copyPlainText(m_text); });
    m_actions->setMenu(menu);

    // The button serves as the card's title accessory, so it depends on this card having a title:
    // without one no heading is built to hold it.
    m_card = new Card(qtText(protocol::displayName(engine)) + QStringLiteral(" Raw Output"), defaultCardInset,
        m_actions, false, this);

    auto* holder = new QWidget;
    holder->setObjectName(QStringLiteral("rawOutput"));
    auto* holderLayout = new QVBoxLayout(holder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    m_output = new SelectableText(text.trimmed(), holder);
    m_output->setObjectName(QStringLiteral("rawOutputText"));
    m_output->setFont(textFont(font(), TextStyle::callout, true));
    holderLayout->addWidget(m_output);
    // A context menu request on the holder shows the actions added to it, here the Copy below.
    holder->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* copy = new QAction(QStringLiteral("Copy"), holder);
    connect(copy, &QAction::triggered, this, [this] { copyPlainText(m_text); });
    holder->addAction(copy);
    m_card->addRow(holder, true);
    column->addWidget(m_card);
}

// --- FormDivider ---

FormDivider::FormDivider(Qt::Orientation orientation, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(orientation == Qt::Vertical ? QStringLiteral("columnDivider") : QStringLiteral("formDivider"));
    // Only the thickness is fixed, at one pixel; the length is left to the surrounding layout.
    if (orientation == Qt::Vertical)
        setFixedWidth(1);
    else
        setFixedHeight(1);
}

void FormDivider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), dividerColor(palette()));
}

} // namespace vantrel::app
