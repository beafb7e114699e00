/*
 * Keeps the list of favourites in memory and mirrors it to a JSON file. Adding, renaming,
 * removing, moving, restoring and importing build a changed copy of the list and hand it to
 * changed(), which swaps it in, signals a difference and starts the one-shot timer whose timeout
 * runs saveNow(). Rows are matched by id when the caller picks one, and by replay key when a
 * repeat must be spotted. load() runs once, from the constructor, and may set m_moveAsidePending,
 * which makes saveNow() move the unreadable file away before it writes.
 */
#include "core/Favourites.h"

#include "core/FileWriting.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <cstdio>

namespace vantrel::app {

namespace {

constexpr int saveDelayMs = 1000;

// The nine built-in checks; rows 2 to 6, 8 and 9 are hosts of one public TLS test site.
QList<Favourite> makeSamples()
{
    // Read once, so that all the samples carry the same added time.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const auto sample = [&now](QString name, FavouriteKind kind, QString host, QString port) {
        Favourite f;
        f.name = std::move(name);
        f.kind = kind;
        f.host = std::move(host);
        f.port = std::move(port);
        f.added = now;
        return f;
    };
    const QString wrongHost = QStringLiteral("wrong.host.badssl.com");
    QList<Favourite> samples;
    samples << sample(QStringLiteral("example.com"), FavouriteKind::standard, QStringLiteral("example.com"),
        QStringLiteral("443"));
    samples << sample(QStringLiteral("expired.badssl.com"), FavouriteKind::standard,
        QStringLiteral("expired.badssl.com"), QStringLiteral("443"));
    samples << sample(wrongHost, FavouriteKind::standard, wrongHost, QStringLiteral("443"));
    samples << sample(QStringLiteral("self-signed.badssl.com"), FavouriteKind::standard,
        QStringLiteral("self-signed.badssl.com"), QStringLiteral("443"));
    samples << sample(QStringLiteral("incomplete-chain.badssl.com"), FavouriteKind::standard,
        QStringLiteral("incomplete-chain.badssl.com"), QStringLiteral("443"));
    // Entries that need more than the shared fields are completed as locals first: << appends a
    // copy, so a later change to the local would not reach the list.
    Favourite revoked = sample(QStringLiteral("revoked.badssl.com (revocation)"), FavouriteKind::standard,
        QStringLiteral("revoked.badssl.com"), QStringLiteral("443"));
    revoked.checkRevocation = true;
    samples << revoked;
    Favourite mail = sample(QStringLiteral("smtp.gmail.com:587 (SMTP)"), FavouriteKind::standard,
        QStringLiteral("smtp.gmail.com"), QStringLiteral("587"));
    mail.starttls = protocol::STARTTLSProtocol::smtp;
    samples << mail;
    Favourite noSNI = sample(wrongHost + QStringLiteral(" without SNI"), FavouriteKind::advanced, wrongHost,
        QStringLiteral("443"));
    noSNI.compareWithoutSNI = true;
    samples << noSNI;
    Favourite client = sample(QStringLiteral("client.badssl.com (client certificate)"), FavouriteKind::clientAuth,
        QStringLiteral("client.badssl.com"), QStringLiteral("443"));
    client.path = QStringLiteral("/");
    samples << client;
    return samples;
}

QSet<Favourite::ReplayKey> keysOf(const QList<Favourite>& favourites)
{
    QSet<Favourite::ReplayKey> keys;
    for (const Favourite& f : favourites)
        keys.insert(f.replayKey());
    return keys;
}

} // namespace

Favourites::Favourites(QString filePath, std::shared_ptr<const ResolverCatalogue> resolvers, QObject* parent)
    : QObject(parent)
    , m_filePath(std::move(filePath))
    , m_resolvers(std::move(resolvers))
{
    // Starting a running timer begins its interval again, so a burst of changes ends in one save.
    m_saveTimer.setSingleShot(true);
    m_saveTimer.setInterval(saveDelayMs);
    connect(&m_saveTimer, &QTimer::timeout, this, &Favourites::saveNow);
    // Last, because with no file load() saves at once. Nobody can be connected to the signals yet,
    // so a failure of that save has to be read from saveProblem().
    load();
}

Favourites::~Favourites()
{
    flush();
}

QString Favourites::defaultFilePath()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(folder);
    return QDir(folder).filePath(QStringLiteral("favourites.json"));
}

