#include "core/InputFiles.h"

#include "certificates/PEMScanner.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeData>

#include <cerrno>

namespace vantrel::app {

namespace {

constexpr qint64 chunkSize = 1 << 20;

// Error texts of the system end without a full stop; the reasons here are sentences.
QString sentence(QString text)
{
    text = text.trimmed();
    if (text.isEmpty())
        return QStringLiteral("The file could not be opened.");
    text[0] = text[0].toUpper();
    if (!text.endsWith(QLatin1Char('.')))
        text += QLatin1Char('.');
    return text;
}

UnreadableFile tooLarge(const QString& name, qint64 limit)
{
    const QString size = limit % (1 << 20) == 0 ? QString::number(limit >> 20) + QStringLiteral(" MiB")
                                                : QString::number(limit) + QStringLiteral(" bytes");
    return { name, QStringLiteral("It is larger than %1, the most the engine can read.").arg(size), true };
}

} // namespace

std::optional<UnreadableFile> pastedTextProblem(const QString& text, qint64 limit)
{
    // Every UTF-16 unit takes at most three bytes in UTF-8: most texts need no conversion.
    if (text.size() <= limit / 3 || text.toUtf8().size() <= limit)
        return std::nullopt;
    return tooLarge(pastedTextName, limit);
}

std::optional<QString> pastedLineProblem(const QString& text, const QString& what)
{
    if (text.size() > maxPastedLineBytes || text.toUtf8().size() > maxPastedLineBytes)
        return QStringLiteral("The pasted %1 is longer than %2 bytes.").arg(what).arg(maxPastedLineBytes);
    if (text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r')))
        return QStringLiteral("The pasted %1 is more than one line.").arg(what);
    return std::nullopt;
}

QString inputFileName(const QUrl& file)
{
    const QString name = file.fileName();
    return name.isEmpty() ? file.toDisplayString(QUrl::PreferLocalFile) : name;
}

QString unreadableInputText(const QString& name, const QString& reason)
{
    return QStringLiteral("\u201C") + name + QStringLiteral("\u201D could not be read: ") + reason;
}

protocol::EngineFailure failureNamingInput(protocol::EngineFailure failure, const QString& name)
{
    failure.message = unreadableInputText(name, QString::fromStdString(failure.message)).toStdString();
    return failure;
}

Result<SlotInput, UnreadableFile> readInputFile(const QUrl& file, qint64 limit)
{
    const QString name = inputFileName(file);
    if (!file.isLocalFile())
        return Failure { UnreadableFile { name, QStringLiteral("It is not a local file.") } };
    const QString path = file.toLocalFile();
    const QFileInfo info(path);
    if (info.isDir())
        return Failure { UnreadableFile { name, sentence(qt_error_string(EISDIR)) } };
    // Pipes and devices could block or never end.
    if (info.exists() && !info.isFile())
        return Failure { UnreadableFile { name, QStringLiteral("It is not a regular file.") } };
    if (info.size() > limit)
        return Failure { tooLarge(name, limit) };

    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return Failure { UnreadableFile { name, sentence(f.errorString()) } };
    QByteArray data;
    data.reserve(qsizetype(info.size()));
    // In chunks, so a file that grows while it is read still stops at the limit.
    while (true) {
        const qint64 want = std::min(chunkSize, limit + 1 - qint64(data.size()));
        if (want <= 0)
            return Failure { tooLarge(name, limit) };
        const QByteArray chunk = f.read(want);
        if (chunk.isEmpty()) {
            if (f.error() != QFileDevice::NoError)
                return Failure { UnreadableFile { name, sentence(f.errorString()) } };
            break;
        }
        data += chunk;
    }
    if (data.size() > limit)
        return Failure { tooLarge(name, limit) };
    return SlotInput { QUuid::createUuid(), name, std::move(data) };
}

Result<QList<SlotInput>, UnreadableFile> readEachInputFile(const QList<QUrl>& files, qint64 limit)
{
    if (files.size() > maxInputFiles) {
        return Failure { UnreadableFile { inputFileName(files[maxInputFiles]),
            QStringLiteral("More than %1 files were given; at most %1 are read at once.").arg(maxInputFiles) } };
    }
    for (const QUrl& file : files) {
        if (file.isLocalFile() && QFileInfo(file.toLocalFile()).size() > limit)
            return Failure { tooLarge(inputFileName(file), limit) };
    }
    QList<SlotInput> inputs;
    for (const QUrl& file : files) {
        auto read = readInputFile(file, limit);
        if (read.ok())
            inputs.append(std::move(read).value());
        else if (read.error().tooLarge)
            return Failure { read.error() };
    }
    return inputs;
}

PastedContent pastedContent(const QMimeData* data)
{
    PastedContent content;
    if (!data)
        return content;
    if (data->hasUrls()) {
        for (const QUrl& url : data->urls()) {
            if (url.isLocalFile())
                content.files.append(url);
        }
    }
    if (data->hasText())
        content.text = data->text().trimmed();
    return content;
}

bool textLooksLikePEM(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    return certificates::PEMScanner::looksLikePEM(
        { reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size()) });
}

} // namespace vantrel::app
