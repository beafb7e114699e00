#include "core/FileWriting.h"

#include "core/ContentTypes.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>

#include <cerrno>

#include <stdio.h>
#include <unistd.h>

namespace vantrel::app {

namespace {

constexpr QFileDevice::Permissions ownerOnlyPermissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// --- PEM ---

KeyMaterial pemKeyMaterial(const QByteArray& data)
{
    static const QByteArray begin = QByteArrayLiteral("-----BEGIN ");
    static const QByteArray dashes = QByteArrayLiteral("-----");
    static const QByteArray end = QByteArrayLiteral("-----END ");
    KeyMaterial found = KeyMaterial::none;
    qsizetype at = 0;
    while ((at = data.indexOf(begin, at)) >= 0) {
        const qsizetype labelStart = at + begin.size();
        const qsizetype labelEnd = data.indexOf(dashes, labelStart);
        if (labelEnd < 0)
            break;
        const QByteArray label = data.mid(labelStart, labelEnd - labelStart);
        const qsizetype blockEnd = data.indexOf(end, labelEnd);
        const QByteArray body = data.mid(labelEnd, blockEnd < 0 ? -1 : blockEnd - labelEnd);
        at = labelEnd + dashes.size();
        if (!label.endsWith("PRIVATE KEY"))
            continue;
        if (label.contains("ENCRYPTED") || body.contains("Proc-Type: 4,ENCRYPTED")) {
            if (found == KeyMaterial::none)
                found = KeyMaterial::protectedKey;
        } else {
            return KeyMaterial::unencryptedKey;
        }
    }
    return found;
}

// --- DER ---

struct Element
{
    unsigned char tag = 0;
    qsizetype contentStart = 0;
    qsizetype contentLength = 0;
    qsizetype end() const { return contentStart + contentLength; }
};

// One DER element at the offset, inside the limit; none when the header does not fit.
std::optional<Element> element(const QByteArray& data, qsizetype at, qsizetype limit)
{
    if (at + 2 > limit)
        return std::nullopt;
    Element e;
    e.tag = static_cast<unsigned char>(data[at]);
    const auto first = static_cast<unsigned char>(data[at + 1]);
    qsizetype pos = at + 2;
    qsizetype length = 0;
    if (first < 0x80) {
        length = first;
    } else {
        const int count = first & 0x7f;
        if (count == 0 || count > 4 || pos + count > limit)
            return std::nullopt;
        for (int i = 0; i < count; ++i)
            length = (length << 8) | static_cast<unsigned char>(data[pos + i]);
        pos += count;
    }
    if (length < 0 || pos + length > limit)
        return std::nullopt;
    e.contentStart = pos;
    e.contentLength = length;
    return e;
}

KeyMaterial derKeyMaterial(const QByteArray& data)
{
    const auto outer = element(data, 0, data.size());
    if (!outer || outer->tag != 0x30 || outer->end() != data.size())
        return KeyMaterial::none;
    const auto first = element(data, outer->contentStart, outer->end());
    if (!first)
        return KeyMaterial::none;
    const auto second = element(data, first->end(), outer->end());
    if (first->tag == 0x02) {
        // PKCS#8 (version 0 or 1, then the algorithm), RSA (0, then the modulus) and EC (1, then the
        // key) private keys start with a one-byte version; a PKCS#12 bundle with version 3.
        if (first->contentLength != 1 || !second)
            return KeyMaterial::none;
        const auto version = static_cast<unsigned char>(data[first->contentStart]);
        if (version == 3 && second->tag == 0x30)
            return KeyMaterial::protectedKey;
        if (version <= 1 && (second->tag == 0x30 || second->tag == 0x02 || second->tag == 0x04))
            return KeyMaterial::unencryptedKey;
        return KeyMaterial::none;
    }
    // EncryptedPrivateKeyInfo: the algorithm, then the encrypted key, and nothing else.
    if (first->tag == 0x30 && second && second->tag == 0x04 && second->end() == outer->end())
        return KeyMaterial::protectedKey;
    return KeyMaterial::none;
}

bool startsWith(const QByteArray& data, const char (&magic)[5])
{
    return data.startsWith(QByteArray::fromRawData(magic, 4));
}

// --- files ---

bool existsOrIsLink(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

bool isPlainName(const QString& name)
{
    return !name.isEmpty() && !name.contains(u'/') && name != QLatin1String(".")
        && name != QLatin1String("..");
}

QString numbered(const QString& name, int n)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0)
        return name + u' ' + QString::number(n);
    return name.left(dot) + u' ' + QString::number(n) + name.mid(dot);
}

QString joined(const QString& folder, const QString& name)
{
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

// Creates the file only when nothing (not even a dangling link) has the name: QIODevice::NewOnly is
// O_CREAT | O_EXCL, which never follows a link. Empty on success, else the system's text; exists
// tells a taken name apart.
QString createNew(const QString& path, bool ownerOnly, bool& exists)
{
    QFile file(path);
    const bool made = ownerOnly ? file.open(QIODevice::WriteOnly | QIODevice::NewOnly, ownerOnlyPermissions)
                                : file.open(QIODevice::WriteOnly | QIODevice::NewOnly);
    exists = !made && existsOrIsLink(path);
    if (made)
        return {};
    return writeErrorText(file);
}

// Writes all the bytes to an open file; false on a short write that a retry does not finish.
bool writeAll(QFileDevice& file, const QByteArray& data)
{
    // A short write is followed by another for the rest, whose failure carries the system's reason.
    qsizetype written = 0;
    while (written < data.size()) {
        const qint64 n = file.write(data.constData() + written, data.size() - written);
        if (n <= 0)
            return false;
        written += qsizetype(n);
    }
    return true;
}

// QSaveFile writes through a symbolic link into its target. A link at the path is replaced instead:
// the bytes go to a new file beside it, which is renamed over the link; the target is never touched.
std::optional<QString> replaceLink(const QString& path, const QByteArray& data, bool ownerOnly)
{
    const QFileInfo info(path);
    QString temporary;
    for (int attempt = 0; temporary.isEmpty(); ++attempt) {
        const QString candidate = info.absolutePath() + QStringLiteral("/.") + info.fileName()
            + QStringLiteral(".new-") + QString::number(QRandomGenerator::global()->generate(), 16);
        bool taken = false;
        const QString error = createNew(candidate, ownerOnly, taken);
        if (error.isEmpty())
            temporary = candidate;
        else if (!taken || attempt > 100)
            return error;
    }
    QFile file(temporary);
    const auto fail = [&](const QString& why) -> std::optional<QString> {
        file.close();
        QFile::remove(temporary);
        return why;
    };
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || !writeAll(file, data))
        return fail(writeErrorText(file));
    if (::fsync(file.handle()) != 0)
        return fail(writeErrorText(errno));
    file.close();
    if (::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) != 0)
        return fail(writeErrorText(errno));
    return std::nullopt;
}

} // namespace

