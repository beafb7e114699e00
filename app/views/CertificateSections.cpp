/*
 * Draws the parts that present certificates and keys in lists and cards: a selectable object row,
 * a validity badge, a certificate header holding such a badge, and an expandable extension row.
 * Each takes its texts from the object when constructed and keeps only what it needs later. The
 * validity tone from TextReport decides both the badge's symbol and its text colour, and is
 * written on the badge for the row and card around it. Colours that depend on the palette are
 * worked out again when it changes.
 */
#include "views/CertificateSections.h"
#include "views/ViewSupport.h"

#include "reports/CertificateReports.h"
#include "core/QtText.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace vantrel::app {

namespace {

using certificates::ValidityStatus;

// Does nothing when the label already has the colour, which spares a palette change and the
// repaint after it. The brush must also be marked as set, since an equal colour alone does not
// show that it was given to this label. Checking the active group is enough because all three
// groups are written together.
void setForeground(QLabel& label, const QColor& color)
{
    QPalette palette = label.palette();
    if (palette.color(QPalette::Active, QPalette::WindowText) == color
        && palette.isBrushSet(QPalette::Active, QPalette::WindowText))
        return;
    for (auto group : { QPalette::Active, QPalette::Inactive, QPalette::Disabled })
        palette.setColor(group, QPalette::WindowText, color);
    label.setPalette(palette);
}

// Secondary text in a label: takes the placeholder role, which each palette sets.
void makeSecondary(QLabel& label)
{
    label.setForegroundRole(QPalette::PlaceholderText);
}

QFont weighted(QFont font, QFont::Weight weight)
{
    font.setWeight(weight);
    return font;
}

// The orange "critical" capsule of an extension.
class CriticalBadge final : public QWidget
{
public:
    explicit CriticalBadge(QWidget* parent = nullptr)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("criticalBadge"));
        setFont(weighted(textFont(font(), TextStyle::caption2), QFont::DemiBold));
        setAccessibleName(text());
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    static QString text() { return QStringLiteral("critical"); }

    QSize sizeHint() const override
    {
        // Leaves 6 points at each side and 1 above and below: a text 40 wide and 13 high gives 52
        // by 15. The fixed size policy makes this the real size.
        const QFontMetrics metrics(font());
        return { metrics.horizontalAdvance(text()) + 12, metrics.height() + 2 };
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor orange = systemColor(SystemColor::orange, palette());
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath capsule;
        // A radius of half the height turns the ends into half circles. In a badge 52 by 15 the
        // box is 51 by 14, so the radius is 7.
        capsule.addRoundedRect(box, box.height() / 2, box.height() / 2);
        painter.fillPath(capsule, withOpacity(orange, 0.18));
        painter.setPen(orange);
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
};

} // namespace

// The branches are chosen at compile time because the alternatives hold different types: a public
// key has summary() itself, while the others reach it through publicKey. An alternative that
// matches none of the three names lands in the last branch and is worded as a public key. Only the
// certificate line depends on now.
QString summaryLine(const protocol::InspectedObject& object, Date now)
{
    const QString dot = QStringLiteral(" · ");
    return std::visit(
        [&](const auto& item) -> QString {
            using Case = std::decay_t<decltype(item)>;
            const auto& value = item.value;
            if constexpr (Case::caseName == "certificate")
                return QStringLiteral("Certificate") + dot + qtText(value.publicKey.summary()) + dot
                    + qtText(value.validity(now, certificates::expiringSoonDays).text());
            else if constexpr (Case::caseName == "privateKey")
                return QStringLiteral("Private Key") + dot + qtText(value.publicKey.summary());
            else if constexpr (Case::caseName == "certificateRequest")
                return QStringLiteral("Certificate Request") + dot + qtText(value.publicKey.summary());
            else
                return QStringLiteral("Public Key") + dot + qtText(value.summary());
        },
        object);
}

std::string_view certificateSymbol(const certificates::CertificateInfo& cert)
{
    return cert.isCA ? "building.columns" : "lock.shield";
}

