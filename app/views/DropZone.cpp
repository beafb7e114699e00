/*
 * Decides what a drag carries and hands it to a files or text handler. take() picks the part of
 * the mime data a target wants, and accept() runs take() on the drop and queues the matching
 * handler for the next turn of the event loop. Two kinds of target share these: the widget
 * classes, which override the drag events, and DropTarget, an event filter put on an existing
 * widget. A targeted flag follows the drag in the widget classes and drives the zone's colours and
 * painting.
 */
#include "views/DropZone.h"

#include "core/InputDelivery.h"
#include "look/Icons.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QStringDecoder>
#include <QTimer>
#include <QVBoxLayout>

namespace vantrel::app {

namespace {

const QString uriListType = QStringLiteral("text/uri-list");
const QString utf8TextType = QStringLiteral("text/plain;charset=utf-8");
const QString plainTextMime = QStringLiteral("text/plain");

constexpr qreal zoneCornerRadius = 12;
constexpr qreal borderWidth = 1.5;

// The addresses the drop names as files, in order; an entry that gives no usable local path is
// left out.
std::optional<QList<QUrl>> fileAddresses(const QMimeData& data)
{
    if (!data.hasFormat(uriListType))
        return std::nullopt;
    // Two kinds of "nothing" are kept apart. With no file entry at all the result is nullopt and
    // take() may go on to text; with file entries of which none is usable it is an empty list, so
    // the drop still counts as files. A web address beside one good file gives a list of one.
    bool anyFile = false;
    QList<QUrl> files;
    for (const QUrl& url : data.urls()) {
        if (url.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) != 0)
            continue;
        anyFile = true;
        if (url.isValid() && !url.toLocalFile().isEmpty())
            files.append(url);
    }
    if (!anyFile)
        return std::nullopt;
    return files;
}

std::optional<QString> strictUtf8(const QByteArray& bytes)
{
    // Stateless, so a character cut off at the end counts as an error instead of being held back
    // for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Storing the result as a QString is what runs the decoding, so hasError() has to be asked
    // after this line.
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

std::optional<DropZone::Taken> DropZone::take(const QMimeData* data, bool takesText)
{
    if (!data)
        return std::nullopt;
    if (auto files = fileAddresses(*data))
        return Files { std::move(*files) };
    if (!takesText)
        return std::nullopt;
    const QString type = data->hasFormat(utf8TextType) ? utf8TextType
        : data->hasFormat(plainTextMime)               ? plainTextMime
                                                       : QString();
    if (type.isEmpty())
        return std::nullopt;
    // Bytes that are not UTF-8, and empty text, both end as a Text without a value: the drop is
    // taken but delivers nothing.
    auto text = strictUtf8(data->data(type));
    if (text && text->isEmpty())
        text.reset();
    return Text { std::move(text) };
}

bool DropZone::accept(const QMimeData* data, FilesHandler onFiles, TextHandler onText, QObject* context)
{
    // Whether text is wanted follows from the handler, so a Text result below implies that onText
    // can be called.
    auto taken = take(data, bool(onText));
    if (!taken)
        return false;
    // The timer drops its call when its context is destroyed first, so a handler does not run for
    // a widget that has gone.
    if (!context)
        context = QCoreApplication::instance();
    // The drop's data is gone once the drop returns; what it carries is delivered afterwards.
    if (auto* files = std::get_if<Files>(&*taken)) {
        if (!files->urls.isEmpty() && onFiles)
            QTimer::singleShot(0, context, [urls = files->urls, onFiles = std::move(onFiles)] { onFiles(urls); });
    } else if (auto text = std::get<Text>(*taken).text) {
        QTimer::singleShot(0, context, [text = *text, onText = std::move(onText)] { onText(text); });
    }
    // True also when nothing was queued, as for file entries without a usable path.
    return true;
}

DropTargetWidget::DropTargetWidget(QWidget* parent)
    : QWidget(parent)
{
    setAcceptDrops(true);
}

void DropTargetWidget::setDropHandlers(FilesHandler onFiles, TextHandler onText)
{
    m_onFiles = std::move(onFiles);
    m_onText = std::move(onText);
}

void DropTargetWidget::setTargeted(bool targeted)
{
    // Repeated calls with the same value stop here, so targetedChanged() runs on real changes
    // alone.
    if (targeted == m_targeted)
        return;
    m_targeted = targeted;
    targetedChanged();
}

void DropTargetWidget::targetedChanged()
{
    update();
}

void DropTargetWidget::dragEnterEvent(QDragEnterEvent* event)
{
    if (DropZone::take(event->mimeData(), bool(m_onText))) {
        event->acceptProposedAction();
        setTargeted(true);
    } else {
        event->ignore();
    }
}

void DropTargetWidget::dragLeaveEvent(QDragLeaveEvent* event)
{
    setTargeted(false);
    QWidget::dragLeaveEvent(event);
}

void DropTargetWidget::dropEvent(QDropEvent* event)
{
    // A drop is not followed by a leave event, so the mark has to be cleared here too.
    setTargeted(false);
    // The handlers are passed as copies, which leaves the members ready for the next drop.
    if (DropZone::accept(event->mimeData(), m_onFiles, m_onText, this))
        event->acceptProposedAction();
    else
        event->ignore();
}

DropZone::DropZone(QString title, QString subtitle, std::string_view symbol, bool compact,
    std::optional<int> minHeight, FilesHandler onFiles, TextHandler onText, QWidget* parent)
    : DropTargetWidget(parent)
    , m_symbol(symbol)
    , m_compact(compact)
{
    setObjectName(QStringLiteral("dropZone"));
    setDropHandlers(std::move(onFiles), std::move(onText));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    const int padding = compact ? 14 : 36;
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(padding, padding, padding, padding);
    stack->setSpacing(compact ? 4 : 8);
    // This stretch and its twin after the subtitle share the spare height, which keeps the content
    // centred vertically.
    stack->addStretch(1);

    m_symbolLabel = new QLabel(this);
    m_symbolLabel->setObjectName(QStringLiteral("dropZoneSymbol"));
    m_symbolLabel->setAlignment(Qt::AlignCenter);
    m_symbolLabel->setFixedHeight(compact ? 32 : 48);
    stack->addWidget(m_symbolLabel);

    auto* titleLabel = new QLabel(title, this);
    titleLabel->setObjectName(QStringLiteral("dropZoneTitle"));
    titleLabel->setAlignment(Qt::AlignCenter);
    // Plain text, so a title holding markup characters is shown as written.
    titleLabel->setTextFormat(Qt::PlainText);
    QFont titleFont = titleLabel->font();
    titleFont.setWeight(QFont::DemiBold);
    if (!compact)
        titleFont.setPointSizeF(titleFont.pointSizeF() * 1.25);
    titleLabel->setFont(titleFont);
    stack->addWidget(titleLabel);

    m_subtitleLabel = new QLabel(subtitle, this);
    m_subtitleLabel->setObjectName(QStringLiteral("dropZoneSubtitle"));
    m_subtitleLabel->setAlignment(Qt::AlignCenter);
    m_subtitleLabel->setTextFormat(Qt::PlainText);
    m_subtitleLabel->setWordWrap(true);
    if (compact) {
        QFont caption = m_subtitleLabel->font();
        caption.setPointSizeF(caption.pointSizeF() * 0.85);
        m_subtitleLabel->setFont(caption);
    }
    stack->addWidget(m_subtitleLabel);
    stack->addStretch(1);

    // The layout's margins are added on top of the content height: 100 gives 128 in a compact zone
    // (2 x 14) and 172 otherwise (2 x 36).
    if (minHeight)
        setMinimumHeight(*minHeight + 2 * padding);

    // One element for assistive technology: the labels say nothing of their own.
    setAccessibleName(title + QStringLiteral(". ") + subtitle);
    for (QLabel* label : { m_symbolLabel, titleLabel, m_subtitleLabel })
        label->setAccessibleName(QString());
    // Comes last because it sets colours on the icon and subtitle labels made above.
    refreshColours();
}

namespace {

// The drag and drop events of one widget, answered as a drop zone answers them.
class DropTarget final : public QObject
{
public:
    // Being a child of the target, the filter is deleted with it and needs no other owner.
    DropTarget(QWidget& target, DropZone::FilesHandler onFiles, DropZone::TextHandler onText, bool takesText)
        : QObject(&target)
        , m_onFiles(std::move(onFiles))
        , m_onText(std::move(onText))
        , m_takesText(takesText)
    {
        target.setAcceptDrops(true);
        target.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both events.
            auto* drag = static_cast<QDragMoveEvent*>(event);
            if (DropZone::take(drag->mimeData(), m_takesText))
                drag->acceptProposedAction();
            else
                drag->ignore();
            // Stops the event here, so the target's own drag handling, such as a text editor
            // inserting the drop, does not run as well.
            return true;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            // An empty text handler is what makes accept() refuse text, so it stands in for onText
            // when text is not taken.
            if (DropZone::accept(drop->mimeData(), m_onFiles, m_takesText ? m_onText : DropZone::TextHandler {},
                    watched))
                drop->acceptProposedAction();
            else
                drop->ignore();
            return true;
        }
        default:
            return QObject::eventFilter(watched, event);
        }
    }

private:
    DropZone::FilesHandler m_onFiles;
    DropZone::TextHandler m_onText;
    bool m_takesText;
};

} // namespace

