/*
 * Gives a settings pane its scrolling form and turns showing and hiding into one refresh and one
 * disappear per visit.
 */
#include "settings/SettingsPane.h"

#include <QHideEvent>
#include <QShowEvent>
#include <QVBoxLayout>

namespace vantrel::app {

SettingsPane::SettingsPane(QWidget* parent)
    : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(this);
    content->setObjectName(QStringLiteral("settingsForm"));
    m_form = new QVBoxLayout(content);
    m_form->setContentsMargins(24, 20, 24, 20);
    m_form->setSpacing(18);
    setWidget(content);
}

void SettingsPane::finishForm()
{
    m_form->addStretch(1);
}

void SettingsPane::showEvent(QShowEvent* event)
{
    QScrollArea::showEvent(event);
    // Spontaneous events come from the window system, such as when the window is minimised, and do
    // not count as a visit. The flag lets disappear run only after a refresh.
    if (!event->spontaneous() && !m_shown) {
        m_shown = true;
        refresh();
    }
}

void SettingsPane::hideEvent(QHideEvent* event)
{
    QScrollArea::hideEvent(event);
    if (!event->spontaneous() && m_shown) {
        m_shown = false;
        disappear();
    }
}

} // namespace vantrel::app
