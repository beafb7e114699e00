/*
 * Mirrors two sources into labels: engine text pulled from EngineStatus and status text pulled
 * from WindowModel, each read again when its signal fires. The full status text is kept in
 * m_fullStatus, and the label holds just the part that fits, recomputed on every new text and
 * every resize. The engine setting is compared with the last value seen, so a refresh is asked for
 * when it really differs. Icon and background are drawn from the palette.
 */
#include "windows/StatusBarView.h"

#include "core/AppSettings.h"
#include "core/EngineStatus.h"
#include "core/WindowModel.h"
#include "look/Icons.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

namespace vantrel::app {

namespace {

constexpr int barHeight = 28;
constexpr int sideInset = 16;
constexpr int spacing = 6;

// A setting that was never stored reads as an empty string, so unset and empty compare as equal in
// checkEngineSetting().
QString storedEngineSetting(const AppSettings& settings)
{
    return settings.textValue(AppSettings::engineKey).value_or(QString());
}

} // namespace

StatusBarView::StatusBarView(WindowModel& model, EngineStatus& status, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_status(status)
    , m_engineSetting(storedEngineSetting(model.services().settings))
{
    setObjectName(QStringLiteral("statusBar"));
    setFixedHeight(barHeight);
    setAutoFillBackground(false);

    QFont small = font();
    // Scales the font by 11/13 with a floor of 7 points: 13 becomes 11, while 8 would give about
    // 6.8 and becomes 7. A font sized in pixels reports -1 and also ends at 7.
    small.setPointSizeF(std::max(7.0, small.pointSizeF() * 11.0 / 13.0));
    setFont(small);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(sideInset, 0, sideInset, 0);
    row->setSpacing(spacing);

    m_engineIcon = new QLabel(this);
    m_engineIcon->setObjectName(QStringLiteral("engineIcon"));
    m_engineLabel = new QLabel(this);
    m_engineLabel->setObjectName(QStringLiteral("engineLabel"));
    m_statusLine = new QLabel(this);
    m_statusLine->setObjectName(QStringLiteral("statusLine"));
    m_statusLine->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // One line always: a long status is cut, never wrapped, and never pushes the engine label.
    m_statusLine->setWordWrap(false);
    // Ignored drops the text's own width from the layout, so a long status cannot raise the
    // window's minimum width.
    m_statusLine->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_statusLine->setMinimumWidth(0);

    const QString tip
        = QStringLiteral("The crypto library answering this window's requests. Change it in Settings.");
    m_engineIcon->setToolTip(tip);
    m_engineLabel->setToolTip(tip);

    row->addWidget(m_engineIcon, 0, Qt::AlignVCenter);
    row->addWidget(m_engineLabel, 0, Qt::AlignVCenter);
    row->addStretch(0);
    row->addWidget(m_statusLine, 1, Qt::AlignVCenter);

    for (QLabel* label : { m_engineLabel, m_statusLine }) {
        // Plain text keeps any markup in a status visible as typed, and lets elideStatusLine() cut
        // it at any character.
        label->setForegroundRole(QPalette::PlaceholderText);
        label->setTextFormat(Qt::PlainText);
    }
    updateIcon();

    connect(&m_status, &EngineStatus::changed, this, &StatusBarView::showEngineText);
    connect(&m_status, &EngineStatus::engineSettingMayHaveChanged, this, &StatusBarView::checkEngineSetting);
    connect(&m_model, &WindowModel::statusTextChanged, this, &StatusBarView::showStatusLine);
    showEngineText();
    showStatusLine();
}

QString StatusBarView::engineText() const
{
    return m_engineLabel->text();
}

QString StatusBarView::statusLine() const
{
    return m_fullStatus;
}

void StatusBarView::checkEngineSetting()
{
    const QString now = storedEngineSetting(m_model.services().settings);
    if (now == m_engineSetting)
        return;
    // Stored before refresh(), so a further check with the same setting returns early.
    m_engineSetting = now;
    showEngineText();
    m_status.refresh();
}

void StatusBarView::showEngineText()
{
    m_engineLabel->setText(m_status.preferredEngineText());
}

void StatusBarView::showStatusLine()
{
    m_fullStatus = m_model.statusText();
    elideStatusLine();
}

void StatusBarView::elideStatusLine()
{
    // Measures against the label's current width. The tooltip carries the whole text only while
    // the label shows a cut one.
    const int room = std::max(0, m_statusLine->width());
    const QString shown = QFontMetrics(m_statusLine->font()).elidedText(m_fullStatus, Qt::ElideRight, room);
    m_statusLine->setText(shown);
    m_statusLine->setToolTip(shown == m_fullStatus ? QString() : m_fullStatus);
}

void StatusBarView::resizeEvent(QResizeEvent* event)
{
    // Qt hands the resize to the layout before this handler, so the label already has its new
    // width when the text is cut again from m_fullStatus.
    QWidget::resizeEvent(event);
    elideStatusLine();
}

void StatusBarView::updateIcon()
{
    const QColor color = palette().color(QPalette::PlaceholderText);
    const int side = QFontMetrics(font()).height();
    m_engineIcon->setPixmap(symbolIcon("cpu", color).pixmap(side, side));
}

void StatusBarView::mousePressEvent(QMouseEvent* event)
{
    // The window system takes over the drag from here. Presses on the labels arrive too, since a
    // plain-text QLabel ignores them. The native handle is null until the window has been created.
    if (event->button() == Qt::LeftButton) {
        if (QWindow* handle = window()->windowHandle())
            handle->startSystemMove();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void StatusBarView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QPalette& p = palette();
    QColor bar = p.color(QPalette::Window);
    // Sets the bar slightly apart from the window colour in either theme: a dark grey of 50 rises
    // to 56, a light grey of 240 falls to 233.
    bar = bar.lightness() < 128 ? bar.lighter(112) : bar.darker(103);
    painter.fillRect(rect(), bar);
    painter.setPen(p.color(QPalette::Mid));
    painter.drawLine(rect().topLeft(), rect().topRight());
}

void StatusBarView::changeEvent(QEvent* event)
{
    // The pixmap has its colour drawn in, so it must be made again for a new palette.
    if (event->type() == QEvent::PaletteChange)
        updateIcon();
    QWidget::changeEvent(event);
}

} // namespace vantrel::app
