/*
 * Builds the checksum page once, in the constructor, and afterwards redraws it from the
 * ChecksumState. Typing, drops and clicks go to the state as calls; its changed signal runs
 * render, which updates input, problem, progress, comparison and digests, while progressChanged
 * runs renderProgress alone. The problem card, the verdict row and the digests card are deleted
 * and made again when a remembered snapshot of their content differs from the state. Where a
 * render step writes into the editor, the compare field or the format picker, it blocks that
 * widget's signals, so the write does not return to the state as an edit.
 */
#include "tools/checksum/ui/ChecksumView.h"

#include "core/QtText.h"
#include "core/WindowModel.h"
#include "tools/checksum/ChecksumState.h"
#include "views/Cards.h"
#include "views/DropZone.h"
#include "views/ValueRow.h"
#include "views/ViewSupport.h"

#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace vantrel::app {

namespace {

using certificates::DigestAlgorithm;
using certificates::HashFormat;

constexpr int editorMinHeight = 60;
constexpr int editorMaxHeight = 160;
constexpr int formatPickerWidth = 150;
// The progress bar counts in thousandths, so files past 2 GiB fit its int range.
constexpr int progressSteps = 1000;

QString quoted(const QString& name)
{
    return QStringLiteral("\u201C") + name + QStringLiteral("\u201D");
}

// A holder for the compare field, so the field can move between a last and a middle row.
QWidget* fieldHolder()
{
    auto* holder = new QWidget;
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    return holder;
}

QFont monospacedBody(const QWidget& widget)
{
    return textFont(widget.font(), TextStyle::body, true);
}

} // namespace

