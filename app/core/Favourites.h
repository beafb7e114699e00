#pragma once

#include "core/Favourite.h"
#include "basics/Result.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QUuid>

#include <memory>
#include <optional>

namespace vantrel::app {

class ResolverCatalogue;

// The application's saved checks, shared by every window, menu and sheet: the application makes
// one and hands it on in AppServices. Loads favourites.json when made (the nine built-in samples,
// written at once, when there is no file), applies the menu's, sheet's and manager's changes and
// writes the whole list atomically one second after the last change. GUI thread only.
class Favourites final : public QObject
{
    Q_OBJECT

public:
    // Loads the list from the file. A file that exists but cannot be read or decoded leaves the
    // list empty; it is moved aside (its name gains the date) just before the first save would
    // replace it, and unreadableNotice() tells the user so.
    explicit Favourites(QString filePath, std::shared_ptr<const ResolverCatalogue> resolvers = {},
        QObject* parent = nullptr);
    // Writes a pending save.
    ~Favourites() override;

    // favourites.json in the application's data folder (QStandardPaths::AppDataLocation), the
    // folder made when missing (a failure is ignored: the saves fail later and say so).
    static QString defaultFilePath();
    // The nine built-in favourites; each has an id and a date made once per process.
    static const QList<Favourite>& samples();

    const QString& filePath() const { return m_filePath; }

    const QList<Favourite>& entries() const { return m_entries; }
    // An equal list is taken silently; any other emits entriesChanged(). Schedules no save.
    void setEntries(QList<Favourite> entries);
    // The stored favourites of the kind, in list order.
    QList<Favourite> favourites(FavouriteKind kind) const;
    // The first stored favourite with the same replay key.
    std::optional<Favourite> existing(const Favourite& favourite) const;
    std::optional<Favourite> favourite(const QUuid& id) const;

    // --- Changes; each schedules the save unless it says otherwise ---
    // Appends the favourite, or, when one with the same replay key is stored, gives that one the
    // new name and keeps everything else of it.
    void add(const Favourite& favourite);
    // A name blank after trimming spaces and tabs keeps the old name; else the name is stored as
    // typed. An id not stored changes nothing and schedules nothing.
    void rename(const QUuid& id, const QString& name);
    void remove(const QSet<QUuid>& ids);
    // Moves the rows at the offsets to the destination, counted in positions before the move (a
    // list's drag to reorder); offsets out of range are ignored.
    void move(const QList<int>& fromOffsets, int toOffset);
    // Appends the samples whose replay key is not stored, in sample order; how many. None added:
    // no save.
    int restoreSamples();

    // The list in the favourites file format.
    QByteArray exportData() const;
    // Appends the favourites of the file whose replay key was not stored before, each with a new
    // id, in file order; how many. An unreadable file, or one with control characters in a name,
    // host or path, changes nothing and gives the reason. None added: no save.
    Result<int, QString> importData(const QByteArray& data);

    // --- Saving ---
    // Replaces the pending save with one that runs a second from now.
    void scheduleSave();
    // Writes the list now (and drops the pending save). A failure keeps the list in memory, is
    // written to standard error and kept in saveProblem() until a save succeeds.
    void saveNow();
    // Writes a pending save now; nothing when none is pending (the application quits).
    void flush();
    bool hasPendingSave() const { return m_saveTimer.isActive(); }
    // Why the last save failed, as a sentence; none after a save that worked.
    const std::optional<QString>& saveProblem() const { return m_saveProblem; }

    // The sentence about an unreadable file found at load (where it is or will be kept), given
    // once: the first call takes it, later calls give none.
    std::optional<QString> takeUnreadableNotice();
    bool hasUnreadableNotice() const { return m_unreadableNotice.has_value(); }

    // The favourite's summary lines with the application's resolver catalogue.
    QStringList summaryLines(const Favourite& favourite) const;

signals:
    void entriesChanged();
    void saveProblemChanged();
    // A save ran (ok: the file was written).
    void saveFinished(bool ok);

private:
    void load();
    void changed(QList<Favourite> entries);
    // The name an unreadable file is moved to: "favourites unreadable <date and time>.json",
    // numbered when taken.
    QString asideFilePath() const;

    QString m_filePath;
    std::shared_ptr<const ResolverCatalogue> m_resolvers;
    QList<Favourite> m_entries;
    QTimer m_saveTimer;
    std::optional<QString> m_saveProblem;
    // An unreadable file still waiting to be moved aside before the first save.
    bool m_moveAsidePending = false;
    QString m_asidePath;
    std::optional<QString> m_unreadableNotice;
};

} // namespace vantrel::app
