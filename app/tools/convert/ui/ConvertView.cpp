/*
 * Shows the state of a conversion in two columns of cards and sends the user's edits back to it.
 * An edit calls a setter on ConvertState; when the state emits changed, render() brings the
 * buttons and cards up to date. The Output card is built once and its rows are shown or hidden,
 * while the Input, Detected, Result and Problem cards are replaced whole, each against a
 * remembered copy of what it last showed. A separate signal drives the passphrase sheet. Saving
 * goes through the window model, whichever control asks for it.
 */
#include "tools/convert/ui/ConvertView.h"

#include "core/Clock.h"
#include "core/QtText.h"
#include "core/WindowModel.h"
#include "look/Icons.h"
#include "tools/convert/ui/FormatSegments.h"
#include "views/Cards.h"
#include "views/CertificateSections.h"
#include "views/DropZone.h"
#include "views/PassphraseSheet.h"
#include "views/ValueRow.h"
#include "views/ViewSupport.h"

#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLineEdit>
#include <QLocale>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

namespace vantrel::app {

using certificates::ContainerFormat;
using Row = ConvertOutputRow;

namespace {

constexpr int columnSpacing = 20;
constexpr int framePadding = 20;

// The label has no parent here; the layout it is added to hands it to that layout's widget, which
// then owns it.
QLabel* convertSecondaryLabel(const QString& text, bool caption = false)
{
    auto* label = new ColouredLabel(text, secondaryColor);
    label->setWordWrap(true);
    if (caption)
        label->setFont(textFont(label->font(), TextStyle::caption));
    return label;
}

// A symbol and a text side by side, as a list label.
QWidget* symbolLabel(std::string_view symbol, const QString& text, PaletteColor color, bool secondary = false)
{
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(new SymbolView(symbol, std::move(color), 14, box), 0, Qt::AlignTop);
    QLabel* label = secondary ? convertSecondaryLabel(text) : new QLabel(text, box);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setContextMenuPolicy(Qt::DefaultContextMenu);
    // The text takes the spare width, and the symbol is aligned to the top so that it stays beside
    // the first line when the text wraps.
    row->addWidget(label, 1);
    return box;
}

QHBoxLayout* rowLayout(QWidget* box)
{
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    return row;
}

QWidget* switchRow(const QString& text, QCheckBox* toggle)
{
    auto* box = new QWidget;
    auto* row = rowLayout(box);
    auto* label = new QLabel(text, box);
    label->setWordWrap(true);
    row->addWidget(label, 1);
    row->addWidget(toggle, 0, Qt::AlignVCenter);
    return box;
}

// The field loses its frame and is aligned right, so that it reads as the value of the label
// before it. The caller keeps its pointer to the field for later updates; the row only takes it
// into its layout.
QWidget* fieldRow(const QString& text, QLineEdit* field)
{
    auto* box = new QWidget;
    auto* row = rowLayout(box);
    row->addWidget(new QLabel(text, box));
    field->setFrame(false);
    field->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(field, 1);
    return box;
}

// Hands the empty label back through the reference, so that renderOutput() can fill in the problem
// text later without building the row again.
QWidget* problemRow(QLabel*& text)
{
    auto* box = new QWidget;
    auto* row = rowLayout(box);
    row->setSpacing(6);
    row->addWidget(new SymbolView("exclamationmark.circle", secondaryColor, 14, box), 0, Qt::AlignTop);
    text = convertSecondaryLabel({});
    text->setObjectName(QStringLiteral("problemText"));
    row->addWidget(text, 1);
    return box;
}

QCheckBox* toggle(const char* name)
{
    auto* box = new QCheckBox;
    box->setObjectName(QLatin1String(name));
    return box;
}

// The name becomes the object name, by which the widget can be looked up. A secure field shows
// password characters in place of the text, but text() still returns what was typed.
QLineEdit* field(const char* name, bool secure, const QString& prompt = {})
{
    auto* edit = new QLineEdit;
    edit->setObjectName(QLatin1String(name));
    if (secure)
        edit->setEchoMode(QLineEdit::Password);
    edit->setPlaceholderText(prompt);
    return edit;
}

// Leaves an equal text alone, because setText() moves the cursor to the end and drops the undo
// history. Typing in the middle of a field comes back here through the state's changed signal, and
// without the comparison the cursor would jump on that round trip.
void showValue(QLineEdit* edit, const QString& text)
{
    if (edit->text() != text)
        edit->setText(text);
}

void showValue(QCheckBox* box, bool on)
{
    if (box->isChecked() != on)
        box->setChecked(on);
}

// The kind decides which alternative of the variant may be read: std::get<0> throws for any other,
// so it stays inside the certificate case.
std::string_view objectSymbol(const protocol::InspectedObject& object)
{
    switch (objectKind(object)) {
    case ConvertState::ObjectKind::certificate:
        return certificateSymbol(std::get<0>(object).value);
    case ConvertState::ObjectKind::privateKey:
        return "key.fill";
    case ConvertState::ObjectKind::certificateRequest:
        return "doc.badge.plus";
    case ConvertState::ObjectKind::publicKey:
        return "key";
    }
    // Reached only for a value outside the enumerators; the switch has no default, so a compiler
    // can still warn when a new kind is added.
    return "key";
}

// The symbol a button shows, kept on the button so its icon can be drawn again in new colours.
constexpr char convertSymbolProperty[] = "convertSymbol";

// Puts `next` where `current` stood in the column (at `index` when there was none).
void replace(QVBoxLayout* column, int index, QWidget*& current, QWidget* next)
{
    if (current) {
        // The old widget's own position wins over the index passed in, because cards above it may
        // have come or gone since it was inserted.
        index = column->indexOf(current);
        column->removeWidget(current);
        current->hide();
        // Deletion waits for the event loop, since the click being handled can come from a button
        // inside this widget: a remove button leads through the state's change to a new Input
        // card. Hiding it at once keeps the old card from showing in the meantime.
        current->deleteLater();
    }
    // A null `next` leaves the slot empty, and the next call then falls back on the index it is
    // given.
    current = next;
    if (next)
        column->insertWidget(index, next);
}

// A CardType*& cannot bind to QWidget*&, so the pointer passes through a local QWidget* and the
// typed one is set afterwards.
template <class CardType> void replaceCard(QVBoxLayout* column, int index, CardType*& current, CardType* next)
{
    QWidget* slot = current;
    replace(column, index, slot, next);
    current = next;
}

} // namespace

// Counts below 1000 are written out in full, so 999 gives "999 bytes". From 1000 on the locale
// formats the number with one decimal in steps of 1000: 2400 bytes is 2.4 kB, not the 2.3 that
// steps of 1024 would give.
QString fileSizeText(qint64 bytes)
{
    if (bytes == 0)
        return QStringLiteral("Zero bytes");
    if (bytes == 1)
        return QStringLiteral("1 byte");
    if (bytes < 1000)
        return QString::number(bytes) + QStringLiteral(" bytes");
    return QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

// --- FormatBadge ---

FormatBadge::FormatBadge(ContainerFormat format, QWidget* parent)
    : QLabel(qtText(certificates::displayName(format)), parent)
    , m_format(format)
{
    setObjectName(QStringLiteral("formatBadge"));
    QFont small = textFont(font(), TextStyle::caption2);
    small.setWeight(QFont::DemiBold);
    setFont(small);
    setContentsMargins(6, 1, 6, 1);
    setAccessibleName(QStringLiteral("Format: ") + text());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Sets the text colour for the first time. A null event stands for this call, which has no Qt
    // event to pass on to QLabel.
    changeEvent(nullptr);
}

// Paints the capsule first and lets QLabel draw the text over it.
void FormatBadge::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the antialiased edge inside the widget. The radius is half the
    // remaining height, which makes the ends round: a badge 20 pixels high leaves 19 and gets a
    // radius of 9.5.
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath capsule;
    capsule.addRoundedRect(area, area.height() / 2, area.height() / 2);
    painter.fillPath(capsule, withOpacity(systemColor(SystemColor::green, palette()), 0.18));
    // Must come before the base class call, because QLabel opens its own painter and a widget can
    // have only one active painter at a time.
    painter.end();
    QLabel::paintEvent(event);
}

// Takes the green again whenever the palette changes, as the shade is looked up from the palette
// in use.
void FormatBadge::changeEvent(QEvent* event)
{
    if (event)
        QLabel::changeEvent(event);
    if (event && event->type() != QEvent::PaletteChange)
        return;
    QPalette own = palette();
    const QColor green = systemColor(SystemColor::green, own);
    // setPalette() sends another PaletteChange to this same method. Setting the colour only when
    // it differs ends that recursion.
    if (own.color(QPalette::WindowText) != green) {
        own.setColor(QPalette::WindowText, green);
        setPalette(own);
    }
}

// --- ConvertView ---

ConvertView::ConvertView(ConvertState& state, WindowModel& model, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
    , m_model(model)
{
    setObjectName(QStringLiteral("convertView"));
    // The whole view takes files; text only on the drop zone.
    DropZone::acceptDropsOn(*this, DropZone::deliveringTo(m_state, false).first, {}, false);
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->setSpacing(0);

    // The tool's own actions, at the trailing end as the window's primary actions.
    m_addFiles = new ActionButton(QStringLiteral("Add Files\u2026"), "folder.badge.plus",
        QStringLiteral("addFilesButton"), QStringLiteral("Add files to convert") + keyHint("open"));
    m_save = new ActionButton(QStringLiteral("Save\u2026"), "square.and.arrow.down", QStringLiteral("saveButton"),
        QStringLiteral("Save the converted files") + keyHint("save"));
    m_clear = new ActionButton(QStringLiteral("Clear"), "xmark.circle", QStringLiteral("clearButton"), QString());
    QWidget* actions = actionRow({ m_addFiles, m_save, m_clear }, this);
    actions->setObjectName(QStringLiteral("convertActions"));
    frame->addWidget(actions);
    connect(m_addFiles, &QToolButton::clicked, this, [this] { m_model.openFile(); });
    connect(m_save, &QToolButton::clicked, this, [this] { save(); });
    connect(m_clear, &QToolButton::clicked, this, [this] { clearAll(); });

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("convertScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* content = new QWidget;
    auto* contentColumn = new QVBoxLayout(content);
    contentColumn->setContentsMargins(framePadding, framePadding, framePadding, framePadding);

    auto* left = new QWidget;
    m_left = new QVBoxLayout(left);
    m_left->setContentsMargins(0, 0, 0, 0);
    m_left->setSpacing(columnSpacing);
    // The stretch stays last in each column and takes the spare height. Cards are inserted before
    // it by index: Input 0 and Detected 1 on the left, Output 0, then Result and Problem on the
    // right.
    m_left->addStretch(1);
    auto* right = new QWidget;
    m_right = new QVBoxLayout(right);
    m_right->setContentsMargins(0, 0, 0, 0);
    m_right->setSpacing(columnSpacing);
    m_right->addStretch(1);
    contentColumn->addWidget(new TwoColumns(left, right, content));
    contentColumn->addStretch(1);
    m_scroll->setWidget(content);
    frame->addWidget(m_scroll, 1);

    // Has to run before the first render(), which writes to the segments, fields and rows created
    // here.
    buildOutputCard();

    // Return saves the result, as the result card's default button.
    for (const QKeySequence& key : { QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter) }) {
        auto* shortcut = new QShortcut(key, this);
        // The keys work while the focus is on the view or one of its children, so Return elsewhere
        // in the window does not save.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] {
            // The button exists only while there is a result, and its pointer is reset when the
            // card is replaced, so it is tested on each key press. Going through click() also
            // respects a disabled button.
            if (m_resultSave && m_resultSave->isVisible())
                m_resultSave->click();
        });
    }

