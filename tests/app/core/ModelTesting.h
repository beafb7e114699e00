#pragma once

#include "ToolList.h"
#include "core/WindowModel.h"

#include <QList>
#include <QMimeData>
#include <QString>
#include <QUrl>

namespace vantrel::app::testing {

// The application's tools as this library has them: every row of the one list, without views.
inline const ToolTable& stateTools()
{
    static const ToolTable table(toolList<StatesOnly>());
    return table;
}

// Pastes files and text into the window as the clipboard would hold them.
inline void paste(WindowModel& model, const QList<QUrl>& files, const QString& text)
{
    QMimeData data;
    if (!files.isEmpty())
        data.setUrls(files);
    if (!text.isNull())
        data.setText(text);
    model.paste(&data);
}

} // namespace vantrel::app::testing