void DropZone::acceptDropsOn(QWidget& target, FilesHandler onFiles, TextHandler onText, bool takesText)
{
    new DropTarget(target, std::move(onFiles), std::move(onText), takesText);
}

void DropZone::acceptDropsOn(QWidget& target, ToolState& state, bool takesText)
{
    auto [onFiles, onText] = deliveringTo(state, takesText);
    acceptDropsOn(target, std::move(onFiles), std::move(onText), takesText);
}

std::pair<DropZone::FilesHandler, DropZone::TextHandler> DropZone::deliveringTo(ToolState& state, bool takesText)
{
    // The handlers may be called after the state is destroyed; the QPointer then reads as null.
    const QPointer<ToolState> target = &state;
    FilesHandler onFiles = [target](QList<QUrl> files) { deliverFiles(target, std::move(files)); };
    // Stays empty unless takesText is set, which accept() reads as a refusal of text.
    TextHandler onText;
    if (takesText) {
        onText = [target](QString text) {
            if (target)
                deliverText(*target, text);
        };
    }
    return { std::move(onFiles), std::move(onText) };
}

DropZone::DropZone(QString title, QString subtitle, std::string_view symbol, bool compact,
    std::optional<int> minHeight, ToolState& state, bool takesText, QWidget* parent)
    : DropZone(std::move(title), std::move(subtitle), symbol, compact, minHeight, {}, {}, parent)
{
    auto [onFiles, onText] = deliveringTo(state, takesText);
    setDropHandlers(std::move(onFiles), std::move(onText));
}