    m_sheet = std::make_unique<PassphraseSheetBinding>(
        this,
        [this](QString passphrase) {
            // The passphrase is stored before the refresh, so that the refresh can already use it.
            m_state.setInputPassphrase(passphrase);
            m_state.refresh();
        },
        [this] { m_state.clear(); });
    connect(&m_state, &ConvertState::passphrasePromptSet, this, [this] { m_sheet->show(m_state.passphrasePrompt()); });
    connect(&m_state, &ConvertState::changed, this, [this] { render(); });
    render();
    // The state exists before the view and may already hold a prompt, for which no signal will
    // come; the same goes for the render() above.
    m_sheet->show(m_state.passphrasePrompt());
}

// Defined here and not in the header, where PassphraseSheetBinding is only declared: the
// unique_ptr needs the complete type to delete it.
ConvertView::~ConvertView() = default;

PassphraseSheet* ConvertView::passphraseSheet() const
{
    return m_sheet->sheet();
}

// The inputs go first and the values derived from them after, so that whatever setInputs() has put
// into the result, failure or detected objects by the time it returns is overwritten.
void ConvertView::clearAll()
{
    m_state.setInputs({});
    m_state.setResult(std::nullopt);
    m_state.setFailure(std::nullopt);
    m_state.setDetected({});
    m_state.setDetectedByInput({});
}