QString writeErrorText(int error)
{
    switch (error) {
    case 0:
        return QStringLiteral("Unknown error");
    case ENOSPC:
        return QStringLiteral("The disk is full");
    case EDQUOT:
        return QStringLiteral("Your disk quota is full");
    default:
        return qt_error_string(error);
    }
}

QString writeErrorText(const QFileDevice& file)
{
    // A file keeps only the text Qt made of the system's error number.
    const QString text = file.errorString();
    for (const int error : { ENOSPC, EDQUOT }) {
        if (text == qt_error_string(error))
            return writeErrorText(error);
    }
    return text.isEmpty() ? writeErrorText(0) : text;
}

KeyMaterial keyMaterial(const QByteArray& data, const QString& contentType)
{
    KeyMaterial found = pemKeyMaterial(data);
    if (found == KeyMaterial::none) {
        if (startsWith(data, "\xfe\xed\xfe\xed") || startsWith(data, "\xce\xce\xce\xce"))
            found = KeyMaterial::protectedKey;
        else
            found = derKeyMaterial(data);
    }
    if (found == KeyMaterial::none) {
        if (const auto type = knownContentType(contentType); type && type->holdsPrivateKey) {
            found = type->identifier == QLatin1String(privateKeyType) ? KeyMaterial::unencryptedKey
                                                                      : KeyMaterial::protectedKey;
        }
    }
    return found;
}

QString uniqueDestination(const QString& folder, const QString& name)
{
    QString candidate = joined(folder, name);
    for (int n = 2; existsOrIsLink(candidate); ++n)
        candidate = joined(folder, numbered(name, n));
    return candidate;
}

Reservation reserveNewFile(const QString& folder, const QString& name, bool ownerOnly)
{
    if (!isPlainName(name))
        return { {}, QStringLiteral("The name “%1” is not a file name.").arg(name) };
    for (int n = 1; n < 100000; ++n) {
        const QString path = joined(folder, n == 1 ? name : numbered(name, n));
        bool taken = false;
        const QString error = createNew(path, ownerOnly, taken);
        if (error.isEmpty())
            return { path, {} };
        if (!taken)
            return { path, error };
    }
    return { {}, QStringLiteral("No free name was found for “%1”.").arg(name) };
}

std::optional<QString> writeAtomically(
    const QString& path, const QByteArray& data, bool ownerOnly, bool reserved)
{
    if (!reserved && QFileInfo(path).isSymLink())
        return replaceLink(path, data, ownerOnly);
    bool created = reserved;
    std::optional<QFileDevice::Permissions> earlierPermissions;
    if (ownerOnly && !reserved) {
        // QSaveFile's temporary file takes the mode of an existing destination, and 0666 less the
        // umask for a new one: make the destination 0600 first so the key is never readable by others.
        bool exists = false;
        const QString error = createNew(path, true, exists);
        if (error.isEmpty()) {
            created = true;
        } else if (exists) {
            const QFileInfo info(path);
            // The "user" flags repeat the owner's for the file's owner; only the mode bits count.
            const QFileDevice::Permissions before = info.permissions()
                & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
            if (info.isFile() && before != ownerOnlyPermissions
                && QFile::setPermissions(path, ownerOnlyPermissions))
                earlierPermissions = before;
        } else {
            return error;
        }
    }

    const auto undo = [&] {
        if (created)
            QFile::remove(path);
        else if (earlierPermissions)
            QFile::setPermissions(path, *earlierPermissions);
    };
    QSaveFile file(path);
    const auto fail = [&](const QString& why) -> std::optional<QString> {
        file.cancelWriting();
        undo();
        return why;
    };
    // Unbuffered: a short write (a full disk, a file size limit) shows in write()'s count. Through
    // QIODevice's buffer the short write of the final flush goes unnoticed and commit() succeeds
    // with a truncated file (Qt 6.4).
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return fail(writeErrorText(file));
    if (ownerOnly && !file.setPermissions(ownerOnlyPermissions))
        return fail(writeErrorText(file));
    if (!writeAll(file, data))
        return fail(writeErrorText(file));
    // A file system that finds the disk full only when the bytes reach it says so here; commit()
    // would report that without the reason.
    if (::fsync(file.handle()) != 0)
        return fail(writeErrorText(errno));
    if (!file.commit()) {
        // QSaveFile has removed its temporary file already.
        const QString why = writeErrorText(file);
        undo();
        return why;
    }
    if (ownerOnly)
        QFile::setPermissions(path, ownerOnlyPermissions);
    return std::nullopt;
}

} // namespace vantrel::app
