#pragma once

#include "core/ToolState.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

namespace vantrel::app {

// The one way files and text reach a tool state: Open…, Paste and every drop zone come through here.

// Hands files to the state as its file input says (ToolState::FileInput): the first file's address,
// the first file read whole, or each file read whole (at most maxInputFiles). Files are read on the
// blocking pool, within the size limits of core/InputFiles.h; a problem arrives as
// receiveUnreadableFile. A state gone meanwhile receives nothing; one without file input ignores
// the files.
QCoro::Task<> deliverFiles(QPointer<ToolState> state, QList<QUrl> files);

// Hands text to the state (receiveText); empty text does nothing, and text whose UTF-8 bytes pass
// maxInputFileSize arrives as receiveUnreadableFile for "Pasted text" instead.
void deliverText(ToolState& state, const QString& text);

} // namespace vantrel::app