// The toolbar button and the result card's button both end here, and Return does too by clicking
// the latter.
void ConvertView::save()
{
    m_model.save();
}

// Gives null for a row that was never built. A row that is built but hidden is still returned.
CardRow* ConvertView::outputRow(ConvertOutputRow row) const
{
    const auto found = m_outputRows.find(row);
    return found == m_outputRows.end() ? nullptr : found->second;
}

std::vector<ConvertOutputRow> ConvertView::shownOutputRows() const
{
    std::vector<Row> shown;
    for (const auto& [row, cardRow] : m_outputRows) {
        // isHidden() tells whether the row itself was hidden. isVisible() would be false for all
        // rows as long as the window is not on screen.
        if (!cardRow->isHidden())
            shown.push_back(row);
    }
    return shown;
}

// Creates every row the card can have, whatever the format, and connects the controls to the
// state. Since the widgets live as long as the card, a change of format or option keeps focus and
// cursor in the fields; renderOutput() then picks the rows to show.
void ConvertView::buildOutputCard()
{
    m_outputCard = new Card(QStringLiteral("Output"), defaultCardInset, nullptr, false);
    m_outputCard->setObjectName(QStringLiteral("outputCard"));
    m_right->insertWidget(0, m_outputCard);

    auto* formatBox = new QWidget;
    auto* formatRow = rowLayout(formatBox);
    formatRow->addWidget(new QLabel(QStringLiteral("Format"), formatBox));
    formatRow->addStretch(1);
    m_segments = new FormatSegments(formatBox);
    formatRow->addWidget(m_segments);
    // Only the state is written here. The chosen segment is set again from the state in
    // renderOutput(), so the two cannot drift apart for long.
    connect(m_segments, &FormatSegments::chosen, this, [this](ConvertState::Format format) {
        m_state.setFormat(format);
    });

    m_ownFormatNote = convertSecondaryLabel({}, true);
    m_ownFormatNote->setObjectName(QStringLiteral("ownFormatNote"));
    QLabel* derCaption
        = convertSecondaryLabel(QStringLiteral("DER holds a single object. Give one certificate, key or request."), true);
    QLabel* jksCaption = convertSecondaryLabel(
        QStringLiteral("Java KeyStore, the format of Java before 9: certificate, chain and key in one entry, readable "
                       "by keytool, Tomcat and friends. Since Java 9 a PKCS#12 does the same job."),
        true);
    m_pemCaption = convertSecondaryLabel({}, true);
    m_pemCaption->setObjectName(QStringLiteral("pemCaption"));

    m_passphrase = field("passphraseField", true);
    m_passphraseConfirm = field("passphraseConfirmField", true);
    m_friendlyName = field("friendlyNameField", false, QStringLiteral("Optional"));
    m_alias = field("aliasField", false, QStringLiteral("The certificate's name"));
    m_keyPassphrase = field("keyPassphraseField", true);
    m_keyPassphraseConfirm = field("keyPassphraseConfirmField", true);
    m_includeChain = toggle("includeChainSwitch");
    m_legacy = toggle("legacySwitch");
    m_combineChain = toggle("combineChainSwitch");
    m_appendKey = toggle("appendKeySwitch");
    m_encryptKey = toggle("encryptKeySwitch");

    QWidget* legacyRow = switchRow(QStringLiteral("Legacy compatibility (RC2-40, 3DES, SHA-1 MAC)"), m_legacy);
    legacyRow->setToolTip(QStringLiteral(
        "Only for very old Windows or Java consumers. The default is AES-256 with PBKDF2 and a SHA-256 MAC."));

    // The order of this list is the order on the card, because rows are added as it is walked. The
    // two problemRow() calls also set m_outputProblem and m_keyProblem while the list is built.
    const std::vector<std::pair<Row, QWidget*>> rows {
        { Row::format, formatBox },
        { Row::ownFormatNote, m_ownFormatNote },
        { Row::derCaption, derCaption },
        { Row::passphrase, fieldRow(QStringLiteral("Passphrase"), m_passphrase) },
        { Row::passphraseConfirm, fieldRow(QStringLiteral("Confirm passphrase"), m_passphraseConfirm) },
        { Row::friendlyName, fieldRow(QStringLiteral("Friendly name"), m_friendlyName) },
        { Row::alias, fieldRow(QStringLiteral("Alias"), m_alias) },
        { Row::includeChain, switchRow(QStringLiteral("Include the chain certificates"), m_includeChain) },
        { Row::legacy, legacyRow },
        { Row::jksCaption, jksCaption },
        { Row::outputProblem, problemRow(m_outputProblem) },
        { Row::combineChain, switchRow(QStringLiteral("Combine into one chain file"), m_combineChain) },
        { Row::appendKey, switchRow(QStringLiteral("Append the private key to the chain file"), m_appendKey) },
        { Row::encryptKey, switchRow(QStringLiteral("Encrypt the private key"), m_encryptKey) },
        { Row::keyPassphrase, fieldRow(QStringLiteral("Key passphrase"), m_keyPassphrase) },
        { Row::keyPassphraseConfirm, fieldRow(QStringLiteral("Confirm passphrase"), m_keyPassphraseConfirm) },
        { Row::keyProblem, problemRow(m_keyProblem) },
        { Row::pemCaption, m_pemCaption },
    };
    for (const auto& [row, content] : rows)
        m_outputRows[row] = m_outputCard->addRow(content, false);

    // textEdited fires for the user's typing and not for setText(), so values written by
    // renderOutput() do not run back into the state.
    connect(m_passphrase, &QLineEdit::textEdited, this, [this](const QString& t) { m_state.setPkcs12Passphrase(t); });
    connect(m_passphraseConfirm, &QLineEdit::textEdited, this, [this](const QString& t) { m_state.setPkcs12Confirm(t); });
    connect(m_friendlyName, &QLineEdit::textEdited, this, [this](const QString& t) { m_state.setFriendlyName(t); });
    // The alias and the friendly name are two fields over one value in the state. What is typed in
    // one appears in the other, and it survives a switch between formats that show different rows.
    connect(m_alias, &QLineEdit::textEdited, this, [this](const QString& t) { m_state.setFriendlyName(t); });
    connect(m_keyPassphrase, &QLineEdit::textEdited, this, [this](const QString& t) { m_state.setKeyPassphrase(t); });
    connect(m_keyPassphraseConfirm, &QLineEdit::textEdited, this,
        [this](const QString& t) { m_state.setKeyPassphraseConfirm(t); });
    // clicked is used for the same reason as textEdited above: setChecked() emits toggled but not
    // clicked.
    connect(m_includeChain, &QCheckBox::clicked, this, [this](bool on) { m_state.setIncludeChain(on); });
    connect(m_legacy, &QCheckBox::clicked, this, [this](bool on) { m_state.setLegacy(on); });
    connect(m_combineChain, &QCheckBox::clicked, this, [this](bool on) { m_state.setCombineChain(on); });
    connect(m_appendKey, &QCheckBox::clicked, this, [this](bool on) { m_state.setAppendKey(on); });
    connect(m_encryptKey, &QCheckBox::clicked, this, [this](bool on) { m_state.setEncryptKey(on); });
}

