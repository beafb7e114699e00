#include "tools/server/ui/ServerFormParts.h"

#include "core/Clock.h"
#include "core/InputFiles.h"
#include "core/WindowModel.h"
#include "tools/server/ServerState.h"
#include "tools/server/ui/AnchorRow.h"
#include "views/FormRows.h"
#include "views/ViewSupport.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>

#include <chrono>

namespace vantrel::app::serverview {

Date serverViewDate(const WindowModel& model)
{
    const auto& clock = model.services().clock;
    if (!clock)
        return Date::now();
    return Date { std::chrono::duration<double>(clock->now().time_since_epoch()).count() };
}

// A plain text field of the form: no frame and no fill of its own, text at the trailing edge.
QLineEdit* formField(const QString& placeholder, const char* name, QWidget* parent)
{
    auto* field = new QLineEdit(parent);
    field->setObjectName(QString::fromLatin1(name));
    field->setFrame(false);
    QPalette palette = field->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    field->setPalette(palette);
    field->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    field->setPlaceholderText(placeholder);
    field->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    return field;
}

// A form row: the label at the leading edge, the control filling the rest.
QWidget* serverFormRow(const QString& label, QWidget* control, const QString& help)
{
    auto* row = new QWidget();
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(plainLabel(label, row));
    layout->addWidget(control, 1);
    if (!help.isEmpty())
        row->setToolTip(help);
    return row;
}

// A problem under an input: the symbol and the sentence, in the secondary style.
QWidget* problemLine(const QString& text, SelectableText*& label, QWidget* parent)
{
    auto* line = new QWidget(parent);
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(new SymbolView("exclamationmark.circle", secondaryColor, 14, line), 0, Qt::AlignTop);
    label = new SelectableText(text, line);
    label->setObjectName(QStringLiteral("problemText"));
    label->setTextColor(secondaryColor);
    layout->addWidget(label, 1);
    return line;
}

void setServerFieldText(QLineEdit* field, const QString& text)
{
    if (field && field->text() != text)
        field->setText(text);
}

void checkServerBox(QCheckBox* box, bool checked)
{
    if (box && box->isChecked() != checked)
        box->setChecked(checked);
}

// What a drop gives an identity: files read whole, or text as one "Pasted text" input.
std::pair<DropZone::FilesHandler, DropZone::TextHandler> identityDrops(ServerState& state)
{
    QPointer<ServerState> target = &state;
    return { [target](QList<QUrl> files) {
                if (target)
                    target->dropIdentity(files);
            },
        [target](QString text) {
            if (target)
                target->startLoadingIdentity({ pastedTextInput(text) });
        } };
}

// What a drop gives the trust anchor: the first file, or the text.
std::pair<DropZone::FilesHandler, DropZone::TextHandler> anchorDrops(ServerState& state)
{
    QPointer<ServerState> target = &state;
    return { [target](QList<QUrl> files) {
                if (target)
                    AnchorRow::takeFiles(*target, files);
            },
        [target](QString text) {
            if (target)
                AnchorRow::takeText(*target, text);
        } };
}

} // namespace vantrel::app::serverview