ChecksumView::ChecksumView(ChecksumState& state, WindowModel& model, QWidget* parent)
    : QScrollArea(parent)
    , m_state(state)
    , m_model(model)
{
    setObjectName(QStringLiteral("checksumView"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    // The content is resized with the viewport and has no horizontal bar, so a row whose minimum
    // width exceeds the view would be cut off at the side.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("checksumContent"));
    m_column = pageColumn(*content);

    // The tool's actions: Open… first, Clear last, at the trailing end as in every tool.
    m_open = openFileButton(m_model, QStringLiteral("Open a file to hash"));
    m_clear = clearToolButton([this] { m_state.clear(); });
    QWidget* actions = actionRow({ m_open, m_clear }, content);
    // The column's margins already hold it off the edges.
    actions->layout()->setContentsMargins(0, 0, 0, 0);
    m_column->addWidget(actions);

    // Input: the chosen file, or the editor and the drop zone.
    m_inputCard = new Card(QStringLiteral("Input"), defaultCardInset, nullptr, false, content);
    auto* file = new QWidget;
    auto* fileLine = new QHBoxLayout(file);
    fileLine->setContentsMargins(0, 0, 0, 0);
    SymbolView* fileSymbol = nullptr;
    fileLine->addWidget(symbolColumn("doc", primaryColor, 16, 20, Qt::AlignCenter, fileSymbol, file));
    m_fileName = new QLabel(file);
    m_fileName->setObjectName(QStringLiteral("fileName"));
    // QLabel guesses the format by default, and a file name that looks like HTML would be drawn as
    // rich text instead of letter by letter.
    m_fileName->setTextFormat(Qt::PlainText);
    m_fileName->setTextInteractionFlags(Qt::TextSelectableByMouse);
    fileLine->addWidget(m_fileName, 1);
    m_remove = new QToolButton(file);
    m_remove->setObjectName(QStringLiteral("removeButton"));
    m_remove->setText(QStringLiteral("Remove"));
    fileLine->addWidget(m_remove, 0, Qt::AlignVCenter);
    connect(m_remove, &QToolButton::clicked, this, [this] { m_state.clear(); });
    m_fileRow = m_inputCard->addRow(file, true);

    m_editor = new QPlainTextEdit;
    m_editor->setObjectName(QStringLiteral("textEditor"));
    m_editor->setFont(monospacedBody(*m_editor));
    m_editor->setMinimumHeight(editorMinHeight);
    m_editor->setMaximumHeight(editorMaxHeight);
    m_editor->setFrameShape(QFrame::NoFrame);
    m_editor->viewport()->setAutoFillBackground(false);
    m_editor->setPlaceholderText(
        QStringLiteral("Type or paste text to hash \u2014 hashed as UTF-8, without a trailing newline."));
    // Drops on the editor follow the view's rule: files are hashed, text replaces the input.
    m_editor->setAcceptDrops(false);
    // The viewport is the widget under the mouse, so it has to refuse drops too. A drag over the
    // editor then goes on to its parents and reaches the handlers set on the content widget below.
    m_editor->viewport()->setAcceptDrops(false);
    // QPlainTextEdit also emits textChanged when only formatting changes; the comparison keeps
    // unchanged text from reaching the state as new input.
    connect(m_editor, &QPlainTextEdit::textChanged, this, [this] {
        const QString typed = m_editor->toPlainText();
        if (typed != m_state.text())
            m_state.setText(typed);
    });
    m_editorRow = m_inputCard->addRow(m_editor, false);

    m_dropZone = new DropZone(QStringLiteral("Or drop a file"),
        QStringLiteral("Any file, any size: it is read in chunks, never loaded whole."), "arrow.down.doc", true,
        std::nullopt, [this](QList<QUrl> files) { takeFiles(files); }, [this](QString text) { takeText(text); });
    m_dropZone->setObjectName(QStringLiteral("dropZone"));
    m_dropRow = m_inputCard->addRow(m_dropZone, true);
    m_column->addWidget(m_inputCard);

    // Hashing under way: how far, and a way to stop.
    m_progressRow = new QWidget(content);
    m_progressRow->setObjectName(QStringLiteral("progressRow"));
    auto* progressLine = new QHBoxLayout(m_progressRow);
    progressLine->setContentsMargins(0, 0, 0, 0);
    m_progress = new QProgressBar(m_progressRow);
    m_progress->setObjectName(QStringLiteral("progressBar"));
    m_progress->setMaximumWidth(160);
    m_progress->setTextVisible(false);
    progressLine->addWidget(m_progress, 0, Qt::AlignVCenter);
    m_hashing = new QLabel(QStringLiteral("Hashing\u2026"), m_progressRow);
    m_hashing->setObjectName(QStringLiteral("progressText"));
    progressLine->addWidget(m_hashing, 0, Qt::AlignVCenter);
    m_stop = new QToolButton(m_progressRow);
    m_stop->setObjectName(QStringLiteral("stopButton"));
    m_stop->setText(QStringLiteral("Stop"));
    m_stop->setToolTip(QStringLiteral("Stop hashing; the input stays"));
    connect(m_stop, &QToolButton::clicked, this, [this] { m_state.cancel(); });
    progressLine->addWidget(m_stop, 0, Qt::AlignVCenter);
    progressLine->addStretch(1);
    m_column->addWidget(m_progressRow);

    // Compare with: the pasted hash and, once there is one, its verdict.
    m_compareCard = new Card(QStringLiteral("Compare with"), defaultCardInset, nullptr, false, content);
    m_compareCard->setObjectName(QStringLiteral("compareCard"));
    m_expected = new QLineEdit;
    m_expected->setObjectName(QStringLiteral("expectedField"));
    m_expected->setFrame(false);
    m_expected->setFont(monospacedBody(*m_expected));
    m_expected->setPlaceholderText(
        QStringLiteral("Paste the hash from the download page or the vendor's checksum file"));
    m_expected->setToolTip(
        QStringLiteral("Upper or lower case, colons, a \u201Csha256:\u201D prefix or base64: all understood."));
    // Set before the signal is connected, so filling in a hash the state already holds does not
    // call setExpected.
    m_expected->setText(m_state.expected());
    connect(m_expected, &QLineEdit::textChanged, this, [this](const QString& text) { m_state.setExpected(text); });
    // Both holders start empty, and the field has no parent until the render at the end of the
    // constructor puts it into one of them. The flag given to addRow marks a card's last row,
    // which is why one field needs two rows to move between.
    m_fieldAlone = fieldHolder();
    m_fieldAbove = fieldHolder();
    m_fieldAloneRow = m_compareCard->addRow(m_fieldAlone, true);
    m_fieldAboveRow = m_compareCard->addRow(m_fieldAbove, false);
    m_column->addWidget(m_compareCard);

    m_formatPicker = new QComboBox;
    m_formatPicker->setObjectName(QStringLiteral("formatPicker"));
    m_formatPicker->setFixedWidth(formatPickerWidth);
    m_formatPicker->setAccessibleName(QStringLiteral("Format"));
    m_formatPicker->setAttribute(Qt::WA_MacSmallSize);
    // Each item carries its format as data, so the lookups in both directions do not depend on the
    // order of the list.
    for (HashFormat format : certificates::allHashFormats)
        m_formatPicker->addItem(qtText(title(format)), int(format));
    // Connected after the items are added: the first item put into an empty combo box becomes
    // current and emits this signal, which would overwrite the state's format. An index of -1
    // means no selection; its data would convert to 0 and be taken for a format.
    connect(m_formatPicker, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0)
            m_state.setFormat(HashFormat(m_formatPicker->itemData(index).toInt()));
    });

    m_column->addStretch(1);
    // From here on widget() returns the content, which renderProblem and renderDigests use as the
    // parent of their cards, so this has to come before the first render.
    setWidget(content);

    // The whole view takes drops as the drop zone does, without a highlight.
    DropZone::acceptDropsOn(
        *content, [this](QList<QUrl> files) { takeFiles(files); }, [this](QString text) { takeText(text); },
        true);

    refreshColours();
    connect(&m_state, &ChecksumState::changed, this, &ChecksumView::render);
    connect(&m_state, &ChecksumState::progressChanged, this, &ChecksumView::renderProgress);
    render();
}

