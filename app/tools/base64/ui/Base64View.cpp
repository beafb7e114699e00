#include "tools/base64/ui/Base64View.h"

#include "basics/Formatting.h"
#include "core/QtText.h"
#include "core/WindowModel.h"
#include "look/Icons.h"
#include "views/Cards.h"
#include "views/DropZone.h"
#include "views/ValueRow.h"
#include "views/ViewSupport.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace vantrel::app {

namespace {

using Mode = Base64State::Mode;
using Wrap = Base64State::Wrap;

constexpr int outputMaxHeight = 360;

QString wrapTitle(Wrap wrap)
{
    switch (wrap) {
    case Wrap::none:
        return QStringLiteral("No wrapping");
    case Wrap::pem:
        return QStringLiteral("64 (PEM)");
    case Wrap::mime:
        return QStringLiteral("76 (MIME)");
    }
    return {};
}

QPushButton* smallButton(const QString& title, QWidget* parent)
{
    auto* button = new QPushButton(title, parent);
    button->setFont(textFont(button->font(), TextStyle::callout));
    return button;
}

QWidget* horizontalRow(QWidget* parent, QHBoxLayout*& line)
{
    auto* row = new QWidget(parent);
    line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    return row;
}

// A label on the leading side and its control on the trailing side.
QWidget* base64LabelledRow(const QString& label, QWidget* control, QWidget* parent)
{
    QHBoxLayout* line = nullptr;
    QWidget* row = horizontalRow(parent, line);
    auto* title = new QLabel(label, row);
    title->setTextFormat(Qt::PlainText);
    line->addWidget(title);
    line->addStretch(1);
    control->setParent(row);
    line->addWidget(control);
    return row;
}

// The chosen segment in the selection colours: the style's own checked look hardly differs from the
// unchecked one in a dark palette.
void colourSegments(const QButtonGroup& group, const QPalette& palette)
{
    for (QAbstractButton* button : group.buttons()) {
        QPalette colours = palette;
        if (button->isChecked()) {
            colours.setColor(QPalette::Button, palette.color(QPalette::Highlight));
            colours.setColor(QPalette::ButtonText, palette.color(QPalette::HighlightedText));
        }
        button->setPalette(colours);
    }
}

// The read-only text of the Base64 and decoded-text cards: no wrapping, scrolling both ways, as
// tall as its lines up to outputMaxHeight.
class OutputBlock final : public QPlainTextEdit
{
public:
    OutputBlock(const QString& text, QWidget* parent)
        : QPlainTextEdit(parent)
    {
        setObjectName(QStringLiteral("outputText"));
        setReadOnly(true);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setLineWrapMode(QPlainTextEdit::NoWrap);
        setFont(textFont(font(), TextStyle::callout, true));
        setFrameShape(QFrame::NoFrame);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setContextMenuPolicy(Qt::ActionsContextMenu);
        setPlainText(text);
        const int lines = document()->blockCount();
        const QFontMetrics metrics(font());
        const int margins = int(2 * document()->documentMargin()) + 2 * frameWidth() + 2;
        int widest = 0;
        for (QTextBlock block = document()->begin(); block.isValid() && widest < 4096; block = block.next())
            widest = std::max(widest, metrics.horizontalAdvance(block.text().left(512)));
        const int scrollBar = widest > 400 ? horizontalScrollBar()->sizeHint().height() : 0;
        setFixedHeight(std::min(outputMaxHeight, lines * metrics.lineSpacing() + margins + scrollBar));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
};

} // namespace

QString shownOutputText(const QString& text)
{
    if (text.size() <= base64ShownCharacters)
        return text;
    return text.left(base64ShownCharacters) + QStringLiteral("\n\u2026");
}

QString hexPreview(const QByteArray& bytes)
{
    const QByteArray first = bytes.left(base64PreviewBytes);
    const Bytes shown(first.begin(), first.end());
    QString preview = QString::fromStdString(Formatting::hex(shown, " ")).toLower();
    if (bytes.size() > base64PreviewBytes)
        preview += QStringLiteral(" \u2026");
    return preview;
}

Base64Editor::Base64Editor(Base64State& state, QWidget* parent)
    : QPlainTextEdit(parent)
    , m_state(state)
{
    setObjectName(QStringLiteral("inputEditor"));
    setFont(textFont(font(), TextStyle::body, true));
    setPlaceholderText(QStringLiteral("Type or paste text here \u2014 plain text to encode, or base64 to decode."));
    setFrameShape(QFrame::NoFrame);
    viewport()->setAutoFillBackground(false);
    setTabChangesFocus(true);
    setMinimumHeight(90);
    setMaximumHeight(220);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    connect(this, &QPlainTextEdit::textChanged, this, [this] { updateGeometry(); });
}

QSize Base64Editor::sizeHint() const
{
    const QFontMetrics metrics(font());
    const int lines = std::max(1, document()->lineCount());
    const int height = lines * metrics.lineSpacing() + int(2 * document()->documentMargin()) + 2 * frameWidth();
    return { QPlainTextEdit::sizeHint().width(), std::clamp(height, 90, 220) };
}

bool Base64Editor::canInsertFromMimeData(const QMimeData* source) const
{
    return source->hasUrls() || QPlainTextEdit::canInsertFromMimeData(source);
}

void Base64Editor::insertFromMimeData(const QMimeData* source)
{
    if (source->hasUrls()) {
        auto [onFiles, onText] = DropZone::deliveringTo(m_state, true);
        DropZone::accept(source, onFiles, {}, this);
        return;
    }
    QPlainTextEdit::insertFromMimeData(source);
}

Base64View::Base64View(Base64State& state, WindowModel& model, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
    , m_model(model)
{
    setObjectName(QStringLiteral("base64View"));

    // The tool's actions: Open… first, Clear last.
    m_open = openFileButton(m_model, QStringLiteral("Open a file to encode or decode"));
    m_clear = clearToolButton([this] { m_state.clear(); });
    m_scroll = toolPage(*this, { m_open, m_clear }, "base64Scroll");
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A frameless page shows no focus: Tab goes from control to control, never to the page.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    DropZone::acceptDropsOn(*m_scroll->viewport(), m_state, true);
    auto* content = new QWidget(m_scroll);
    content->setObjectName(QStringLiteral("base64Column"));
    m_column = pageColumn(*content);
    m_inputCard = new QWidget(content);
    m_optionsCard = new QWidget(content);
    m_result = new QWidget(content);
    m_column->addWidget(m_inputCard);
    m_column->addWidget(m_optionsCard);
    m_column->addWidget(m_result);
    m_column->addStretch(1);
    m_scroll->setWidget(content);

    rebuildInput();
    rebuildOptions();
    rebuildResult();
    connect(&m_state, &Base64State::inputChanged, this, &Base64View::syncInput);
    connect(&m_state, &Base64State::optionsChanged, this, &Base64View::syncOptions);
    connect(&m_state, &Base64State::resultChanged, this, &Base64View::rebuildResult);
}

void Base64View::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange)
        colourSegments(*m_direction, palette());
    QWidget::changeEvent(event);
}

