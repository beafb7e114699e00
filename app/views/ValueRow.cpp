/*
 * Builds the rows that show a labelled value, a verdict or an engine failure, and lets containers
 * learn the worst tone among the widgets inside them. A row stores its tone as a dynamic property
 * through writeTone(), which sends an event to each ancestor when the tone changes. An ancestor
 * that handles the event can call toneInside() to collect the tones again. Verdict and failure
 * rows also announce themselves when they get a new parent, because their tone is written during
 * construction, often before they have one.
 */
#include "views/ValueRow.h"

#include <QAction>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <QVariant>

namespace vantrel::app {

namespace {

// A dynamic property lets toneInside() read a tone from a widget of any class. Reader and writer
// must use this same name.
constexpr char toneProperty[] = "vantrelVerdictTone";

QAction* copyAction(QWidget& owner, const QString& title, std::function<QString()> text)
{
    auto* action = new QAction(title, &owner);
    // The text is asked for when the action is triggered, not when it is created. The owner is the
    // connection's context, so a callback that captures the owner is not called after its
    // destruction.
    QObject::connect(action, &QAction::triggered, &owner, [text = std::move(text)] { copyPlainText(text()); });
    owner.addAction(action);
    return action;
}

int symbolSide(const QWidget& widget)
{
    // One more than the line height, but at least 14: a height of 17 gives 18, one of 10 gives 14.
    return qMax(14, widget.fontMetrics().height() + 1);
}

} // namespace

int rank(Tone tone)
{
    // Gives severity its own scale, so comparisons do not depend on the order in which the
    // enumerators are declared.
    switch (tone) {
    case Tone::neutral:
        return 0;
    case Tone::good:
        return 1;
    case Tone::warning:
        return 2;
    case Tone::bad:
        return 3;
    }
    return 0;
}

std::string_view symbolName(Tone tone)
{
    switch (tone) {
    case Tone::good:
        return "checkmark.circle.fill";
    case Tone::warning:
        return "exclamationmark.circle.fill";
    case Tone::bad:
        return "xmark.circle.fill";
    case Tone::neutral:
        return "circle";
    }
    return "circle";
}

QString accessibilityName(Tone tone)
{
    switch (tone) {
    case Tone::good:
        return QStringLiteral("OK");
    case Tone::warning:
        return QStringLiteral("Warning");
    case Tone::bad:
        return QStringLiteral("Problem");
    case Tone::neutral:
        break;
    }
    return QString();
}

QColor toneColor(Tone tone, const QPalette& palette)
{
    switch (tone) {
    case Tone::good:
        return systemColor(SystemColor::green, palette);
    case Tone::warning:
        return systemColor(SystemColor::orange, palette);
    case Tone::bad:
        return systemColor(SystemColor::red, palette);
    case Tone::neutral:
        break;
    }
    return secondaryColor(palette);
}

std::optional<Tone> worstTone(std::optional<Tone> current, std::optional<Tone> next)
{
    if (!current)
        return next;
    if (!next)
        return current;
    // No tone ranks below even neutral, as the two checks above return the other side. On a tie
    // the current tone stays: good then warning gives warning, bad then good stays bad.
    return rank(*current) < rank(*next) ? next : current;
}

QEvent::Type toneChangedEventType()
{
    // Registered once and kept, because each call to registerEventType() hands out a different
    // number.
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}

void announceTone(QWidget& widget)
{
    // Starts at the parent, so the widget itself is not told, and goes on past window borders to a
    // dialog's parent. Delivery is immediate, so a handler must not delete a widget on this path.
    for (QWidget* ancestor = widget.parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        QEvent changed(toneChangedEventType());
        QCoreApplication::sendEvent(ancestor, &changed);
    }
}

void writeTone(QWidget& widget, std::optional<Tone> tone)
{
    // The old tone is read before the property is overwritten, and the event goes out after, so an
    // ancestor that reads the tones in its handler sees the new one. Writing the same tone again
    // sends nothing. An invalid QVariant removes the property.
    const auto before = writtenTone(widget);
    widget.setProperty(toneProperty, tone ? QVariant(int(*tone)) : QVariant());
    if (before != tone)
        announceTone(widget);
}

std::optional<Tone> writtenTone(const QWidget& widget)
{
    const QVariant value = widget.property(toneProperty);
    // Validity tells "no tone" apart from a tone whose integer value is 0.
    if (!value.isValid())
        return std::nullopt;
    return Tone(value.toInt());
}

std::optional<Tone> toneInside(const QWidget& root)
{
    // The root's own tone counts even if the root is hidden. Visibility is then judged relative to
    // the root, so a tree that is not on screen yet gives the same answer as a shown one.
    std::optional<Tone> tone = writtenTone(root);
    for (const QWidget* child : root.findChildren<QWidget*>()) {
        // A hidden part (a closed disclosure, a hidden row) writes nothing, as if it were not there.
        if (child->isVisibleTo(&root))
            tone = worstTone(tone, writtenTone(*child));
    }
    return tone;
}

// --- ValueRow ---

QString withBreaksBetweenBytePairs(const QString& text)
{
    // Matches four or more hex pairs joined by colons, with no hex digit or colon directly before
    // or after. "AB:CD:EF" is left alone, while "AB:CD:EF:01" gets a zero-width space after each
    // of its three colons, where a line may then break.
    static const QRegularExpression run(
        QStringLiteral("(?<![0-9A-Fa-f:])[0-9A-Fa-f]{2}(?::[0-9A-Fa-f]{2}){3,}(?![0-9A-Fa-f:])"));
    QString out;
    qsizetype copied = 0;
    for (auto it = run.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        // Copies the plain text since the last run. For "id AB:CD:EF:01" that is "id ", then the
        // run follows, copied becomes 14 and the tail added after the loop is empty.
        out += QStringView(text).mid(copied, match.capturedStart() - copied);
        out += match.captured().replace(u':', QStringLiteral(":\u200B"));
        copied = match.capturedEnd();
    }
    // A run is never empty, so 0 here means that nothing matched.
    if (copied == 0)
        return text;
    out += QStringView(text).mid(copied);
    return out;
}

ValueRow::ValueRow(const QString& label, const QString& value, bool monospaced, QWidget* parent)
    : QWidget(parent)
    , m_label(label)
    , m_value(value)
    , m_monospaced(monospaced)
{
    setObjectName(QStringLiteral("valueRow"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);

    auto* labelView = plainLabel(label, this);
    labelView->setObjectName(QStringLiteral("valueLabel"));
    labelView->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->addWidget(labelView, 0, Qt::AlignTop);
    row->addStretch(1);

    // Only the displayed text gets the invisible breaks. m_value keeps the original, so the copy
    // actions and the accessible name are free of them.
    m_valueText = new SelectableText(withBreaksBetweenBytePairs(value), this);
    m_valueText->setObjectName(QStringLiteral("valueText"));
    if (monospaced)
        m_valueText->setFont(textFont(font(), TextStyle::body, true));
    m_valueText->setLineAlignment(Qt::AlignRight);
    row->addWidget(m_valueText, 0, Qt::AlignTop);

    setAccessibleName(label + QStringLiteral(", ") + value);
    setContextMenuPolicy(Qt::ActionsContextMenu);
    copyAction(*this, QStringLiteral("Copy Value"), [this] { return m_value; });
    copyAction(*this, QStringLiteral("Copy Label and Value"),
               [this] { return m_label + QStringLiteral(": ") + m_value; });
}

// --- VerdictRow ---

VerdictRow::VerdictRow(const QString& text, Tone tone, std::optional<QString> label, QWidget* parent)
    : QWidget(parent)
    , m_text(text)
    , m_tone(tone)
    , m_label(std::move(label))
{
    setObjectName(QStringLiteral("verdictRow"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);

    if (m_label) {
        auto* labelView = plainLabel(*m_label, this);
        labelView->setObjectName(QStringLiteral("verdictLabel"));
        // Labels up to 104 wide share one width, so symbols in stacked rows line up; a label that
        // needs 130 gets 130.
        labelView->setMinimumWidth(qMax(104, labelView->sizeHint().width()));
        labelView->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        labelView->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        row->addWidget(labelView, 0, Qt::AlignTop);
    }

    // The colour is passed as a function of the palette, so it can be worked out again for another
    // palette.
    m_symbol = new SymbolView(symbolName(tone), [tone](const QPalette& p) { return toneColor(tone, p); },
                              symbolSide(*this), this);
    m_symbol->setObjectName(QStringLiteral("verdictSymbol"));
    m_symbol->setAccessibleName(accessibilityName(tone));
    row->addWidget(m_symbol, 0, Qt::AlignTop);

    m_verdictText = new SelectableText(text, this);
    m_verdictText->setObjectName(QStringLiteral("verdictText"));
    m_verdictText->setLineAlignment(m_label ? Qt::AlignRight : Qt::AlignLeft);
    // Takes all the width left, so the alignment decides where the words stand.
    m_verdictText->setSizePolicy(heightForWidthPolicy(QSizePolicy::Expanding));
    row->addWidget(m_verdictText, 1, Qt::AlignTop);

    setContextMenuPolicy(Qt::ActionsContextMenu);
    copyAction(*this, QStringLiteral("Copy"), [this] { return m_text; });

    // A neutral verdict writes no tone at all, so it adds nothing to what toneInside() finds.
    writeTone(*this, tone == Tone::neutral ? std::nullopt : std::optional(tone));
}

bool VerdictRow::event(QEvent* event)
{
    // Qt sends this event once the new parent is set, so the new ancestors are told. The former
    // ones hear nothing from here.
    if (event->type() == QEvent::ParentChange)
        announceTone(*this);
    return QWidget::event(event);
}

// --- FailureView ---

namespace {

// A symbol before a selectable text, as one line of the failure.
SelectableText* addLabelLine(QVBoxLayout& column, QWidget& owner, std::string_view symbol, const QString& text)
{
    auto* line = new QWidget(&owner);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* icon = new SymbolView(symbol, primaryColor, symbolSide(owner), line);
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* label = new SelectableText(text, line);
    label->setSizePolicy(heightForWidthPolicy(QSizePolicy::Expanding));
    row->addWidget(label, 1, Qt::AlignTop);
    column.addWidget(line);
    return label;
}

} // namespace

FailureView::FailureView(const protocol::EngineFailure& failure, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("failureView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    m_message = addLabelLine(*column, *this, "exclamationmark.triangle.fill", QString::fromStdString(failure.message));
    m_message->setObjectName(QStringLiteral("failureMessage"));
    // The diagnosis line and the library details are created only when the failure has them, so a
    // bare message is a single line.
    if (failure.diagnosis) {
        m_diagnosis = addLabelLine(*column, *this, "stethoscope", QString::fromStdString(*failure.diagnosis));
        m_diagnosis->setObjectName(QStringLiteral("failureDiagnosis"));
    }
    if (!failure.libraryErrors.empty()) {
        auto* lines = new QWidget;
        auto* lineColumn = new QVBoxLayout(lines);
        lineColumn->setContentsMargins(0, 0, 0, 0);
        lineColumn->setSpacing(2);
        for (const std::string& error : failure.libraryErrors) {
            auto* line = new SelectableText(QString::fromStdString(error), lines);
            line->setObjectName(QStringLiteral("libraryErrorLine"));
            line->setFont(textFont(font(), TextStyle::caption, true));
            lineColumn->addWidget(line);
        }
        auto* title = plainLabel(QStringLiteral("Library details"), nullptr);
        m_details = new DisclosureGroup(title, lines, false, this);
        m_details->setObjectName(QStringLiteral("libraryDetails"));
        column->addWidget(m_details);
    }
    // A failure counts as bad whatever it contains, which makes it the worst tone in any container
    // that shows it.
    writeTone(*this, Tone::bad);
}

bool FailureView::event(QEvent* event)
{
    // As in VerdictRow, this reaches ancestors that did not exist when the constructor wrote the
    // tone.
    if (event->type() == QEvent::ParentChange)
        announceTone(*this);
    return QWidget::event(event);
}

} // namespace vantrel::app
