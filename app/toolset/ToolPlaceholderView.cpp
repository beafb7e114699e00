/*
 * Shows a centred icon, title and subtitle for a tool, in a column that reacts to nothing but
 * palette changes.
 */
#include "toolset/ToolPlaceholderView.h"

#include "core/QtText.h"
#include "look/Icons.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace vantrel::app {

ToolPlaceholderView::ToolPlaceholderView(ToolKind tool, QWidget* parent)
    : QWidget(parent)
    , m_tool(tool)
{
    setObjectName(QStringLiteral("toolPlaceholder"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(8);

    m_icon = new QLabel(this);
    m_icon->setObjectName(QStringLiteral("toolIcon"));
    m_icon->setAlignment(Qt::AlignCenter);

    auto* heading = new QLabel(qtText(title(tool)), this);
    heading->setObjectName(QStringLiteral("toolTitle"));
    heading->setAlignment(Qt::AlignCenter);
    heading->setTextFormat(Qt::PlainText);
    QFont big = heading->font();
    // The heading scales from the widget's own font, so it follows the platform's size: 10 points
    // become 16.
    big.setPointSizeF(big.pointSizeF() * 1.6);
    big.setWeight(QFont::DemiBold);
    heading->setFont(big);

    auto* line = new QLabel(qtText(subtitle(tool)), this);
    line->setObjectName(QStringLiteral("toolSubtitle"));
    line->setAlignment(Qt::AlignCenter);
    line->setTextFormat(Qt::PlainText);
    line->setWordWrap(true);
    line->setForegroundRole(QPalette::PlaceholderText);

    // The stretches of 2 and 3 put the block a little above the middle: 500 spare pixels split
    // into 200 above and 300 below.
    column->addStretch(2);
    column->addWidget(m_icon);
    column->addWidget(heading);
    column->addWidget(line);
    column->addStretch(3);
    updateIcon();
}

void ToolPlaceholderView::updateIcon()
{
    // The pixmap has its colour baked in, unlike the labels, which follow the palette themselves.
    // So changeEvent() has to call this again after a palette change, or the icon would keep the
    // old theme's colour.
    const QColor color = palette().color(QPalette::PlaceholderText);
    m_icon->setPixmap(symbolIcon(symbol(m_tool), color).pixmap(48, 48));
}

void ToolPlaceholderView::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange)
        updateIcon();
    QWidget::changeEvent(event);
}

} // namespace vantrel::app