// Runs on every change of the state, often for a single keystroke, so the parts have to be cheap
// when their data is the same. The order matters for the right column: renderProblem() places its
// card by the result card that renderResult() has just settled.
void ConvertView::render()
{
    m_save->setEnabled(m_state.result().has_value());
    m_clear->setEnabled(!m_state.inputs().isEmpty());
    renderInputs();
    renderDetected();
    renderOutput();
    renderResult();
    renderProblem();
}

void ConvertView::renderInputs()
{
    // Before the first call nothing is remembered, and that differs even from an empty list. The
    // Input card with its drop zone is therefore built without any files, and the Detected card
    // can count on it at index 0.
    if (m_shownInputs == m_state.inputs())
        return;
    m_shownInputs = m_state.inputs();
    auto* card = new Card(QStringLiteral("Input"), defaultCardInset, nullptr, false);
    card->setObjectName(QStringLiteral("inputCard"));
    for (const SlotInput& input : m_state.inputs()) {
        auto* box = new QWidget;
        box->setObjectName(QStringLiteral("inputRow"));
        auto* row = rowLayout(box);
        row->addWidget(symbolLabel("doc", input.name, primaryColor));
        // The detector gets a view of the input's own bytes as unsigned values, without a copy.
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(input.data.constData());
        row->addWidget(new FormatBadge(
            certificates::detectContainerFormat({ bytes, std::size_t(input.data.size()) }), box));
        row->addStretch(1);
        row->addWidget(convertSecondaryLabel(fileSizeText(input.data.size())));
        auto* remove = new QToolButton(box);
        remove->setObjectName(QStringLiteral("removeInput"));
        remove->setAutoRaise(true);
        remove->setProperty(convertSymbolProperty, QStringLiteral("xmark.circle.fill"));
        remove->setToolTip(QStringLiteral("Remove ") + input.name);
        remove->setAccessibleName(remove->toolTip());
        // Copied into the handler because `input` refers to an element of the state's list, which
        // is not valid for as long as the button. The id also names the right file after others
        // were removed, which a position in the list would not.
        const QUuid id = input.id;
        connect(remove, &QToolButton::clicked, this, [this, id] { m_state.removeInput(id); });
        row->addWidget(remove);
        // Never the last row, since the drop zone is added below the files.
        card->addRow(box, false);
    }
    const bool empty = m_state.inputs().isEmpty();
    m_dropZone = new DropZone(empty ? QStringLiteral("Drop the files to convert") : QStringLiteral("Drop more files"),
        QStringLiteral("Certificates, chains, private keys, PKCS#12 bundles and Java keystores."), "arrow.down.doc",
        !empty, std::nullopt, m_state, true);
    m_dropZone->setObjectName(QStringLiteral("convertDropZone"));
    card->addRow(m_dropZone, true);
    replaceCard(m_left, 0, m_inputCard, card);
    // Comes after the card is in the column: only then are its new buttons children of this view
    // and found by the search.
    paintIcons();
}