void Base64View::replace(QWidget*& old, QWidget* fresh)
{
    m_column->replaceWidget(old, fresh);
    old->hide();
    old->setParent(nullptr);
    old->deleteLater();
    old = fresh;
}

void Base64View::rebuildInput()
{
    auto* card = new Card(QStringLiteral("Input"), defaultCardInset, nullptr, false, m_scroll->widget());
    card->setObjectName(QStringLiteral("inputCard"));
    m_inputShowsFile = m_state.file().has_value();
    m_editor = nullptr;
    if (const auto& file = m_state.file()) {
        QHBoxLayout* line = nullptr;
        QWidget* row = horizontalRow(card, line);
        row->setObjectName(QStringLiteral("fileRow"));
        SymbolView* symbol = nullptr;
        line->addWidget(symbolColumn("doc", primaryColor, 16, 18, Qt::AlignCenter, symbol, row));
        auto* name = new QLabel(file->name, row);
        name->setObjectName(QStringLiteral("fileName"));
        name->setTextFormat(Qt::PlainText);
        line->addWidget(name);
        QLabel* size = secondaryLabel(QStringLiteral("%1 bytes").arg(file->data.size()), row);
        size->setObjectName(QStringLiteral("fileSize"));
        line->addWidget(size);
        line->addStretch(1);
        auto* remove = new QPushButton(QStringLiteral("Remove"), row);
        remove->setObjectName(QStringLiteral("removeButton"));
        connect(remove, &QPushButton::clicked, this, [this] { m_state.removeFile(); });
        line->addWidget(remove);
        card->addRow(row, true);
    } else {
        m_editor = new Base64Editor(m_state, card);
        m_editor->setPlainText(m_state.text());
        connect(m_editor, &QPlainTextEdit::textChanged, this, [this] {
            if (m_editor->toPlainText() != m_state.text())
                m_state.setText(m_editor->toPlainText());
        });
        card->addRow(m_editor, false);
        auto* zone = new DropZone(QStringLiteral("Or drop a file"),
            QStringLiteral("Any file: it is encoded as is, or decoded when it holds base64 text."), "arrow.down.doc",
            true, std::nullopt, m_state, true, card);
        zone->setObjectName(QStringLiteral("inputDropZone"));
        card->addRow(zone, true);
    }
    replace(m_inputCard, card);
    m_clear->setEnabled(m_state.hasInput());
}

