#pragma once

#include "core/AppSettings.h"
#include "core/ContentTypes.h"
#include "core/FilePanels.h"

#include <QString>
#include <optional>
#include <vector>

namespace vantrel::app {

// The file panels' rules over four primitives a subclass gives: a save panel, a folder
// panel, the report save panel and the write alert. DialogFilePanels shows them with QFileDialog
// and QMessageBox; tests script them. GUI thread only.
//
// Safety rules kept here, whatever the panels answer:
// - every proposed name goes through safeFileName;
// - several files go into the chosen folder only, each created new with O_EXCL under its name or
//   its first free numbered variant ("name 2.ext"): never over an existing file or link;
// - every write is atomic (QSaveFile), and a failure leaves an earlier file intact;
// - private-key material (FileWriting.h: keyMaterial) is written with mode 0600, and the panel
//   that saves an unencrypted key says so (SavePanel::notice, FolderPanel::notice).
class StandardFilePanels : public FilePanels
{
public:
    // A save panel for one file.
    struct SavePanel
    {
        QString suggestedName; // already a safe file name
        std::optional<ContentType> contentType; // none: every file type, no filter of its own
        QString notice; // a sentence under the file list, empty for none
    };
    // A folder panel for several files ("Save Here").
    struct FolderPanel
    {
        QString message; // "Choose where to save 2 files: x.pem, y.key"
        QString notice;
    };
    // The report save panel: the seven formats, starting at the given one, proposing
    // baseName + "." + its extension; changing the format renames the file (reportFileName).
    struct ReportPanel
    {
        QString baseName;
        reports::ReportFormat format = reports::ReportFormat::text;
    };
    struct ReportChoice
    {
        QString path;
        reports::ReportFormat format = reports::ReportFormat::text;
    };
    // One file that could not be written, and the system's description of why.
    struct WriteFailure
    {
        QString path;
        QString reason;
    };
    // The alert of failed writes: one alert however many files of a save failed.
    struct WriteAlert
    {
        QString path; // the file; for several, the folder they were saved into
        QString message; // "“name” could not be saved.", or "<n> files could not be saved."
        QString explanation; // the system's description, or one line per file: "“name”: <reason>"
    };

    explicit StandardFilePanels(AppSettings settings);
    ~StandardFilePanels() override;

    QCoro::Task<> saveFile(
        QByteArray data, QString suggestedName, QString contentType, QWidget* window) override;
    QCoro::Task<> saveFiles(std::vector<FileToSave> files, QWidget* window) override;
    QCoro::Task<> saveText(QString text, QString suggestedName, QWidget* window) override;
    QCoro::Task<> saveReport(reports::ReportDocument report, QString baseName, QWidget* window) override;
    bool write(const QByteArray& data, const QString& path, QWidget* window,
        const QString& contentType = {}) override;

    // "“name” could not be saved." for the path's last component.
    static QString writeFailureMessage(const QString& path);
    // The one alert for the failures of a save (at least one).
    static WriteAlert writeAlert(const std::vector<WriteFailure>& failures);
    // "Choose where to save <n> files: <names joined by ", ">".
    static QString folderMessage(const std::vector<FileToSave>& files);
    // The sentence a panel shows when it saves unencrypted private keys: for one file (names
    // empty), or for the named files of a folder save. Empty when names is given but empty.
    static QString unencryptedKeyNotice();
    static QString unencryptedKeyNotice(const QStringList& names);

    const AppSettings& settings() const { return m_settings; }

protected:
    // The chosen file's path; none when cancelled or when the panel gave no address.
    virtual QCoro::Task<std::optional<QString>> runSavePanel(SavePanel panel, QWidget* window) = 0;
    // The chosen folder's path; none when cancelled.
    virtual QCoro::Task<std::optional<QString>> runFolderPanel(FolderPanel panel, QWidget* window) = 0;
    // The chosen file and the format showing when the user confirmed; none when cancelled.
    virtual QCoro::Task<std::optional<ReportChoice>> runReportPanel(ReportPanel panel, QWidget* window) = 0;
    // Shows the alert without waiting for it (a sheet on the window, else free-standing); Return
    // and Escape dismiss it.
    virtual void showWriteAlert(WriteAlert alert, QWidget* window) = 0;

private:
    AppSettings m_settings;
};

} // namespace vantrel::app
