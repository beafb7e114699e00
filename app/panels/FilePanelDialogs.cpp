/*
 * Shows the open, save, folder and report panels and the warning alerts as Qt dialogs, and puts
 * reports on the clipboard. Each panel is a coroutine: makeDialog builds the dialog at the last
 * folder used, the method sets it up, and DialogClosed suspends the method until the dialog has
 * closed. The method then reads the selection, remembers its folder and schedules the dialog for
 * deletion. A panel destroyed with its window gives the same empty answer as a cancelled one.
 * Alerts are shown without waiting and delete themselves on closing.
 */
#include "panels/FilePanelDialogs.h"

#include "core/SessionManager.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QStandardPaths>
#include <array>
#include <coroutine>
#include <memory>

namespace vantrel::app {

namespace {

// co_await: resumes the coroutine from the event loop once the dialog has finished, with its
// result; a dialog destroyed before it finished (its window closed) counts as rejected.
class DialogClosed
{
public:
    explicit DialogClosed(QDialog* dialog)
        : m_dialog(dialog)
    {
    }

    // A dialog that is already gone skips the suspension, and await_resume then returns the
    // initial Rejected.
    bool await_ready() const noexcept { return m_dialog.isNull(); }

    // The handler writes its result through this, so the awaiter must stay in place until the
    // resume; co_await on the temporary from presented keeps it in the coroutine frame.
    void await_suspend(std::coroutine_handle<> handle)
    {
        // Each connection holds its own copy of finish, so the flag and the handles live in one
        // shared block: whichever signal comes first wins, and the handle is resumed only once.
        struct Shared
        {
            bool done = false;
            std::array<QMetaObject::Connection, 2> connections;
        };
        auto shared = std::make_shared<Shared>();
        auto finish = [this, handle, shared](int result) {
            if (shared->done)
                return;
            shared->done = true;
            // Dropping both connections keeps the later deletion of a finished dialog from
            // reporting again. Clearing the handles also breaks a cycle, since the connected
            // functors hold the block that holds the handles.
            for (QMetaObject::Connection& c : shared->connections) {
                QObject::disconnect(c);
                c = {};
            }
            m_result = result;
            // Queued, because destroyed is emitted from inside the dialog's destructor: the
            // coroutine continues only after that has unwound, and can then test its QPointer.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
        };
        // The application object is the context rather than the dialog, which may be in the middle
        // of its own destruction when the handler has to run.
        QObject* context = QCoreApplication::instance();
        shared->connections[0] = QObject::connect(m_dialog.data(), &QDialog::finished, context, finish);
        shared->connections[1] = QObject::connect(
            m_dialog.data(), &QObject::destroyed, context, [finish] { finish(QDialog::Rejected); });
    }

    int await_resume() const noexcept { return m_result; }

private:
    QPointer<QDialog> m_dialog;
    int m_result = QDialog::Rejected;
};

// A sheet on the window (QDialog::open makes it window-modal), else an application-modal dialog:
// neither runs a nested event loop.
void present(QDialog* dialog, QWidget* window)
{
    if (window) {
        dialog->open();
    } else {
        dialog->setWindowModality(Qt::ApplicationModal);
        dialog->show();
    }
}

// An alert with one button: Return and Escape both press it. It takes the keyboard at once: it
// comes up after a panel closed, when its window may not give the focus back by itself.
void presentDismissable(QMessageBox* box, QWidget* window)
{
    box->setDefaultButton(QMessageBox::Ok);
    box->setEscapeButton(QMessageBox::Ok);
    present(box, window);
    box->raise();
    box->activateWindow();
    if (QAbstractButton* ok = box->button(QMessageBox::Ok))
        ok->setFocus(Qt::ActiveWindowFocusReason);
}

// Presents a panel and waits for it to close: its result, or Rejected when it went away unanswered.
DialogClosed presented(QDialog* dialog, QWidget* window)
{
    present(dialog, window);
    return DialogClosed(dialog);
}

// Appends the label as a new last row across the full width, so a second call lands below the
// first: in a grid of 4 rows and 3 columns it goes to row index 4 and spans 3 columns. Empty text
// adds nothing.
void addLabel(QFileDialog* dialog, const QString& objectName, const QString& text)
{
    if (text.isEmpty())
        return;
    auto* label = new QLabel(text, dialog);
    label->setObjectName(objectName);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    if (auto* grid = qobject_cast<QGridLayout*>(dialog->layout()))
        grid->addWidget(label, grid->rowCount(), 0, 1, grid->columnCount());
    else if (dialog->layout())
        dialog->layout()->addWidget(label);
}

// Falls back to the home folder when the system names no Documents folder or the named one does
// not exist.
QString startingFolder()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}

// The report panel's name field rule, applied when the format changes.
void followFormat(QFileDialog* dialog, const QString& baseName, reports::ReportFormat format)
{
    // Qt's widget-based file dialog gives its name field this object name. Reading the field takes
    // the name as typed so far; without the field, the first selected file stands in, or an empty
    // name if there is none.
    auto* nameField = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    const QString current
        = nameField ? nameField->text() : QFileInfo(dialog->selectedFiles().value(0)).fileName();
    const QString next = reportFileName(current, baseName, format);
    if (nameField)
        nameField->setText(next);
    else
        dialog->selectFile(next);
    // Keeps the extension that is added to a name typed without one in step with the chosen
    // format.
    dialog->setDefaultSuffix(reportExtension(format));
}

} // namespace