void Base64View::syncInput()
{
    if (m_state.file().has_value() != m_inputShowsFile || (m_state.file() && !m_editor)) {
        rebuildInput();
        return;
    }
    if (m_editor && m_editor->toPlainText() != m_state.text())
        m_editor->setPlainText(m_state.text());
    m_clear->setEnabled(m_state.hasInput());
}

void Base64View::rebuildOptions()
{
    auto* card = new Card(QStringLiteral("Options"), defaultCardInset, nullptr, false, m_scroll->widget());
    card->setObjectName(QStringLiteral("optionsCard"));
    m_optionsMode = m_state.mode();
    const bool encoding = m_optionsMode == Mode::encode;

    auto* segments = new QWidget(card);
    segments->setObjectName(QStringLiteral("directionPicker"));
    segments->setFixedWidth(200);
    auto* segmentLine = new QHBoxLayout(segments);
    segmentLine->setContentsMargins(0, 0, 0, 0);
    segmentLine->setSpacing(0);
    m_direction = new QButtonGroup(segments);
    for (auto [mode, title] : { std::pair { Mode::encode, QStringLiteral("Encode") },
             std::pair { Mode::decode, QStringLiteral("Decode") } }) {
        auto* button = new QPushButton(title, segments);
        button->setCheckable(true);
        button->setObjectName(mode == Mode::encode ? QStringLiteral("encodeButton") : QStringLiteral("decodeButton"));
        m_direction->addButton(button, int(mode));
        segmentLine->addWidget(button);
    }
    m_direction->button(int(m_state.mode()))->setChecked(true);
    colourSegments(*m_direction, palette());
    connect(m_direction, &QButtonGroup::idClicked, this, [this](int id) { m_state.setMode(Mode(id)); });
    QWidget* direction = base64LabelledRow(QStringLiteral("Direction"), segments, card);
    direction->setObjectName(QStringLiteral("directionRow"));
    direction->setToolTip(QStringLiteral("Chosen from the input \u2014 base64 in means decode \u2014 and free to override."));
    card->addRow(direction, false);

    m_wrapPicker = new QComboBox(card);
    m_wrapPicker->setObjectName(QStringLiteral("wrapPicker"));
    m_wrapPicker->setFixedWidth(160);
    for (Wrap wrap : certificates::Base64Codec::allWraps)
        m_wrapPicker->addItem(wrapTitle(wrap), int(wrap));
    m_wrapPicker->setCurrentIndex(m_wrapPicker->findData(int(m_state.wrap())));
    connect(m_wrapPicker, &QComboBox::activated, this,
        [this](int index) { m_state.setWrap(Wrap(m_wrapPicker->itemData(index).toInt())); });
    QWidget* lineLength = base64LabelledRow(QStringLiteral("Line length"), m_wrapPicker, card);
    lineLength->setObjectName(QStringLiteral("lineLengthRow"));
    lineLength->setEnabled(encoding);
    card->addRow(lineLength, !encoding);

    m_urlSafe = nullptr;
    if (encoding) {
        m_urlSafe = new QCheckBox(QStringLiteral("URL-safe alphabet (- and _ instead of + and /, no padding)"), card);
        m_urlSafe->setObjectName(QStringLiteral("urlSafeToggle"));
        m_urlSafe->setToolTip(QStringLiteral("The variant used in JWTs and URL parameters."));
        m_urlSafe->setChecked(m_state.urlSafe());
        connect(m_urlSafe, &QCheckBox::toggled, this, [this](bool on) { m_state.setUrlSafe(on); });
        card->addRow(m_urlSafe, true);
    }
    replace(m_optionsCard, card);
}

void Base64View::syncOptions()
{
    if (m_state.mode() != m_optionsMode) {
        rebuildOptions();
        return;
    }
    m_wrapPicker->setCurrentIndex(m_wrapPicker->findData(int(m_state.wrap())));
    if (m_urlSafe && m_urlSafe->isChecked() != m_state.urlSafe()) {
        const QSignalBlocker block(m_urlSafe);
        m_urlSafe->setChecked(m_state.urlSafe());
    }
}

