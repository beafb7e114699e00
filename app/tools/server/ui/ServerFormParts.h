#pragma once

// The pieces the server view's files share: form fields and rows, problem lines, drops.

#include "basics/Bytes.h"
#include "views/DropZone.h"

#include <QString>

#include <utility>

class QCheckBox;
class QLineEdit;
class QWidget;

namespace vantrel::app {

class SelectableText;
class ServerState;
class WindowModel;

namespace serverview {

// The window's clock, else the system's.
Date serverViewDate(const WindowModel& model);

// A plain text field of the form: no frame and no fill of its own, text at the trailing edge.
QLineEdit* formField(const QString& placeholder, const char* name, QWidget* parent);

// A form row: the label at the leading edge, the control filling the rest.
QWidget* serverFormRow(const QString& label, QWidget* control, const QString& help = {});

// A problem under an input: the symbol and the sentence, in the secondary style.
QWidget* problemLine(const QString& text, SelectableText*& label, QWidget* parent);

void setServerFieldText(QLineEdit* field, const QString& text);
void checkServerBox(QCheckBox* box, bool checked);

// What a drop gives an identity: files read whole, or text as one "Pasted text" input.
std::pair<DropZone::FilesHandler, DropZone::TextHandler> identityDrops(ServerState& state);

// What a drop gives the trust anchor: the first file, or the text.
std::pair<DropZone::FilesHandler, DropZone::TextHandler> anchorDrops(ServerState& state);

} // namespace serverview
} // namespace vantrel::app