void ConvertView::paintIcons()
{
    for (QToolButton* button : findChildren<QToolButton*>()) {
        const QString symbol = button->property(convertSymbolProperty).toString();
        // Buttons without the property give an empty string and keep their icons, among them tool
        // buttons that belong to other widgets inside the view.
        if (symbol.isEmpty())
            continue;
        const QColor color = button->objectName() == QLatin1String("removeInput")
            ? secondaryColor(palette())
            : palette().color(QPalette::ButtonText);
        button->setIcon(symbolIcon(symbol.toStdString(), color));
    }
}

void ConvertView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The icons are drawn in fixed colours from the palette, so they do not follow a switch
    // between light and dark unless they are drawn again.
    if (event->type() == QEvent::PaletteChange)
        paintIcons();
}

void ConvertView::renderDetected()
{
    if (m_shownDetected == m_state.detected())
        return;
    m_shownDetected = m_state.detected();
    const auto& objects = m_state.detected();
    Card* card = nullptr;
    if (!objects.empty()) {
        card = new Card(QStringLiteral("Detected (%1)").arg(objects.size()), defaultCardInset, nullptr, false);
        card->setObjectName(QStringLiteral("detectedCard"));
        // Seconds since the epoch with fractions, from the services' clock if one is set and from
        // the system clock otherwise. It is read once, so all summaries on the card are worked out
        // for the same moment.
        const Date now { std::chrono::duration<double>(m_model.services().clock
                                                           ? m_model.services().clock->now().time_since_epoch()
                                                           : std::chrono::system_clock::now().time_since_epoch())
                             .count() };
        for (std::size_t i = 0; i < objects.size(); ++i) {
            auto* box = new QWidget;
            auto* row = rowLayout(box);
            row->addWidget(new SymbolView(objectSymbol(objects[i]), accentColor, 18, box), 0, Qt::AlignTop);
            auto* texts = new QVBoxLayout;
            texts->setSpacing(2);
            auto* name = new QLabel(qtText(protocol::title(objects[i])), box);
            name->setWordWrap(true);
            texts->addWidget(name);
            texts->addWidget(convertSecondaryLabel(summaryLine(objects[i], now), true));
            row->addLayout(texts, 1);
            // Marks the final object as the last row: with three objects that is i = 2, where i +
            // 1 equals the size.
            card->addRow(box, i + 1 == objects.size());
        }
    }
    // With nothing detected `card` is null, which removes the old card and leaves the column
    // without one.
    replaceCard(m_left, 1, m_detectedCard, card);
}