Card* Base64View::outputCard(const QString& title, const QString& copyTitle, const QString& text)
{
    auto copy = [text] { copyPlainText(text); };
    QPushButton* button = smallButton(copyTitle, nullptr);
    button->setObjectName(QStringLiteral("copyButton"));
    connect(button, &QPushButton::clicked, this, copy);
    auto* card = new Card(title, defaultCardInset, button);
    auto* block = new OutputBlock(shownOutputText(text), card);
    auto* action = new QAction(copyTitle, block);
    connect(action, &QAction::triggered, this, copy);
    block->addAction(action);
    card->addRow(block, true);
    return card;
}

void Base64View::rebuildResult()
{
    auto* result = new QWidget(m_scroll->widget());
    result->setObjectName(QStringLiteral("base64Result"));
    auto* column = new QVBoxLayout(result);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);

    if (const auto& problem = m_state.problem()) {
        auto* card = new Card(QStringLiteral("Problem"), defaultCardInset, nullptr, false, result);
        card->setObjectName(QStringLiteral("problemCard"));
        card->addRow(new VerdictRow(*problem, Tone::bad), true);
        column->addWidget(card);
    }
    if (const auto& encoded = m_state.encoded()) {
        Card* card = outputCard(QStringLiteral("Base64 (%1 characters)").arg(encoded->size()),
            QStringLiteral("Copy Base64"), *encoded);
        card->setObjectName(QStringLiteral("base64Card"));
        column->addWidget(card);
    }
    if (const auto& decoded = m_state.decoded()) {
        const QString count = QString::number(decoded->size());
        if (auto text = m_state.decodedText()) {
            Card* card = outputCard(
                QStringLiteral("Decoded text (%1 bytes)").arg(count), QStringLiteral("Copy Text"), *text);
            card->setObjectName(QStringLiteral("decodedTextCard"));
            column->addWidget(card);
        } else {
            auto* card = new Card(QStringLiteral("Decoded bytes (%1 bytes)").arg(count), defaultCardInset, nullptr,
                false, result);
            card->setObjectName(QStringLiteral("decodedBytesCard"));
            auto* stack = new QWidget(card);
            auto* lines = new QVBoxLayout(stack);
            lines->setContentsMargins(0, 0, 0, 0);
            lines->setSpacing(6);
            lines->addWidget(secondaryLabel(QStringLiteral("Not text. The first bytes, as hex:"), stack));
            auto* hex = new SelectableText(hexPreview(*decoded), stack);
            hex->setObjectName(QStringLiteral("hexPreview"));
            hex->setFont(textFont(font(), TextStyle::callout, true));
            lines->addWidget(hex);
            card->addRow(stack, true);
            column->addWidget(card);
        }
        if (auto format = m_state.decodedFormat()) {
            auto* card = new Card(QStringLiteral("Recognised"), defaultCardInset, nullptr, false, result);
            card->setObjectName(QStringLiteral("recognisedCard"));
            QHBoxLayout* line = nullptr;
            QWidget* row = horizontalRow(card, line);
            line->addWidget(new VerdictRow(QStringLiteral("The decoded bytes are a %1 file the app can read.")
                                               .arg(qtText(certificates::displayName(*format))),
                                Tone::good, std::nullopt, row),
                1);
            auto* inspect = new QPushButton(QStringLiteral("Open in Inspect"), row);
            inspect->setObjectName(QStringLiteral("openInInspectButton"));
            connect(inspect, &QPushButton::clicked, this, &Base64View::openInInspect);
            line->addWidget(inspect);
            card->addRow(row, true);
            column->addWidget(card);
        }
        auto* card = new Card(QStringLiteral(" "), defaultCardInset, nullptr, false, result);
        card->setObjectName(QStringLiteral("saveCard"));
        QHBoxLayout* line = nullptr;
        QWidget* row = horizontalRow(card, line);
        line->addWidget(secondaryLabel(QStringLiteral("Save the decoded bytes as a file."), row));
        line->addStretch(1);
        auto* save = new QPushButton(QStringLiteral("Save\u2026"), row);
        save->setObjectName(QStringLiteral("saveButton"));
        save->setDefault(true);
        save->setShortcut(QKeySequence(Qt::Key_Return));
        connect(save, &QPushButton::clicked, this, [this] { m_model.save(); });
        line->addWidget(save);
        card->addRow(row, true);
        column->addWidget(card);
    }
    result->setVisible(column->count() > 0);
    replace(m_result, result);
}

void Base64View::openInInspect()
{
    const auto& decoded = m_state.decoded();
    if (!decoded)
        return;
    m_model.state(ToolKind::inspect).receiveInputs({ SlotInput { QUuid::createUuid(), m_state.inputName(), *decoded } });
    m_model.setTool(ToolKind::inspect);
}

ToolViewFactory base64ToolView()
{
    return viewFor<Base64State, Base64View>();
}

} // namespace vantrel::app
