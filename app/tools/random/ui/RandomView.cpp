#include "tools/random/ui/RandomView.h"

#include "core/QtText.h"
#include "look/Icons.h"
#include "tools/random/RandomState.h"
#include "views/Cards.h"
#include "views/ViewSupport.h"

#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace vantrel::app {

namespace {

using certificates::RandomKind;

const QString copyTitle = QStringLiteral("Copy");
const QString copiedTitle = QStringLiteral("Copied");

// The footnote's words for this system: the value comes from the TLS library's generator, which the
// kernel seeds (RAND_bytes, as `openssl rand`).
const QString footnoteHTML = QStringLiteral(
    "Generated on this computer by OpenSSL\u2019s cryptographic random generator, seeded by the kernel: "
    "the one <code>openssl rand</code> uses. Nothing is stored: a value gone from the screen is gone.");

// Title 3 of the value: between the body and title 2, in the fixed-pitch face.
QFont valueFont(const QFont& body)
{
    QFont font = textFont(body, TextStyle::body, true);
    font.setPointSizeF(body.pointSizeF() * 15.0 / 13.0);
    return font;
}

QLabel* textLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// A label before its control, as the option rows of a card show it.
QWidget* randomLabelledRow(const QString& label, QWidget* content, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(12);
    auto* title = textLabel(label, row);
    title->setMinimumWidth(64);
    line->addWidget(title, 0, Qt::AlignVCenter);
    line->addWidget(content, 1, Qt::AlignLeft | Qt::AlignVCenter);
    return row;
}

} // namespace

// --- LengthStepper

LengthStepper::LengthStepper(QWidget* parent)
    : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto arrowButton = [this, column](Qt::ArrowType arrow, const char* name, const QString& tip, int by) {
        auto* button = new QToolButton(this);
        button->setObjectName(QLatin1String(name));
        button->setArrowType(arrow);
        button->setAutoRepeat(true);
        button->setAutoRaise(true);
        button->setFixedSize(18, 12);
        button->setFocusPolicy(Qt::NoFocus);
        button->setAccessibleName(tip);
        connect(button, &QToolButton::clicked, this, [this, by] { step(by); });
        column->addWidget(button);
        return button;
    };
    m_up = arrowButton(Qt::UpArrow, "stepUp", QStringLiteral("Longer"), 1);
    m_down = arrowButton(Qt::DownArrow, "stepDown", QStringLiteral("Shorter"), -1);
    updateButtons();
}

void LengthStepper::setRange(std::int64_t lower, std::int64_t upper)
{
    m_lower = lower;
    m_upper = upper;
    updateButtons();
}

void LengthStepper::setValue(std::int64_t value)
{
    m_value = value;
    updateButtons();
}

void LengthStepper::step(int by)
{
    // Into the range first, so a number beyond it comes back to the nearer bound in one step.
    const std::int64_t from = std::clamp(m_value, m_lower, m_upper);
    const std::int64_t to = std::clamp(m_value < m_lower || m_value > m_upper ? from : from + by, m_lower, m_upper);
    if (to == m_value)
        return;
    m_value = to;
    updateButtons();
    emit stepped(to);
}

void LengthStepper::updateButtons()
{
    m_up->setEnabled(m_value < m_upper);
    m_down->setEnabled(m_value > m_lower);
}

// --- RandomView