const QList<Favourite>& Favourites::samples()
{
    static const QList<Favourite> built = makeSamples();
    return built;
}

void Favourites::load()
{
    QFile file(m_filePath);
    QString reason;
    if (file.open(QIODevice::ReadOnly)) {
        auto decoded = decodeFavourites(file.readAll());
        if (decoded) {
            m_entries = std::move(decoded.value());
            return;
        }
        reason = decoded.error();
    } else {
        reason = file.errorString();
    }
    // Checked only after opening or decoding has failed: a missing file means a first start and
    // gets the samples, while one that exists may hold the user's data and must not be
    // overwritten.
    if (!QFileInfo::exists(m_filePath)) {
        m_entries = samples();
        saveNow();
        return;
    }
    // Kept as it is until the first save, which moves it aside first.
    m_moveAsidePending = true;
    // Fixed here rather than at the save, so that the notice and the later rename give the same
    // name.
    m_asidePath = asideFilePath();
    // The reason stands in the middle of the notice with another sentence after it, so "Permission
    // denied" becomes "Permission denied.".
    if (!reason.endsWith(QLatin1Char('.')))
        reason += QLatin1Char('.');
    m_unreadableNotice = QStringLiteral("The favourites file “%1” could not be read: %2 The favourites start empty; "
                                        "the file will be kept as “%3” when they are next saved.")
                             .arg(QFileInfo(m_filePath).fileName(), reason, QFileInfo(m_asidePath).fileName());
}

QString Favourites::asideFilePath() const
{
    const QFileInfo info(m_filePath);
    // The time is written without colons, which some file systems do not allow in names.
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HHmmss"));
    return uniqueDestination(info.absolutePath(),
        info.completeBaseName() + QStringLiteral(" unreadable ") + stamp + QStringLiteral(".json"));
}

void Favourites::setEntries(QList<Favourite> entries)
{
    if (entries == m_entries)
        return;
    m_entries = std::move(entries);
    // Emitted after the swap, so a slot that calls entries() sees the new list.
    emit entriesChanged();
}

void Favourites::changed(QList<Favourite> entries)
{
    setEntries(std::move(entries));
    // Runs even when setEntries() found the list equal and stayed silent.
    scheduleSave();
}

QList<Favourite> Favourites::favourites(FavouriteKind kind) const
{
    QList<Favourite> result;
    for (const Favourite& f : m_entries) {
        if (f.kind == kind)
            result.append(f);
    }
    return result;
}

std::optional<Favourite> Favourites::existing(const Favourite& favourite) const
{
    const Favourite::ReplayKey key = favourite.replayKey();
    for (const Favourite& f : m_entries) {
        if (f.replayKey() == key)
            return f;
    }
    return std::nullopt;
}

std::optional<Favourite> Favourites::favourite(const QUuid& id) const
{
    for (const Favourite& f : m_entries) {
        if (f.id == id)
            return f;
    }
    return std::nullopt;
}

void Favourites::add(const Favourite& favourite)
{
    // The edit is made on a copy because setEntries() compares it with m_entries; changing
    // m_entries in place would make the two equal and suppress entriesChanged().
    QList<Favourite> entries = m_entries;
    const Favourite::ReplayKey key = favourite.replayKey();
    auto stored = std::find_if(entries.begin(), entries.end(), [&key](const Favourite& f) { return f.replayKey() == key; });
    if (stored != entries.end())
        stored->name = favourite.name;
    else
        entries.append(favourite);
    changed(std::move(entries));
}

void Favourites::rename(const QUuid& id, const QString& name)
{
    QList<Favourite> entries = m_entries;
    auto stored = std::find_if(entries.begin(), entries.end(), [&id](const Favourite& f) { return f.id == id; });
    if (stored == entries.end())
        return;
    // A blank name still goes on to changed(): the list is equal, so there is no signal, but the
    // save timer starts again.
    if (!isBlankFavouriteName(name))
        stored->name = name;
    changed(std::move(entries));
}

void Favourites::remove(const QSet<QUuid>& ids)
{
    QList<Favourite> entries = m_entries;
    entries.removeIf([&ids](const Favourite& f) { return ids.contains(f.id); });
    changed(std::move(entries));
}

