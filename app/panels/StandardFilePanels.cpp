/*
 * Saves single files, groups of files, text and reports by one sequence: prepare the proposed
 * name, co_await a panel that the subclass supplies, write atomically, then show at most one alert
 * for what failed. saveText runs through saveFile, and saveFile and saveReport both end in write,
 * which decides whether the file is readable by its owner only; saveFiles makes that decision
 * itself for each file, since it reserves every name before writing. A cancelled panel ends the
 * save before anything is written. The report format is the one thing carried from one save to the
 * next, through the stored settings.
 */
#include "panels/StandardFilePanels.h"

#include "core/FileWriting.h"
#include "core/SafeFileName.h"

#include <QFileInfo>
#include <QPointer>
#include <QWidget>

namespace vantrel::app {

namespace {

QString quoted(const QString& name)
{
    return QStringLiteral("\u201c") + name + QStringLiteral("\u201d");
}

} // namespace

StandardFilePanels::StandardFilePanels(AppSettings settings)
    : m_settings(std::move(settings))
{
}

StandardFilePanels::~StandardFilePanels() = default;

// Takes only the last component: "/out/x.pem" gives “x.pem” could not be saved.
QString StandardFilePanels::writeFailureMessage(const QString& path)
{
    return quoted(QFileInfo(path).fileName()) + QStringLiteral(" could not be saved.");
}

StandardFilePanels::WriteAlert StandardFilePanels::writeAlert(const std::vector<WriteFailure>& failures)
{
    // A lone failure keeps its own path and reason. Two, say /out/a.pem and /out/b.key, give the
    // path "/out", the message "2 files could not be saved." and one quoted line for each.
    if (failures.size() == 1)
        return { failures.front().path, writeFailureMessage(failures.front().path), failures.front().reason };
    QStringList lines;
    for (const WriteFailure& failure : failures)
        lines << quoted(QFileInfo(failure.path).fileName()) + QStringLiteral(": ") + failure.reason;
    // The first failure stands for all of them, which holds because saveFiles puts a whole group
    // into one folder. The test keeps front() from being called on an empty vector.
    const QString folder = failures.empty() ? QString() : QFileInfo(failures.front().path).path();
    return { folder, QStringLiteral("%1 files could not be saved.").arg(failures.size()), lines.join(u'\n') };
}

QString StandardFilePanels::folderMessage(const std::vector<FileToSave>& files)
{
    QStringList names;
    for (const FileToSave& file : files)
        names << file.suggestedName;
    // The names are filled in last: a "%1" or "%2" inside a file name would otherwise be taken for
    // a placeholder by the following arg().
    return QStringLiteral("Choose where to save %1 files: %2")
        .arg(files.size())
        .arg(names.join(QStringLiteral(", ")));
}

QString StandardFilePanels::unencryptedKeyNotice()
{
    return QStringLiteral(
        "The private key in this file is written unencrypted: anyone who can read the file can "
        "use the key. The file is made readable by you only.");
}

QString StandardFilePanels::unencryptedKeyNotice(const QStringList& names)
{
    // saveFiles passes its list without testing it, so a group with no unencrypted key must get an
    // empty notice here.
    if (names.isEmpty())
        return {};
    QStringList quotedNames;
    for (const QString& name : names)
        quotedNames << quoted(name);
    if (names.size() == 1) {
        return QStringLiteral(
            "The private key in %1 is written unencrypted: anyone who can read that file can use "
            "the key. It is made readable by you only.")
            .arg(quotedNames.front());
    }
    return QStringLiteral(
        "The private keys in %1 are written unencrypted: anyone who can read those files can use "
        "the keys. They are made readable by you only.")
        .arg(quotedNames.join(QStringLiteral(", ")));
}

bool StandardFilePanels::write(
    const QByteArray& data, const QString& path, QWidget* window, const QString& contentType)
{
    // Decided from the bytes as well as the declared type, so callers that give no type, such as
    // saveReport, are still examined for key material.
    const bool ownerOnly = writtenOwnerOnly(keyMaterial(data, contentType));
    const std::optional<QString> failure = writeAtomically(path, data, ownerOnly);
    if (!failure)
        return true;
    showWriteAlert(writeAlert({ { path, *failure } }), window);
    return false;
}

QCoro::Task<> StandardFilePanels::saveFile(
    QByteArray data, QString suggestedName, QString contentType, QWidget* window)
{
    SavePanel panel;
    panel.suggestedName = safeFileName(suggestedName);
    // Only the panel gets this optional value. The key tests here and in write take the original
    // text, so a type the panel has no filter for still reaches them.
    panel.contentType = knownContentType(contentType);
    if (keyMaterial(data, contentType) == KeyMaterial::unencryptedKey)
        panel.notice = unencryptedKeyNotice();
    // The window can be destroyed while the coroutine is suspended. The QPointer then turns null
    // and the alert stands free, where the raw pointer would dangle.
    const QPointer<QWidget> owner = window;
    auto pending = runSavePanel(std::move(panel), window);
    const std::optional<QString> path = co_await std::move(pending);
    if (!path || path->isEmpty())
        co_return;
    // The result is dropped because write has already shown the alert for a failure.
    write(data, *path, owner.data(), contentType);
}

QCoro::Task<> StandardFilePanels::saveFiles(std::vector<FileToSave> files, QWidget* window)
{
    if (files.empty())
        co_return;
    // Done before anything else uses the names, so the panel's message, the key notice and the
    // files created all show the same text.
    for (FileToSave& file : files)
        file.suggestedName = safeFileName(file.suggestedName);
    // A group of one gets the ordinary save panel, where the user can choose the name, instead of
    // a folder panel.
    if (files.size() == 1) {
        FileToSave only = std::move(files.front());
        auto pending = saveFile(
            std::move(only.data), std::move(only.suggestedName), std::move(only.contentType), window);
        co_await std::move(pending);
        co_return;
    }

    QStringList unencrypted;
    for (const FileToSave& file : files) {
        if (keyMaterial(file.data, file.contentType) == KeyMaterial::unencryptedKey)
            unencrypted << file.suggestedName;
    }
    FolderPanel panel { folderMessage(files), unencryptedKeyNotice(unencrypted) };
    const QPointer<QWidget> owner = window;
    auto pending = runFolderPanel(std::move(panel), window);
    const std::optional<QString> folder = co_await std::move(pending);
    if (!folder || folder->isEmpty())
        co_return;

    // A failed file does not stop the others; the user hears of every failure in one alert.
    std::vector<WriteFailure> failures;
    // Each file is reserved and written before the next is looked at, so a second file with the
    // same name finds the first one already there and takes a numbered variant.
    for (const FileToSave& file : files) {
        const bool ownerOnly = writtenOwnerOnly(keyMaterial(file.data, file.contentType));
        const Reservation place = reserveNewFile(*folder, file.suggestedName, ownerOnly);
        // A failed reservation can come back without a path. The alert still has to name the file,
        // so the intended one is built: folder "/out" and name "y.key" give "/out/y.key".
        const QString shownPath = place.path.isEmpty() ? *folder + u'/' + file.suggestedName : place.path;
        std::optional<QString> failure;
        // The reservation's error is tested first, so that writeAtomically runs only on a path
        // that was really reserved.
        if (!place.error.isEmpty())
            failure = place.error;
        else
            failure = writeAtomically(place.path, file.data, ownerOnly, true);
        if (failure)
            failures.push_back({ shownPath, *failure });
    }
    if (!failures.empty())
        showWriteAlert(writeAlert(failures), owner.data());
}

QCoro::Task<> StandardFilePanels::saveText(QString text, QString suggestedName, QWidget* window)
{
    // Text is always written as UTF-8, and from here on takes saveFile's route, key check
    // included.
    QByteArray data = text.toUtf8();
    QString type = QString::fromLatin1(plainTextType);
    auto pending = saveFile(std::move(data), std::move(suggestedName), std::move(type), window);
    co_await std::move(pending);
}

QCoro::Task<> StandardFilePanels::saveReport(
    reports::ReportDocument report, QString baseName, QWidget* window)
{
    ReportPanel panel { safeReportBaseName(baseName), m_settings.reportFormat() };
    const QPointer<QWidget> owner = window;
    auto pending = runReportPanel(std::move(panel), window);
    const std::optional<ReportChoice> choice = co_await std::move(pending);
    if (!choice || choice->path.isEmpty())
        co_return;
    // The format used from here on is the target's, not the panel's, so the path, the remembered
    // format and the rendered bytes agree.
    const ReportTarget target = reportTarget(choice->path, choice->format);
    // Stored before rendering: the next report starts at this format even if this one cannot be
    // rendered or written.
    m_settings.setReportFormat(target.format);
    auto bytes = report.data(target.format);
    if (!bytes.ok()) {
        // A rendering error is reported as a failed write of the target, so the user sees the same
        // alert, with the renderer's message as the reason. No file has been touched at this
        // point.
        showWriteAlert(
            writeAlert({ { target.path, QString::fromStdString(bytes.error().message) } }), owner.data());
        co_return;
    }
    // The constructor copies the bytes; the cast only changes the element type to the char that
    // QByteArray expects.
    const QByteArray data(reinterpret_cast<const char*>(bytes->data()), qsizetype(bytes->size()));
    write(data, target.path, owner.data());
}

} // namespace vantrel::app
