/*
 * Draws the output formats as a row of joined buttons of which one is chosen. Each button's id in
 * the group is its index in ConvertState::allFormats, and this one number links a click, a segment
 * and a format. A click leaves through the chosen signal; the selection and the disabled format
 * come in through update(), which does not emit it.
 */
#include "tools/convert/ui/FormatSegments.h"

#include <QButtonGroup>
#include <QPainter>
#include <QHBoxLayout>
#include <QToolButton>

namespace vantrel::app {

namespace {

// One segment, drawn from the palette in use: the chosen one in the selection colours.
class Segment final : public QToolButton
{
public:
    using QToolButton::QToolButton;

    QSize sizeHint() const override
    {
        // The margins are 8 pixels at each side and 4 above and below: a text of 40 by 15 gives a
        // segment of 56 by 23.
        const QSize text = fontMetrics().size(Qt::TextSingleLine, this->text());
        return { text.width() + 16, text.height() + 8 };
    }
    // Equal to the size hint, so that a narrow layout does not cut into the text.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QPalette& colours = palette();
        // One pixel smaller because drawRect() with a thin pen reaches one pixel past the
        // rectangle's width and height; the right and bottom lines would otherwise be clipped.
        const QRect box = rect().adjusted(0, 0, -1, -1);
        const bool chosen = isChecked();
        painter.fillRect(box, chosen ? colours.color(QPalette::Highlight) : colours.color(QPalette::Button));
        painter.setPen(chosen ? colours.color(QPalette::Highlight) : colours.color(QPalette::Mid));
        painter.drawRect(box);
        QColor text = chosen ? colours.color(QPalette::HighlightedText) : colours.color(QPalette::ButtonText);
        // Overrides the chosen colour too, so a disabled segment looks disabled even while it is
        // checked.
        if (!isEnabled())
            text = colours.color(QPalette::Disabled, QPalette::ButtonText);
        painter.setPen(text);
        painter.drawText(box, Qt::AlignCenter, this->text());
        if (hasFocus()) {
            painter.setPen(QPen(colours.color(QPalette::Highlight), 1, Qt::DotLine));
            painter.drawRect(box.adjusted(2, 2, -2, -2));
        }
    }
};

} // namespace

FormatSegments::FormatSegments(QWidget* parent)
    : QWidget(parent)
    , m_group(new QButtonGroup(this))
{
    setObjectName(QStringLiteral("formatSegments"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_group->setExclusive(true);
    for (std::size_t i = 0; i < m_segments.size(); ++i) {
        const ConvertState::Format format = ConvertState::allFormats[i];
        auto* segment = new Segment(this);
        segment->setObjectName(QStringLiteral("formatSegment_") + rawValue(format));
        segment->setText(title(format));
        segment->setCheckable(true);
        segment->setAutoRaise(false);
        segment->setToolButtonStyle(Qt::ToolButtonTextOnly);
        m_group->addButton(segment, int(i));
        row->addWidget(segment);
        m_segments[i] = segment;
    }
    // idClicked comes from the user's clicks and not from setChecked(), so update() cannot start a
    // loop with the state. Clicking the segment already chosen emits its format again.
    connect(m_group, &QButtonGroup::idClicked, this, [this](int id) {
        if (id < 0 || id >= int(m_segments.size()))
            return;
        emit chosen(ConvertState::allFormats[std::size_t(id)]);
    });
}

void FormatSegments::update(ConvertState::Format selection, std::optional<ConvertState::Format> disabled)
{
    for (std::size_t i = 0; i < m_segments.size(); ++i) {
        const ConvertState::Format format = ConvertState::allFormats[i];
        QToolButton* segment = m_segments[i];
        // An empty optional equals no format, so all segments are then enabled and their tooltips
        // cleared.
        const bool off = disabled == format;
        segment->setEnabled(!off);
        segment->setToolTip(off ? QStringLiteral("The input is already ") + title(format) : QString());
        // Checking one segment is enough, since the exclusive group unchecks the one before it.
        if (format == selection && !segment->isChecked())
            segment->setChecked(true);
    }
}

QToolButton* FormatSegments::segment(ConvertState::Format format) const
{
    for (std::size_t i = 0; i < m_segments.size(); ++i) {
        if (ConvertState::allFormats[i] == format)
            return m_segments[i];
    }
    return nullptr;
}

} // namespace vantrel::app