void ChecksumView::changeEvent(QEvent* event)
{
    QScrollArea::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        refreshColours();
}

// Copies the label's palette and replaces only its text colour, worked out from the view's current
// palette. It must run again after each palette change, since the colour set here is fixed.
// Setting it sends the change event to the label, not to this view, so changeEvent does not loop.
void ChecksumView::refreshColours()
{
    const QPalette& p = palette();
    QPalette secondary = m_hashing->palette();
    secondary.setColor(QPalette::WindowText, secondaryColor(p));
    m_hashing->setPalette(secondary);
}

// Hashes one file at a time: of several dropped together the first is opened and the others are
// ignored. An empty list does nothing.
void ChecksumView::takeFiles(const QList<QUrl>& files)
{
    if (!files.isEmpty())
        m_state.openFile(files.first());
}

void ChecksumView::takeText(const QString& text)
{
    m_state.takeText(text);
}

void ChecksumView::render()
{
    m_clear->setEnabled(m_state.hasInput());
    renderInput();
    renderProblem();
    renderProgress();
    renderCompare();
    renderDigests();
}

void ChecksumView::renderInput()
{
    const bool hasFile = m_state.fileName().has_value();
    m_fileRow->setVisible(hasFile);
    m_editorRow->setVisible(!hasFile);
    m_dropRow->setVisible(!hasFile);
    m_fileName->setText(m_state.fileName().value_or(QString()));
    // Written only when the texts differ, because setPlainText moves the cursor to the start and
    // clears the undo history; doing so after each keystroke would make typing impossible.
    if (m_editor->toPlainText() != m_state.text()) {
        const QSignalBlocker quiet(m_editor);
        m_editor->setPlainText(m_state.text());
    }
}