// --- ObjectRow ---

ObjectRow::ObjectRow(std::string_view symbol, const QString& title, const QString& subtitle, bool selected,
    PaletteColor tint, QWidget* parent)
    : QWidget(parent)
    , m_selected(selected)
    , m_tint(tint ? std::move(tint) : PaletteColor(accentColor))
{
    setObjectName(QStringLiteral("objectRow"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 6, 8, 6);
    row->setSpacing(10);

    QWidget* frame = symbolColumn(symbol, m_tint, 20, 22, Qt::AlignCenter, m_symbol, this);
    m_symbol->setObjectName(QStringLiteral("objectSymbol"));
    row->addWidget(frame, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title = plainLabel(title, this);
    m_title->setObjectName(QStringLiteral("objectTitle"));
    m_title->setFont(weighted(font(), QFont::Medium));
    texts->addWidget(m_title);
    m_subtitle = new WrappedLabel(subtitle, 2, this);
    m_subtitle->setObjectName(QStringLiteral("objectSubtitle"));
    m_subtitle->setFont(textFont(font(), TextStyle::caption));
    makeSecondary(*m_subtitle);
    // Caps the label at the two lines it wraps to, for instance 28 points with a line spacing of
    // 14. It is measured in the caption font, so that font must be set first.
    m_subtitle->setMaximumHeight(2 * QFontMetrics(m_subtitle->font()).lineSpacing());
    texts->addWidget(m_subtitle);
    row->addLayout(texts, 1);

    if (selected) {
        m_mark = new SymbolView("checkmark", m_tint, 16, this);
        m_mark->setObjectName(QStringLiteral("selectionMark"));
        m_mark->setAccessibleName(QStringLiteral("Selected"));
        row->addWidget(m_mark, 0, Qt::AlignVCenter);
    }
    setAccessibleName(title);
    setAccessibleDescription(subtitle);
}

QString ObjectRow::title() const
{
    return m_title->text();
}

QString ObjectRow::subtitle() const
{
    return m_subtitle->fullText();
}

QColor ObjectRow::backgroundColor() const
{
    return m_selected ? withOpacity(tint(), 0.12) : QColor(Qt::transparent);
}

void ObjectRow::paintEvent(QPaintEvent*)
{
    if (!m_selected)
        return;
    QPainter painter(this);
    fillRoundedPanel(painter, rect(), 6, backgroundColor());
}

void ObjectRow::mousePressEvent(QMouseEvent* event)
{
    // Accepting the left press makes this row receive the matching release, which is what emits
    // clicked. The base class ignores a press, so other buttons pass on to the parent.
    if (event->button() == Qt::LeftButton)
        event->accept();
    else
        QWidget::mousePressEvent(event);
}

void ObjectRow::mouseReleaseEvent(QMouseEvent* event)
{
    // A release outside the row does not count, so a press can be cancelled by dragging off the
    // row before letting go.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    else
        QWidget::mouseReleaseEvent(event);
}

// --- ValidityBadge ---

std::string_view ValidityBadge::symbolOf(const ValidityStatus& status)
{
    // The symbol follows the tone, so statuses of the same tone share one symbol.
    return symbolName(reports::TextReport::validityTone(status));
}

ValidityBadge::ValidityBadge(const ValidityStatus& status, QWidget* parent)
    : QWidget(parent)
    , m_status(status)
{
    setObjectName(QStringLiteral("validityBadge"));
    const Tone tone = reports::TextReport::validityTone(status);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    // The symbol is as tall as a line of the badge's font but at least 12: a font height of 10
    // gives 12, one of 17 gives 17. The tone is captured by value, and its colour is found from
    // whichever palette is passed in.
    m_symbol = new SymbolView(
        symbolOf(status), [tone](const QPalette& p) { return toneColor(tone, p); },
        qMax(12, fontMetrics().height()), this);
    m_symbol->setObjectName(QStringLiteral("validitySymbol"));
    row->addWidget(m_symbol, 0, Qt::AlignVCenter);
    m_text = plainLabel(qtText(status.text()), this);
    m_text->setObjectName(QStringLiteral("validityText"));
    m_text->setFont(weighted(font(), QFont::Medium));
    row->addWidget(m_text, 0, Qt::AlignVCenter);
    colourText();
    setAccessibleName(m_text->text());
    writeTone(*this, tone);
}

QString ValidityBadge::text() const
{
    return m_text->text();
}

bool ValidityBadge::event(QEvent* event)
{
    // The row and card around the badge take their tint from the tones inside them, so the tone is
    // announced again when the badge moves to another parent.
    if (event->type() == QEvent::ParentChange)
        announceTone(*this);
    return QWidget::event(event);
}

// The label has a colour and a font of its own, so it would not fully follow the badge. Both are
// derived again here: the colour from the tone in the new palette, the font from the badge's new
// font with the medium weight put back.
void ValidityBadge::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        colourText();
    if (event->type() == QEvent::FontChange)
        m_text->setFont(weighted(font(), QFont::Medium));
}

void ValidityBadge::colourText()
{
    if (m_text)
        setForeground(*m_text, toneColor(reports::TextReport::validityTone(m_status), palette()));
}

// --- CertificateHeader ---

CertificateHeader::CertificateHeader(const certificates::CertificateInfo& cert,
    std::optional<std::string> symbol, PaletteColor tint, Date now, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("certificateHeader"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(14);

    auto* frame = new QWidget(this);
    // The column has a fixed width whatever the symbol's shape, so the texts start at the same
    // place in each header: 44 plus the spacing of 14, at 58.
    frame->setFixedWidth(44);
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    const std::string drawn = symbol ? *symbol : std::string(certificateSymbol(cert));
    m_symbol = new SymbolView(drawn, tint ? std::move(tint) : PaletteColor(accentColor), 36, frame);
    m_symbol->setObjectName(QStringLiteral("headerSymbol"));
    frameLayout->addWidget(m_symbol, 0, Qt::AlignHCenter | Qt::AlignTop);
    row->addWidget(frame, 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    m_name = new SelectableText(qtText(cert.displayName()), this);
    m_name->setObjectName(QStringLiteral("headerTitle"));
    m_name->setFont(textFont(font(), TextStyle::title2));
    texts->addWidget(m_name);

    QString issuer = QStringLiteral("Self-signed");
    // Falls back to the whole issuer name on one line when it has no common name.
    if (!cert.isSelfSigned)
        issuer = QStringLiteral("Issued by ") + qtText(cert.issuer.commonName().value_or(cert.issuer.oneLine));
    m_issuer = new SelectableText(issuer, this);
    m_issuer->setObjectName(QStringLiteral("headerIssuer"));
    m_issuer->setTextColor(secondaryColor);
    texts->addWidget(m_issuer);

    auto* facts = new QWidget(this);
    // Set before the badge is made, because the badge measures its symbol from the font it
    // inherits at that moment.
    facts->setFont(textFont(font(), TextStyle::callout));
    auto* factRow = new QHBoxLayout(facts);
    factRow->setContentsMargins(0, 0, 0, 0);
    factRow->setSpacing(12);
    m_badge = new ValidityBadge(cert.validity(now, certificates::expiringSoonDays), facts);
    factRow->addWidget(m_badge, 0, Qt::AlignVCenter);
    m_keySummary = plainLabel(qtText(cert.publicKey.summary()), facts);
    m_keySummary->setObjectName(QStringLiteral("headerKeySummary"));
    makeSecondary(*m_keySummary);
    factRow->addWidget(m_keySummary, 0, Qt::AlignVCenter);
    const std::size_t names = cert.subjectAltNames().size();
    if (names > 0) {
        m_nameCount = plainLabel(
            QString::number(names) + (names == 1 ? QStringLiteral(" name") : QStringLiteral(" names")),
            facts);
        m_nameCount->setObjectName(QStringLiteral("headerNameCount"));
        makeSecondary(*m_nameCount);
        factRow->addWidget(m_nameCount, 0, Qt::AlignVCenter);
    }
    factRow->addStretch(1);
    texts->addWidget(facts);
    row->addLayout(texts, 1);
}

// --- ExtensionRow ---

bool ExtensionRow::isHexLine(const QString& line)
{
    // Needs at least seven colons, that is eight groups, and no lower-case letter.
    // "AB:CD:EF:01:23:45:67:89" passes; a line of six pairs has five colons and fails, and
    // "DNS:example.com" fails on both counts.
    return line.count(QLatin1Char(':')) > 6 && line.toUpper() == line;
}

ExtensionRow::ExtensionRow(const certificates::CertificateExtension& ext, bool expanded, QWidget* parent)
    : QWidget(parent)
    , m_libraryText(qtText(ext.text))
{
    setObjectName(QStringLiteral("extensionRow"));
    for (const std::string& line : reports::TextReport::describe(ext.value))
        m_lines << qtText(line);

    auto* label = new QWidget;
    auto* labelRow = new QHBoxLayout(label);
    labelRow->setContentsMargins(0, 0, 0, 0);
    labelRow->setSpacing(8);
    auto* name = plainLabel(qtText(ext.name), label);
    name->setObjectName(QStringLiteral("extensionName"));
    labelRow->addWidget(name, 0, Qt::AlignVCenter);
    if (ext.critical) {
        m_badge = new CriticalBadge(label);
        labelRow->addWidget(m_badge, 0, Qt::AlignVCenter);
    }
    labelRow->addStretch(1);
    auto* oid = new SelectableText(qtText(ext.oid), label);
    oid->setObjectName(QStringLiteral("extensionOID"));
    oid->setFont(textFont(font(), TextStyle::caption));
    oid->setTextColor(tertiaryColor);
    // With interaction off and mouse events let through, a click on the identifier reaches the
    // label under it instead of starting a text selection.
    oid->setTextInteractionFlags(Qt::NoTextInteraction);
    oid->setAttribute(Qt::WA_TransparentForMouseEvents);
    oid->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    labelRow->addWidget(oid, 0, Qt::AlignVCenter);

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    if (m_lines.isEmpty()) {
        auto* empty = new SelectableText(QStringLiteral("(empty)"), content);
        empty->setObjectName(QStringLiteral("extensionEmpty"));
        empty->setTextColor(secondaryColor);
        column->addWidget(empty);
    }
    for (const QString& line : m_lines) {
        // The breaks are only for display. m_lines keeps the line without them, and both the hex
        // test and Copy Value read it from there.
        auto* text = new SelectableText(withBreaksBetweenBytePairs(line), content);
        text->setObjectName(QStringLiteral("extensionLine"));
        if (isHexLine(line))
            text->setFont(textFont(font(), TextStyle::body, true));
        column->addWidget(text);
    }

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_group = new DisclosureGroup(label, content, expanded, this);
    layout->addWidget(m_group);
    connect(m_group, &DisclosureGroup::expandedChanged, this, &ExtensionRow::expandedChanged);

    // The menu is made from the row's own actions, in the order they are added. One copies the
    // described lines, joined by line breaks, the other the library's text as stored.
    setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* copyValue = new QAction(QStringLiteral("Copy Value"), this);
    connect(copyValue, &QAction::triggered, this, [this] { copyPlainText(m_lines.join(QLatin1Char('\n'))); });
    addAction(copyValue);
    auto* copyLibrary = new QAction(QStringLiteral("Copy as Library Prints It"), this);
    connect(copyLibrary, &QAction::triggered, this, [this] { copyPlainText(m_libraryText); });
    addAction(copyLibrary);
}

// The group holds the only state. CertificateCards::setFields reads it here before the row is
// deleted, to open or close its successor alike.
bool ExtensionRow::isExpanded() const
{
    return m_group->isExpanded();
}

void ExtensionRow::setExpanded(bool expanded)
{
    m_group->setExpanded(expanded);
}

} // namespace vantrel::app
