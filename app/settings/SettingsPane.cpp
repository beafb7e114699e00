#include "settings/SettingsPane.h"

#include "settings/SettingsForm.h"

#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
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

QWidget* numberControls(NumberField* field, Stepper* stepper, const QString& unit, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* line = new QHBoxLayout(box);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    field->setParent(box);
    line->addWidget(field, 0, Qt::AlignVCenter);
    if (stepper) {
        stepper->setParent(box);
        line->addWidget(stepper, 0, Qt::AlignVCenter);
        QObject::connect(field, &NumberField::valueStored, stepper, &Stepper::refresh);
        QObject::connect(stepper, &Stepper::valueStored, field, &NumberField::refresh);
    }
    if (!unit.isEmpty()) {
        auto* label = new QLabel(unit, box);
        label->setTextFormat(Qt::PlainText);
        label->setForegroundRole(QPalette::PlaceholderText);
        line->addWidget(label, 0, Qt::AlignVCenter);
    }
    return box;
}

} // namespace vantrel::app