RandomView::RandomView(RandomState& state, WindowModel&, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
{
    setObjectName(QStringLiteral("randomView"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // The tool's own actions, at the trailing end as every tool's row of actions.
    m_generate = new QAction(QStringLiteral("Generate"), this);
    m_generate->setObjectName(QStringLiteral("generateAction"));
    m_generate->setToolTip(QStringLiteral("A new value"));
    connect(m_generate, &QAction::triggered, this, [this] { m_state.generate(); });
    m_generateButton = new QToolButton(this);
    m_generateButton->setObjectName(QStringLiteral("generateButton"));
    m_generateButton->setDefaultAction(m_generate);
    m_generateButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_generateButton->setAutoRaise(true);
    outer->addWidget(actionRow({ m_generateButton }, this));

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("randomScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll, 1);

    auto* content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("randomContent"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(20);

    // Options: kind and length.
    auto* options = new Card(QStringLiteral("Options"), defaultCardInset, nullptr, false, content);
    options->setObjectName(QStringLiteral("optionsCard"));
    m_kind = new QComboBox(options);
    m_kind->setObjectName(QStringLiteral("kindPicker"));
    m_kind->setAccessibleName(QStringLiteral("Kind"));
    m_kind->setFixedWidth(260);
    for (RandomKind kind : certificates::allRandomKinds)
        m_kind->addItem(qtText(certificates::title(kind)));
    // Activated also when the kind shown is chosen again: the state then resets the length and draws.
    connect(m_kind, &QComboBox::activated, this,
        [this](int index) { m_state.setKind(certificates::allRandomKinds[std::size_t(index)]); });
    options->addRow(randomLabelledRow(QStringLiteral("Kind"), m_kind, options), false);

    auto* lengthControls = new QWidget(options);
    auto* lengthLine = new QHBoxLayout(lengthControls);
    lengthLine->setContentsMargins(0, 0, 0, 0);
    lengthLine->setSpacing(6);
    m_lengthField = new QLineEdit(lengthControls);
    m_lengthField->setObjectName(QStringLiteral("lengthField"));
    m_lengthField->setAccessibleName(QStringLiteral("Length"));
    m_lengthField->setFixedWidth(60);
    m_lengthField->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    connect(m_lengthField, &QLineEdit::editingFinished, this, &RandomView::commitLengthField);
    m_stepper = new LengthStepper(lengthControls);
    m_stepper->setObjectName(QStringLiteral("lengthStepper"));
    connect(m_stepper, &LengthStepper::stepped, this, [this](std::int64_t length) { m_state.setLength(length); });
    m_unit = textLabel(QString(), lengthControls);
    m_unit->setObjectName(QStringLiteral("unitLabel"));
    lengthLine->addWidget(m_lengthField, 0, Qt::AlignVCenter);
    lengthLine->addWidget(m_stepper, 0, Qt::AlignVCenter);
    lengthLine->addWidget(m_unit, 0, Qt::AlignVCenter);
    lengthLine->addStretch(1);
    QWidget* lengthRow = randomLabelledRow(QStringLiteral("Length"), lengthControls, options);
    lengthRow->setObjectName(QStringLiteral("lengthRow"));
    lengthRow->setToolTip(QStringLiteral(
        "Hex and base64 are sized in bytes (hex shows two characters per byte); passwords in characters."));
    options->addRow(lengthRow, true);
    column->addWidget(options);

    // Value: the entropy and the buttons in the heading, the value in the one row.
    auto* accessory = new QWidget(content);
    auto* accessoryLine = new QHBoxLayout(accessory);
    accessoryLine->setContentsMargins(0, 0, 0, 0);
    accessoryLine->setSpacing(8);
    m_entropy = textLabel(QString(), accessory);
    m_entropy->setObjectName(QStringLiteral("entropyLabel"));
    m_entropy->setFont(textFont(font(), TextStyle::callout));
    const QFont smallFont = textFont(font(), TextStyle::callout);
    m_generateAgain = new QPushButton(QStringLiteral("Generate Again"), accessory);
    m_generateAgain->setObjectName(QStringLiteral("generateAgainButton"));
    m_generateAgain->setFont(smallFont);
    connect(m_generateAgain, &QPushButton::clicked, this, [this] { m_state.generate(); });
    m_copy = new QToolButton(accessory);
    m_copy->setObjectName(QStringLiteral("copyButton"));
    m_copy->setFont(smallFont);
    m_copy->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_copy->setIconSize(QSize(14, 14));
    m_copy->setMinimumWidth(72);
    connect(m_copy, &QToolButton::clicked, this, &RandomView::copyWithFeedback);
    accessoryLine->addWidget(m_entropy, 0, Qt::AlignVCenter);
    accessoryLine->addWidget(m_generateAgain, 0, Qt::AlignVCenter);
    accessoryLine->addWidget(m_copy, 0, Qt::AlignVCenter);

    auto* valueCard = new Card(QStringLiteral("Value"), defaultCardInset, accessory, false, content);
    valueCard->setObjectName(QStringLiteral("valueCard"));
    m_valueRow = new QWidget(valueCard);
    m_valueRow->setObjectName(QStringLiteral("valueRow"));
    auto* valueLine = new QVBoxLayout(m_valueRow);
    valueLine->setContentsMargins(0, 0, 0, 0);
    m_value = new SelectableText(state.value(), m_valueRow);
    m_value->setObjectName(QStringLiteral("valueText"));
    m_value->setFont(valueFont(font()));
    m_value->setLineAlignment(Qt::AlignLeft);
    valueLine->addWidget(m_value);
    // The value's context menu: Copy, without the button's confirmation.
    m_valueRow->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* copyValue = new QAction(copyTitle, m_valueRow);
    copyValue->setObjectName(QStringLiteral("copyValueAction"));
    connect(copyValue, &QAction::triggered, this, [this] { copyPlainText(m_state.value()); });
    m_valueRow->addAction(copyValue);
    valueCard->addRow(m_valueRow, true);
    column->addWidget(valueCard);

    m_footnote = new QLabel(footnoteHTML, content);
    m_footnote->setObjectName(QStringLiteral("footnote"));
    m_footnote->setTextFormat(Qt::RichText);
    m_footnote->setWordWrap(true);
    m_footnote->setFont(textFont(font(), TextStyle::callout));
    column->addWidget(m_footnote);
    // The space left goes below the column (an aligned layout would size the cards by their hints,
    // not by the height their width needs).
    column->addStretch(1);

    scroll->setWidget(content);

    connect(&m_state, &RandomState::kindChanged, this, &RandomView::showKind);
    connect(&m_state, &RandomState::lengthChanged, this, &RandomView::showLength);
    connect(&m_state, &RandomState::valueChanged, this, [this] { m_value->setText(m_state.value()); });
    showKind();
    setJustCopied(false);
    applyColours();
}

void RandomView::showKind()
{
    const RandomKind kind = m_state.kind();
    const auto at = std::find(certificates::allRandomKinds.begin(), certificates::allRandomKinds.end(), kind);
    m_kind->setCurrentIndex(int(at - certificates::allRandomKinds.begin()));
    const certificates::LengthRange range = certificates::lengthRange(kind);
    m_stepper->setRange(range.lowerBound, range.upperBound);
    m_unit->setText(qtText(certificates::unit(kind)));
    showLength();
}

void RandomView::showLength()
{
    const std::int64_t length = m_state.length();
    m_lengthField->setText(QLocale().toString(qlonglong(length)));
    m_stepper->setValue(length);
    m_entropy->setText(m_state.entropyText());
}

void RandomView::commitLengthField()
{
    // Return and the loss of focus both end an edit: only a changed text is taken, once.
    if (!m_lengthField->isModified())
        return;
    m_lengthField->setModified(false);
    bool ok = false;
    const qlonglong typed = QLocale().toLongLong(m_lengthField->text().trimmed(), &ok);
    if (!ok) {
        showLength();
        return;
    }
    m_state.setLength(typed);
    // The same number again changes no field of the state but still draws; show it as written.
    showLength();
}

void RandomView::copyWithFeedback()
{
    copyPlainText(m_state.value());
    setJustCopied(true);
    // Every press has its own timer and none is stopped: the first to end brings "Copy" back.
    auto* timer = new QTimer(this);
    timer->setObjectName(QStringLiteral("copiedFeedbackTimer"));
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this, timer] {
        setJustCopied(false);
        timer->deleteLater();
    });
    timer->start(copiedMilliseconds);
}

void RandomView::setJustCopied(bool copied)
{
    m_justCopied = copied;
    m_copy->setText(copied ? copiedTitle : copyTitle);
    m_copy->setIcon(symbolIcon(copied ? "checkmark" : "doc.on.clipboard", palette().color(QPalette::ButtonText)));
}

void RandomView::applyColours()
{
    const QColor secondary = secondaryColor(palette());
    for (QLabel* label : {m_unit, m_entropy, m_footnote}) {
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, secondary);
        label->setPalette(p);
    }
    m_generate->setIcon(symbolIcon("arrow.clockwise", palette().color(QPalette::ButtonText)));
    setJustCopied(m_justCopied);
}

void RandomView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyColours();
}

ToolViewFactory randomToolView()
{
    return viewFor<RandomState, RandomView>();
}

} // namespace vantrel::app