// Updates the lasting widgets in place, hidden ones included, so a row already has the right
// content when it appears.
void ConvertView::renderOutput()
{
    const std::optional<ConvertState::Format> own = ownFormat(m_state);
    m_segments->update(m_state.format(), own);
    // Without such a format the note keeps its former text; whether its row shows is decided by
    // the row list below.
    if (own)
        m_ownFormatNote->setText(ownFormatNote(*own));
    m_pemCaption->setText(pemCaption(m_state));
    m_outputProblem->setText(m_state.outputProblem().value_or(QString()));
    m_keyProblem->setText(m_state.keyPassphraseProblem().value_or(QString()));
    showValue(m_passphrase, m_state.pkcs12Passphrase());
    showValue(m_passphraseConfirm, m_state.pkcs12Confirm());
    showValue(m_friendlyName, m_state.friendlyName());
    showValue(m_alias, m_state.friendlyName());
    showValue(m_keyPassphrase, m_state.keyPassphrase());
    showValue(m_keyPassphraseConfirm, m_state.keyPassphraseConfirm());
    showValue(m_includeChain, m_state.includeChain());
    showValue(m_legacy, m_state.legacy());
    showValue(m_combineChain, m_state.combineChain());
    showValue(m_appendKey, m_state.appendKey());
    showValue(m_encryptKey, m_state.encryptKey());

    const std::vector<Row> rows = convertOutputRows(m_state);
    for (const auto& [row, cardRow] : m_outputRows) {
        const bool shown = std::find(rows.begin(), rows.end(), row) != rows.end();
        // The last row depends on the options, so the mark is set anew each time. back() is read
        // only for a row found in the list, which means the list is not empty.
        cardRow->setLast(shown && row == rows.back());
        cardRow->setVisible(shown);
    }
}

