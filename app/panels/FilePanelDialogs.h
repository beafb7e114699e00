#pragma once

#include "panels/StandardFilePanels.h"

#include <QString>

class QFileDialog;
class QMimeData;

namespace vantrel::app {

class SessionManager;

// The application's file panels: Qt's own (non-native) QFileDialog and QMessageBox, each a
// window-modal sheet on the window that asked, or application-modal when there is none. The
// calling task waits without a nested event loop; a window closed under its sheet ends the panel as
// cancelled. Object names for tests and styling: "openPanel", "savePanel", "folderPanel",
// "reportPanel", the label "panelMessage" (a folder or open panel's message, a key notice) and the
// alert "writeAlert".
//
// The report panel's "Format:" choice is the dialog's file type list, relabelled: the seven
// formats' filters ("Plain Text (*.txt)", ...); choosing one renames the file (reportFileName) and
// sets the default suffix.
class DialogFilePanels final : public StandardFilePanels
{
public:
    explicit DialogFilePanels(AppSettings settings);
    ~DialogFilePanels() override;

    QCoro::Task<QList<QUrl>> chooseFiles(bool allowsMultiple, QString message, QWidget* window) override;

protected:
    QCoro::Task<std::optional<QString>> runSavePanel(SavePanel panel, QWidget* window) override;
    QCoro::Task<std::optional<QString>> runFolderPanel(FolderPanel panel, QWidget* window) override;
    QCoro::Task<std::optional<ReportChoice>> runReportPanel(ReportPanel panel, QWidget* window) override;
    void showWriteAlert(WriteAlert alert, QWidget* window) override;

private:
    // A new dialog of ours, in the folder last used.
    QFileDialog* makeDialog(QWidget* window, const QString& objectName, const QString& title) const;
    // Remembers the folder of an accepted panel for the next one.
    void rememberFolder(const QString& folder);

    QString m_lastFolder;
};

// Shows an alert (object name "folderAlert") when the settings store or the session file first
// fails to reach its folder, naming the folder and the system's reason: at most one for each in a
// run, as each tells only its first failure. Return and Escape dismiss it.
void announceUnwritableFolders(const AppSettings& settings, SessionManager& sessions);

// The report as the clipboard gets it: one QMimeData holding, in this order, text/plain (the plain
// text rendering), text/rtf (the RTF rendering) and text/html (the HTML rendering).
QMimeData* reportMimeData(const reports::ReportDocument& report);

// Copy Report: puts reportMimeData on the system clipboard, replacing what was there. Needs a
// QGuiApplication.
void copyReport(const reports::ReportDocument& report);

} // namespace vantrel::app