void DropZone::targetedChanged()
{
    refreshColours();
    update();
}

void DropZone::refreshColours()
{
    const QColor accent = palette().color(QPalette::Highlight);
    const QColor secondary = palette().color(QPalette::PlaceholderText);
    const int side = m_compact ? 24 : 40;
    // The icon is made anew in its colour each time, so a change of mark or palette has to come
    // through here.
    const QIcon icon = symbolIcon(m_symbol, isTargeted() ? accent : secondary);
    m_symbolLabel->setPixmap(icon.pixmap(side, side));
    QPalette p = m_subtitleLabel->palette();
    p.setColor(QPalette::WindowText, secondary);
    // Set on the label and not on the zone, so it does not bring changeEvent() back here.
    m_subtitleLabel->setPalette(p);
}

void DropZone::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen draws half its width on each side of the path. Insetting by 0.75, half of 1.5, keeps
    // the outer half of the line inside the widget.
    const QRectF bounds = QRectF(rect()).adjusted(borderWidth / 2, borderWidth / 2, -borderWidth / 2, -borderWidth / 2);
    QPainterPath shape;
    shape.addRoundedRect(bounds, zoneCornerRadius, zoneCornerRadius);
    QColor accent = palette().color(QPalette::Highlight);
    if (isTargeted()) {
        // The fill goes down before the outline, so the dashes stay at full strength over the
        // faint tint.
        QColor fill = accent;
        fill.setAlphaF(0.08f);
        painter.fillPath(shape, fill);
    }
    QColor line = isTargeted() ? accent : palette().color(QPalette::PlaceholderText);
    if (!isTargeted())
        line.setAlphaF(0.5f);
    QPen pen(line, borderWidth);
    // Dash lengths are in units of the pen's width: 7 points on, 5 off.
    pen.setDashPattern({ 7 / borderWidth, 5 / borderWidth });
    painter.setPen(pen);
    painter.drawPath(shape);
}

void DropZone::changeEvent(QEvent* event)
{
    // The icon label is null until the constructor has made it; before that there is nothing to
    // recolour.
    if (event->type() == QEvent::PaletteChange && m_symbolLabel)
        refreshColours();
    QWidget::changeEvent(event);
}

} // namespace vantrel::app