void ConvertView::renderResult()
{
    // The format is compared as well as the result, because the Copy PEM button depends on it even
    // if the converted files stay the same.
    if (m_shownResult == m_state.result() && m_shownResultFormat == m_state.format())
        return;
    m_shownResult = m_state.result();
    m_shownResultFormat = m_state.format();
    // Both buttons belong to the card about to be replaced. Their pointers are cleared first, so
    // that the Return shortcut and the getters never reach a button waiting for deletion.
    m_resultSave = nullptr;
    m_copyPEM = nullptr;
    Card* card = nullptr;
    if (const auto& result = m_state.result()) {
        card = new Card(QStringLiteral("Result"), defaultCardInset, nullptr, false);
        card->setObjectName(QStringLiteral("resultCard"));
        for (const protocol::OutputFile& file : result->files) {
            auto* box = new QWidget;
            box->setObjectName(QStringLiteral("resultFile"));
            auto* row = rowLayout(box);
            row->addWidget(symbolLabel("doc.fill", qtText(file.suggestedName), primaryColor), 1);
            row->addWidget(convertSecondaryLabel(fileSizeText(qint64(file.data.size()))));
            card->addRow(box, false);
        }
        for (const std::string& warning : result->warnings) {
            QWidget* label = symbolLabel("exclamationmark.triangle", qtText(warning), secondaryColor, true);
            label->setObjectName(QStringLiteral("resultWarning"));
            card->addRow(label, false);
        }
        auto* box = new QWidget;
        auto* row = rowLayout(box);
        const bool single = result->files.size() == 1;
        // Copying is offered for a single PEM file, as PEM is text and one clipboard text can
        // stand for one file. A chain and a key in two files get only the save button, labelled
        // "Save 2 Files…".
        if (m_state.format() == ConvertState::Format::pem && single) {
            m_copyPEM = new QPushButton(QStringLiteral("Copy PEM"), box);
            m_copyPEM->setObjectName(QStringLiteral("copyPEMButton"));
            // A copy of the file goes into the handler, so a click does not depend on the state
            // still holding this result.
            const protocol::OutputFile file = result->files.front();
            connect(m_copyPEM, &QPushButton::clicked, this, [file] {
                copyPlainText(QString::fromUtf8(reinterpret_cast<const char*>(file.data.data()),
                    qsizetype(file.data.size())));
            });
            row->addWidget(m_copyPEM);
        }
        row->addStretch(1);
        m_resultSave = new QPushButton(
            single ? QStringLiteral("Save\u2026") : QStringLiteral("Save %1 Files\u2026").arg(result->files.size()), box);
        m_resultSave->setObjectName(QStringLiteral("resultSaveButton"));
        // Gives the button its default look. Qt presses a default button on Return only inside a
        // dialog, which is why the constructor adds shortcuts for it.
        m_resultSave->setDefault(true);
        connect(m_resultSave, &QPushButton::clicked, this, [this] { save(); });
        row->addWidget(m_resultSave);
        card->addRow(box, true);
    }
    replaceCard(m_right, 1, m_resultCard, card);
}

void ConvertView::renderProblem()
{
    if (m_shownFailure == m_state.failure())
        return;
    m_shownFailure = m_state.failure();
    Card* card = nullptr;
    if (const auto& failure = m_state.failure()) {
        card = new Card(QStringLiteral("Problem"), defaultCardInset, nullptr, false);
        card->setObjectName(QStringLiteral("problemCard"));
        card->addRow(new FailureView(*failure), true);
    }
    // Below the result if there is one, otherwise directly below Output: with Result at 1 the
    // index is 2, without it 1. A result card that appears later is inserted at 1 and pushes this
    // one down.
    const int index = m_resultCard ? m_right->indexOf(m_resultCard) + 1 : 1;
    replaceCard(m_right, index, m_problemCard, card);
}

ToolViewFactory convertToolView()
{
    return viewFor<ConvertState, ConvertView>();
}

} // namespace vantrel::app
