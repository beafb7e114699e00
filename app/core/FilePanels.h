#pragma once

#include "core/SaveSet.h"
#include "reports/ReportDocument.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>
#include <vector>

class QWidget;

namespace vantrel::app {

// The open and save panels, behind an interface so that tests can script them. Every panel is a
// sheet on the window given, or a free-standing modal panel when there is none; a cancelled panel
// gives an empty result. GUI thread only.
//
// The save operations never report to their caller: a cancelled panel ends them silently, and a
// failed write shows its own alert ("“name” could not be saved." with the system's description of
// the error). Every file is written atomically (QSaveFile); private-key material is written with
// mode 0600 and its panel says when the key is written unencrypted. The application's panels are
// DialogFilePanels (panels/FilePanelDialogs.h) over StandardFilePanels (panels/StandardFilePanels.h).
// Copy Report is not here: it is the free function copyReport() of panels/FilePanelDialogs.h.
//
// With g++ 12, co_await these with named locals as arguments (see core/Tasks.h).
class FilePanels
{
public:
    virtual ~FilePanels() = default;

    // The files the user picked; empty when the panel was cancelled. An empty message keeps the
    // panel's own text.
    virtual QCoro::Task<QList<QUrl>> chooseFiles(bool allowsMultiple, QString message, QWidget* window) = 0;

    // One file: a save panel proposing the name (with extension); the content type (a uniform type
    // identifier, ContentTypes.h) is the panel's first filter when it is known and not
    // "public.data", with every other file type allowed as well.
    virtual QCoro::Task<> saveFile(QByteArray data, QString suggestedName, QString contentType, QWidget* window) = 0;

    // Several files into one folder: no file, no panel; one file, saveFile; more, a folder panel
    // ("Save Here") and each file under its own name, or its first free numbered variant ("a 2.pem",
    // "bundle 2"): nothing is ever written outside that folder or over an existing file. A failed
    // write does not stop the next file; once all are tried, one alert names every file that failed.
    virtual QCoro::Task<> saveFiles(std::vector<FileToSave> files, QWidget* window) = 0;

    // The text as UTF-8 through saveFile with the content type "public.plain-text".
    virtual QCoro::Task<> saveText(QString text, QString suggestedName, QWidget* window) = 0;

    // A report: a save panel with the "Format:" choice of the seven report formats, starting at the
    // remembered format (the `reportFormat` setting) and proposing baseName + "." + its extension;
    // the choice is remembered only when the file is saved.
    virtual QCoro::Task<> saveReport(reports::ReportDocument report, QString baseName, QWidget* window) = 0;

    // Writes the bytes to the path atomically; on failure shows the write alert (a sheet on the
    // window, or free-standing) and gives false. The content type only adds to what the bytes say
    // about private keys (FileWriting.h: keyMaterial).
    virtual bool write(const QByteArray& data, const QString& path, QWidget* window, const QString& contentType = {}) = 0;
};

} // namespace vantrel::app