DialogFilePanels::DialogFilePanels(AppSettings settings)
    : StandardFilePanels(std::move(settings))
    , m_lastFolder(startingFolder())
{
}

DialogFilePanels::~DialogFilePanels() = default;

// The dialog belongs to the window and dies with it; with a null window only the caller's
// deleteLater frees it. The native dialog is turned off because addLabel needs a layout to extend
// and followFormat looks for a child widget.
QFileDialog* DialogFilePanels::makeDialog(
    QWidget* window, const QString& objectName, const QString& title) const
{
    auto* dialog = new QFileDialog(window);
    dialog->setObjectName(objectName);
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setWindowTitle(title);
    // Checked again here because the folder may have been removed since it was remembered.
    if (QFileInfo(m_lastFolder).isDir())
        dialog->setDirectory(m_lastFolder);
    return dialog;
}

// A path that is empty or not an existing folder leaves the previous one in place.
void DialogFilePanels::rememberFolder(const QString& folder)
{
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        m_lastFolder = folder;
}

// Returns an empty list on cancel. The arguments are taken by value so that they survive the
// suspension, and this object is used again after it, so it must outlive an open panel.
QCoro::Task<QList<QUrl>> DialogFilePanels::chooseFiles(bool allowsMultiple, QString message, QWidget* window)
{
    if (message.isEmpty()) {
        message = allowsMultiple ? QStringLiteral("Choose certificate, key, request, PKCS#12 or JKS files")
                                 : QStringLiteral("Choose a certificate, key, request, PKCS#12 or JKS file");
    }
    QPointer<QFileDialog> dialog = makeDialog(window, QStringLiteral("openPanel"), QStringLiteral("Open"));
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(allowsMultiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    addLabel(dialog, QStringLiteral("panelMessage"), message);
    const int result = co_await presented(dialog, window);
    if (!dialog)
        co_return {};
    QList<QUrl> chosen;
    if (result == QDialog::Accepted) {
        chosen = dialog->selectedUrls();
        rememberFolder(dialog->directory().absolutePath());
    }
    // Deleted here and not on close, since the selection is read after the dialog has closed.
    dialog->deleteLater();
    co_return chosen;
}

QCoro::Task<std::optional<QString>> DialogFilePanels::runSavePanel(SavePanel panel, QWidget* window)
{
    QPointer<QFileDialog> dialog = makeDialog(window, QStringLiteral("savePanel"), QStringLiteral("Save"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    QStringList filters;
    // Listed ahead of the all-files filter, so the specific type is the one selected at first.
    if (panel.contentType)
        filters << nameFilter(*panel.contentType);
    filters << allFilesFilter();
    // Filters first: choosing a filter rewrites the extension of the name already in the field.
    dialog->setNameFilters(filters);
    dialog->selectFile(panel.suggestedName);
    addLabel(dialog, QStringLiteral("panelNotice"), panel.notice);
    const int result = co_await presented(dialog, window);
    if (!dialog)
        co_return std::nullopt;
    std::optional<QString> path;
    if (result == QDialog::Accepted && !dialog->selectedFiles().isEmpty()) {
        path = dialog->selectedFiles().front();
        rememberFolder(QFileInfo(*path).absolutePath());
    }
    dialog->deleteLater();
    co_return path;
}

QCoro::Task<std::optional<QString>> DialogFilePanels::runFolderPanel(FolderPanel panel, QWidget* window)
{
    QPointer<QFileDialog> dialog
        = makeDialog(window, QStringLiteral("folderPanel"), QStringLiteral("Save Files"));
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("Save Here"));
    addLabel(dialog, QStringLiteral("panelMessage"), panel.message);
    addLabel(dialog, QStringLiteral("panelNotice"), panel.notice);
    const int result = co_await presented(dialog, window);
    if (!dialog)
        co_return std::nullopt;
    std::optional<QString> folder;
    if (result == QDialog::Accepted && !dialog->selectedFiles().isEmpty()) {
        const QFileInfo chosen(dialog->selectedFiles().front());
        // An accepted path that is not an existing folder is answered like a cancel.
        if (chosen.isDir()) {
            folder = chosen.absoluteFilePath();
            rememberFolder(*folder);
        }
    }
    dialog->deleteLater();
    co_return folder;
}

QCoro::Task<std::optional<StandardFilePanels::ReportChoice>> DialogFilePanels::runReportPanel(
    ReportPanel panel, QWidget* window)
{
    QPointer<QFileDialog> dialog
        = makeDialog(window, QStringLiteral("reportPanel"), QStringLiteral("Export Report"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setLabelText(QFileDialog::FileType, QStringLiteral("Format:"));
    dialog->setNameFilters(reportNameFilters());
    dialog->selectNameFilter(reportNameFilter(panel.format));
    dialog->setDefaultSuffix(reportExtension(panel.format));
    // Base name, dot, extension: "server" with the extension "html" is offered as "server.html".
    dialog->selectFile(panel.baseName + u'.' + reportExtension(panel.format));
    const QString baseName = panel.baseName;
    // A raw pointer is enough for the lambda, because the dialog is also the connection's context
    // and the connection ends with it. A filter that matches no format leaves the name alone.
    QFileDialog* raw = dialog;
    QObject::connect(dialog, &QFileDialog::filterSelected, dialog, [raw, baseName](const QString& filter) {
        if (const auto format = reportFormatForFilter(filter))
            followFormat(raw, baseName, *format);
    });
    const int result = co_await presented(dialog, window);
    if (!dialog)
        co_return std::nullopt;
    std::optional<ReportChoice> choice;
    if (result == QDialog::Accepted && !dialog->selectedFiles().isEmpty()) {
        ReportChoice chosen;
        chosen.path = dialog->selectedFiles().front();
        // The selected filter decides the format, not the extension in the path; if it matches
        // none, the format asked for stands.
        chosen.format = reportFormatForFilter(dialog->selectedNameFilter()).value_or(panel.format);
        rememberFolder(QFileInfo(chosen.path).absolutePath());
        choice = chosen;
    }
    dialog->deleteLater();
    co_return choice;
}

void DialogFilePanels::showWriteAlert(WriteAlert alert, QWidget* window)
{
    auto* box = new QMessageBox(
        QMessageBox::Warning, QStringLiteral("Vantrel"), alert.message, QMessageBox::Ok, window);
    box->setObjectName(QStringLiteral("writeAlert"));
    // Markup characters in the message are shown as they are.
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(alert.explanation);
    box->setAttribute(Qt::WA_DeleteOnClose);
    presentDismissable(box, window);
}

namespace {

// Has no window to attach to, so present makes it application-modal.
void showFolderAlert(const QString& message, const QString& folder, const QString& reason)
{
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Vantrel"), message, QMessageBox::Ok);
    box->setObjectName(QStringLiteral("folderAlert"));
    box->setTextFormat(Qt::PlainText);
    // Both values go into one arg call, so a folder named "a%2b" stays intact; chained calls would
    // put the reason inside its name.
    box->setInformativeText(
        QStringLiteral("The folder \u201c%1\u201d cannot be written: %2").arg(folder, reason));
    box->setAttribute(Qt::WA_DeleteOnClose);
    presentDismissable(box, nullptr);
}

} // namespace

// Meant to be called once per session manager: each further call adds another connection and so
// another alert for the same failure.
void announceUnwritableFolders(const AppSettings& settings, SessionManager& sessions)
{
    settings.setWriteFailureHandler([](const QString& folder, const QString& reason) {
        // The store may be written from a worker thread; the alert belongs to the GUI thread.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [folder, reason] {
                showFolderAlert(QStringLiteral("Vantrel cannot save its settings."), folder, reason);
            },
            Qt::QueuedConnection);
    });
    // With sessions as context, the alert is shown in the thread that object lives in, and the
    // connection ends with it.
    QObject::connect(
        &sessions, &SessionManager::cannotWrite, &sessions, [](const QString& folder, const QString& reason) {
            showFolderAlert(
                QStringLiteral("Vantrel cannot keep its open windows for the next launch."), folder, reason);
        });
}

// The caller owns the result. Plain text is always present, while RTF and HTML are left out when
// their rendering fails, so a paste target takes the richest form available.
QMimeData* reportMimeData(const reports::ReportDocument& report)
{
    auto* data = new QMimeData;
    data->setText(QString::fromStdString(report.text()));
    // QByteArray copies the bytes here, so they outlast the local rendering result.
    if (auto rtf = report.data(reports::ReportFormat::rtf); rtf.ok())
        data->setData(QStringLiteral("text/rtf"),
            QByteArray(reinterpret_cast<const char*>(rtf->data()), qsizetype(rtf->size())));
    if (auto html = report.render(reports::ReportFormat::html); html.ok())
        data->setHtml(QString::fromStdString(*html));
    return data;
}

void copyReport(const reports::ReportDocument& report)
{
    // The clipboard takes ownership of the data, so it must not be deleted here.
    QGuiApplication::clipboard()->setMimeData(reportMimeData(report));
}

} // namespace vantrel::app
