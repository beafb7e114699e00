/*
 * Shows which trust anchor a server form verifies against and lets the user choose, drop or clear
 * one. A chosen file is read in a coroutine and its bytes go to ServerState, which loads them;
 * text goes there directly as UTF-8. The row keeps no copy of the anchor: refresh() derives
 * symbol, text and button from the state. Nothing here listens to the state's signals, so
 * refresh() has to be called when the anchor changes.
 */
#include "tools/server/ui/AnchorRow.h"

#include "core/FilePanels.h"
#include "core/InputFiles.h"
#include "core/QtText.h"
#include "core/Tasks.h"
#include "core/WindowModel.h"
#include "tools/server/ui/ServerFormParts.h"
#include "views/ViewSupport.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>

namespace vantrel::app {

namespace {

// The parameters are copies that live as long as the coroutine. The state may be destroyed while
// the file is read; the QPointer is then null and the result is dropped.
QCoro::Task<> loadAnchorFile(QPointer<ServerState> state, QUrl file)
{
    // No temporaries in a co_await expression: the compiler may destroy them twice.
    auto job = [file] { return readInputFile(file); };
    auto reading = runBlocking(std::move(job));
    auto read = co_await std::move(reading);
    if (!state)
        co_return;
    if (!read.ok()) {
        state->setAnchorProblem(QStringLiteral("\u201C") + inputFileName(file) + QStringLiteral("\u201D could not be read."));
        co_return;
    }
    const SlotInput input = std::move(read).value();
    // Returns at once; whether the file held a certificate shows later in the state's anchor
    // fields.
    state->startLoadingAnchor(input.data, input.name);
}

QCoro::Task<> chooseAnchor(QPointer<ServerState> state, QPointer<WindowModel> model)
{
    if (!model || !model->services().panels)
        co_return;
    const auto panels = model->services().panels;
    auto choosing = panels->chooseFiles(false, QString(), model->hostWindow());
    const QList<QUrl> files = co_await std::move(choosing);
    // An empty list means nothing was chosen, so the current anchor stays. The state is checked
    // again because it may have gone while the panel was open.
    if (!state || files.isEmpty())
        co_return;
    AnchorRow::takeFiles(*state, files);
}

} // namespace

// The row refers to the state and the model without owning them, so both must outlive it.
AnchorRow::AnchorRow(ServerState& state, const QString& dropHint, WindowModel& model, QWidget* parent)
    : DropTargetWidget(parent)
    , m_state(state)
    , m_model(model)
{
    setObjectName(QStringLiteral("anchorRow"));
    auto [onFiles, onText] = serverview::anchorDrops(m_state);
    setDropHandlers(std::move(onFiles), std::move(onText));
    setToolTip(QStringLiteral("Verify the server against this CA certificate only, for a private PKI. Drop the CA "
                              "certificate here.")
        + dropHint);
    auto* layout = new QHBoxLayout(this);
    // The highlight reaches 6 points beyond the content, which keeps its place in the row.
    layout->setContentsMargins(0, 2, 0, 2);
    layout->setSpacing(6);
    layout->addWidget(plainLabel(QStringLiteral("Trust anchor"), this));
    layout->addStretch(1);
    m_symbol = new SymbolView("building.columns.fill", accentColor, 14, this);
    layout->addWidget(m_symbol);
    m_value = new QLabel(this);
    m_value->setObjectName(QStringLiteral("anchorValue"));
    m_value->setTextFormat(Qt::PlainText);
    layout->addWidget(m_value);
    m_button = new QPushButton(this);
    m_button->setObjectName(QStringLiteral("anchorButton"));
    m_button->setFont(textFont(font(), TextStyle::callout));
    layout->addWidget(m_button);
    connect(m_button, &QPushButton::clicked, this, [this] {
        // Decided by the state at the moment of the click, not by the button's text.
        if (m_state.anchorInfo())
            m_state.clearAnchor();
        else
            choose();
    });
    refresh();
}

void AnchorRow::refresh()
{
    const auto& anchor = m_state.anchorInfo();
    m_symbol->setVisible(anchor.has_value());
    QPalette palette = m_value->palette();
    // The colours come from the row's palette, since the label's own was overwritten by the last
    // refresh. Setting the result on the label alone also keeps the row's changeEvent from calling
    // refresh() again.
    palette.setColor(QPalette::WindowText, anchor ? primaryColor(this->palette()) : secondaryColor(this->palette()));
    m_value->setPalette(palette);
    m_value->setText(anchor ? qtText(anchor->displayName()) : QStringLiteral("The system trust store"));
    m_button->setText(anchor ? QStringLiteral("Clear") : QStringLiteral("Choose\u2026"));
}

void AnchorRow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The value's colour is the palette's secondary or primary text, which a new palette changes.
    if (event->type() == QEvent::PaletteChange)
        refresh();
}

void AnchorRow::choose()
{
    // The returned task is dropped on purpose: a QCoro task starts at once and carries on without
    // its handle, so the click handler does not wait for the panel.
    chooseAnchor(&m_state, &m_model);
}

void AnchorRow::takeFiles(ServerState& state, const QList<QUrl>& files)
{
    // One anchor is held at a time, so of two files only the first is read.
    if (!files.isEmpty())
        loadAnchorFile(&state, files.first());
}

void AnchorRow::takeText(ServerState& state, const QString& text)
{
    state.startLoadingAnchor(text.toUtf8(), pastedTextName);
}

void AnchorRow::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    if (!isTargeted())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = accentColor(palette());
    QPainterPath shape;
    // A pen of width 1 is centred on its path. The half-unit inset keeps the outline inside the
    // widget: at a width of 200 the path runs from 0.5 to 199.5 and the stroke covers 0 to 200.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    painter.fillPath(shape, withOpacity(accent, 0.15));
    QPen pen(accent, 1);
    // Dash lengths count in pen widths, so these are 4 units drawn and 4 left out; a wider pen
    // would stretch them.
    pen.setDashPattern({ 4, 4 });
    painter.setPen(pen);
    painter.drawPath(shape);
}

} // namespace vantrel::app