void ChecksumView::renderProblem()
{
    // Two empty optionals compare equal, so this also returns early when there was no problem
    // before and there is none now.
    if (m_problemShown == m_state.problem())
        return;
    m_problemShown = m_state.problem();
    if (m_problemCard) {
        // Deleting a widget also removes it from its parent and layout, so the column needs no
        // further clean-up. The pointer is cleared because problemCard() hands it out.
        delete m_problemCard;
        m_problemCard = nullptr;
    }
    if (!m_problemShown)
        return;
    m_problemCard = new Card(QStringLiteral("Problem"), defaultCardInset, nullptr, false, widget());
    m_problemCard->setObjectName(QStringLiteral("problemCard"));
    m_problemCard->addRow(new VerdictRow(*m_problemShown, Tone::bad), true);
    m_column->insertWidget(m_column->indexOf(m_progressRow), m_problemCard);
    m_problemCard->show();
}

void ChecksumView::renderProgress()
{
    m_progressRow->setVisible(m_state.isWorking());
    const std::int64_t total = m_state.totalBytes();
    if (total <= 0) {
        // Text, or a file whose size is not known yet: a busy bar.
        m_progress->setRange(0, 0);
        return;
    }
    m_progress->setRange(0, progressSteps);
    // Capped, because QProgressBar ignores a value outside its range and the bar would stop short
    // of the end.
    const std::int64_t done = std::min(m_state.bytesHashed(), total);
    // Multiplies first, since done / total alone is 0 until the end. The product is 64-bit: 1 GiB
    // of 3 GiB gives 1073741824 * 1000 / 3221225472 = 333, of 1000 steps.
    m_progress->setValue(int(done * progressSteps / total));
}

void ChecksumView::renderCompare()
{
    const bool hasDigests = m_state.digests().has_value();
    m_compareCard->setVisible(hasDigests);
    // Skipped when the texts agree, as they do while the user types, because setText would move
    // the cursor to the end.
    if (m_expected->text() != m_state.expected()) {
        const QSignalBlocker quiet(m_expected);
        m_expected->setText(m_state.expected());
    }

    // The field is the last row while nothing is pasted; a verdict follows it otherwise.
    const bool withVerdict = hasDigests && !m_state.expected().isEmpty();
    QWidget* holder = withVerdict ? m_fieldAbove : m_fieldAlone;
    if (m_expected->parentWidget() != holder) {
        // Focus and cursor are read before the move, since changing the parent hides the field and
        // takes its focus away. The move can happen in the middle of typing: the first character
        // makes the expected text non-empty and calls for the other holder. Without restoring
        // both, the next key would miss the field.
        const bool hadFocus = m_expected->hasFocus();
        const int cursor = m_expected->cursorPosition();
        holder->layout()->addWidget(m_expected);
        m_expected->show();
        if (hadFocus) {
            m_expected->setFocus();
            m_expected->setCursorPosition(cursor);
        }
    }
    m_fieldAloneRow->setVisible(!withVerdict);
    m_fieldAboveRow->setVisible(withVerdict);

    // Stays empty when there is nothing to compare, which removes an old verdict below and makes
    // no new one.
    std::optional<VerdictShown> shown;
    if (withVerdict)
        shown = VerdictShown {
            m_state.matchedAlgorithm(), m_state.expectedIsHash(), m_state.inputName(), m_state.matchedLineText() };
    if (shown == m_verdictShown)
        return;
    m_verdictShown = shown;
    if (m_verdictRow) {
        delete m_verdictRow;
        m_verdictRow = nullptr;
    }
    if (!shown)
        return;
    VerdictRow* verdict = nullptr;
    // A match is tested first, then whether the text is a hash at all. Text that cannot be read as
    // a hash gets a warning and not the bad tone, because nothing was compared.
    if (shown->matched) {
        // The three texts go into one arg call, which replaces all places at once. With chained
        // calls, a file name containing "%3" would itself be filled in.
        verdict = new VerdictRow(QStringLiteral("Matches the %1 of %2%3.")
                                     .arg(qtText(certificates::name(*shown->matched)), quoted(shown->inputName),
                                         shown->matchedLine),
            Tone::good);
    } else if (!shown->isHash) {
        verdict = new VerdictRow(
            QStringLiteral("Not a hash (32 to 128 hex characters, or base64 of a digest)."), Tone::warning);
    } else {
        verdict = new VerdictRow(
            QStringLiteral("Matches none of the digests: the file differs from the one the hash was made from."),
            Tone::bad);
    }
    verdict->setObjectName(QStringLiteral("compareVerdict"));
    m_verdictRow = m_compareCard->addRow(verdict, true);
    m_verdictRow->show();
}