void Favourites::move(const QList<int>& fromOffsets, int toOffset)
{
    const qsizetype count = m_entries.size();
    QList<int> offsets;
    for (int offset : fromOffsets) {
        if (offset >= 0 && offset < count && !offsets.contains(offset))
            offsets.append(offset);
    }
    std::sort(offsets.begin(), offsets.end());
    // The row count itself is a valid destination and means after the last row.
    toOffset = std::clamp<int>(toOffset, 0, int(count));
    QList<Favourite> moved;
    QList<Favourite> rest;
    int destination = toOffset;
    // Walking the rows in list order keeps the moved ones in their present order, whatever order
    // the caller gave. With A B C D E, offsets 0 and 3 and destination 2, moved is A D, rest is B
    // C E and destination drops to 1, because only A stood before position 2. The result is B A D
    // C E.
    for (int i = 0; i < count; ++i) {
        if (offsets.contains(i)) {
            moved.append(m_entries[i]);
            if (i < toOffset)
                --destination;
        } else {
            rest.append(m_entries[i]);
        }
    }
    // destination is now the number of unmoved rows before the drop position, so it lies between 0
    // and the size of rest and both slices are valid.
    QList<Favourite> entries = rest.mid(0, destination);
    entries.append(moved);
    entries.append(rest.mid(destination));
    changed(std::move(entries));
}

int Favourites::restoreSamples()
{
    const QSet<Favourite::ReplayKey> stored = keysOf(m_entries);
    QList<Favourite> entries = m_entries;
    int added = 0;
    for (const Favourite& sample : samples()) {
        if (stored.contains(sample.replayKey()))
            continue;
        entries.append(sample);
        ++added;
    }
    if (added > 0)
        changed(std::move(entries));
    return added;
}

QByteArray Favourites::exportData() const
{
    return encodeFavourites(m_entries);
}

Result<int, QString> Favourites::importData(const QByteArray& data)
{
    auto decoded = decodeFavourites(data, FavouritesReading::imported);
    if (!decoded)
        return Failure { decoded.error() };
    // Taken before the loop and not extended by it: two favourites in the file that share a key
    // are both appended when that key was not stored.
    const QSet<Favourite::ReplayKey> stored = keysOf(m_entries);
    QList<Favourite> entries = m_entries;
    int added = 0;
    for (Favourite& f : decoded.value()) {
        if (stored.contains(f.replayKey()))
            continue;
        // favourite(), rename() and remove() find rows by id, and a file exported from this list
        // could bring back an id that is still in use.
        f.id = QUuid::createUuid();
        entries.append(std::move(f));
        ++added;
    }
    if (added > 0)
        changed(std::move(entries));
    return added;
}

void Favourites::scheduleSave()
{
    m_saveTimer.start();
}

void Favourites::saveNow()
{
    // Stopped first, so that hasPendingSave() is already false in the slots called below and a
    // later flush() does not write the same list again. A failed save is not rescheduled here; the
    // next change or direct call tries again.
    m_saveTimer.stop();
    std::optional<QString> problem;
    if (m_moveAsidePending && QFileInfo::exists(m_filePath)) {
        // QFile::rename() does not overwrite, so it also fails when the aside name has been taken
        // since load. The flag then stays set, the write below is skipped and the next save tries
        // the move again.
        if (QFile::rename(m_filePath, m_asidePath))
            m_moveAsidePending = false;
        else
            problem = QStringLiteral("The unreadable favourites file could not be kept as “%1”, so it was not "
                                     "replaced.")
                          .arg(QFileInfo(m_asidePath).fileName());
    }
    if (!problem) {
        if (auto failure = writeAtomically(m_filePath, exportData(), false))
            problem = QStringLiteral("The favourites could not be saved to “%1”: %2").arg(m_filePath, *failure);
    }
    if (problem)
        std::fprintf(stderr, "vantrel: %s\n", qPrintable(*problem));
    // Compares text as well as presence: a first failure, a different reason and a recovery each
    // signal, while the same failure repeated only reaches standard error.
    if (problem != m_saveProblem) {
        m_saveProblem = problem;
        emit saveProblemChanged();
    }
    // Sent for each save, after m_saveProblem is updated, so a slot can read the reason.
    emit saveFinished(!problem);
}

void Favourites::flush()
{
    if (hasPendingSave())
        saveNow();
}

std::optional<QString> Favourites::takeUnreadableNotice()
{
    return std::exchange(m_unreadableNotice, std::nullopt);
}

QStringList Favourites::summaryLines(const Favourite& favourite) const
{
    // The constructor's default leaves m_resolvers empty, so the pointer passed on can be null.
    return favourite.summaryLines(m_resolvers.get());
}

} // namespace vantrel::app
