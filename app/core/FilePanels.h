#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

class QWidget;

namespace vantrel::app {

// The open and save panels, behind an interface so that tests can script them. Every panel is a
// sheet on the window given, or a free-standing modal panel when there is none; a cancelled panel
// gives an empty result. GUI thread only.
class FilePanels
{
public:
    virtual ~FilePanels() = default;

    // The files the user picked; empty when the panel was cancelled. An empty message keeps the
    // panel's own text.
    virtual QCoro::Task<QList<QUrl>> chooseFiles(bool allowsMultiple, QString message, QWidget* window) = 0;
};

} // namespace vantrel::app