void ChecksumView::renderDigests()
{
    {
        // If the state's format is not in the list, findData returns -1 and the picker shows no
        // selection. The inner braces end the blocking before any card is built.
        const QSignalBlocker quiet(m_formatPicker);
        m_formatPicker->setCurrentIndex(m_formatPicker->findData(int(m_state.format())));
    }
    // The snapshot includes the matched algorithm, so pasting a matching hash rebuilds the card
    // although the digests are the same.
    std::optional<DigestsShown> shown;
    if (m_state.digests())
        shown = DigestsShown { *m_state.digests(), m_state.format(), m_state.matchedAlgorithm(), m_state.inputName() };
    if (shown == m_digestsShown)
        return;
    m_digestsShown = shown;

    // Asked before the picker is detached, since that drops its focus; it is given back once the
    // new card is in place.
    const bool pickerHadFocus = m_formatPicker->hasFocus();
    if (m_digestsCard) {
        // The picker outlives the card it heads.
        m_formatPicker->setParent(nullptr);
        // A widget deletes its children, so with the picker still inside, m_formatPicker would
        // point to a deleted object.
        delete m_digestsCard;
        m_digestsCard = nullptr;
    }
    // Without digests the picker stays hidden and without a parent until the next card takes it as
    // its header.
    if (!shown)
        return;

    // The byte count is turned into text first, so both values fit one arg call; a number as
    // second argument would be read as a field width.
    const QString title = QStringLiteral("Digests of %1 (%2 bytes)")
                              .arg(quoted(shown->inputName), QString::number(shown->digests.byteCount));
    m_digestsCard = new Card(title, defaultCardInset, m_formatPicker, false, widget());
    m_digestsCard->setObjectName(QStringLiteral("digestsCard"));
    m_formatPicker->show();
    for (std::size_t i = 0; i < certificates::allDigestAlgorithms.size(); ++i) {
        const DigestAlgorithm algorithm = certificates::allDigestAlgorithms[i];
        const QString name = qtText(certificates::name(algorithm));
        const QString value = qtText(certificates::render(shown->format, shown->digests[algorithm]));
        QWidget* row = nullptr;
        // An empty optional equals no algorithm, so without a match each row is a plain ValueRow.
        if (shown->matched == algorithm) {
            auto* verdict = new VerdictRow(value, Tone::good, name);
            verdict->verdictText()->setFont(monospacedBody(*verdict));
            row = verdict;
        } else {
            const QString label = certificates::isInsecure(algorithm) ? name + QStringLiteral(" (insecure)") : name;
            row = new ValueRow(label, value, true);
        }
        row->setObjectName(QStringLiteral("digestRow"));
        m_digestsCard->addRow(row, i + 1 == certificates::allDigestAlgorithms.size());
    }
    // The position is looked up each time, because a problem card higher up shifts the compare
    // card by one.
    m_column->insertWidget(m_column->indexOf(m_compareCard) + 1, m_digestsCard);
    m_digestsCard->show();
    if (pickerHadFocus)
        m_formatPicker->setFocus();
}

ToolViewFactory checksumToolView()
{
    return viewFor<ChecksumState, ChecksumView>();
}

} // namespace vantrel::app
