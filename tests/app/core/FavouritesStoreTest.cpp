// The favourites store over a file in a temporary folder: loading (samples, an empty list, an
// unreadable file), the changes and their duplicate rules, import and export, the debounced and
// atomic save, and saves that fail.
#include "core/Favourites.h"

#include "AppEnvironment.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace vantrel::app {
namespace {

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

QStringList namesOf(const QList<Favourite>& favourites)
{
    QStringList names;
    for (const Favourite& f : favourites)
        names << f.name;
    return names;
}

Favourite serverCheck(const QString& host, const QString& name = {})
{
    Favourite f;
    f.kind = FavouriteKind::standard;
    f.host = host;
    f.port = QStringLiteral("443");
    f.name = name.isEmpty() ? host : name;
    f.added = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    return f;
}

class FavouritesStore : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // A store over a file holding these favourites.
    std::unique_ptr<Favourites> storeWith(const QList<Favourite>& favourites)
    {
        writeFile(path, encodeFavourites(favourites));
        return std::make_unique<Favourites>(path);
    }

    // Runs the event loop until the store has written its pending save.
    static bool saved(Favourites& store)
    {
        return testing::processEventsUntil([&] { return !store.hasPendingSave(); }, 10000);
    }

    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("favourites.json"));
};

TEST_F(FavouritesStore, FirstUseWritesTheNineSamplesAtOnce)
{
    Favourites store(path);
    EXPECT_EQ(namesOf(store.entries()),
        QStringList({ "example.com", "expired.badssl.com", "wrong.host.badssl.com", "self-signed.badssl.com",
            "incomplete-chain.badssl.com", "revoked.badssl.com (revocation)", "smtp.gmail.com:587 (SMTP)",
            "wrong.host.badssl.com without SNI", "client.badssl.com (client certificate)" }));
    EXPECT_EQ(store.entries(), Favourites::samples());
    const Favourite& mail = store.entries()[6];
    EXPECT_EQ(mail.port, QStringLiteral("587"));
    EXPECT_EQ(mail.starttls, protocol::STARTTLSProtocol::smtp);
    EXPECT_TRUE(store.entries()[5].checkRevocation);
    EXPECT_EQ(store.entries()[7].kind, FavouriteKind::advanced);
    EXPECT_TRUE(store.entries()[7].compareWithoutSNI);
    EXPECT_EQ(store.entries()[8].kind, FavouriteKind::clientAuth);
    EXPECT_EQ(store.entries()[8].path, QStringLiteral("/"));

    // On disk before any change, nothing pending.
    EXPECT_FALSE(store.hasPendingSave());
    auto onDisk = decodeFavourites(readFile(path));
    ASSERT_TRUE(onDisk);
    EXPECT_EQ(namesOf(onDisk.value()), namesOf(store.entries()));
    EXPECT_FALSE(store.hasUnreadableNotice());
}

TEST_F(FavouritesStore, AnEmptyListStaysEmpty)
{
    writeFile(path, "[]");
    Favourites store(path);
    EXPECT_TRUE(store.entries().isEmpty());
    EXPECT_FALSE(store.hasPendingSave());
    EXPECT_EQ(readFile(path), QByteArray("[]"));
}

TEST_F(FavouritesStore, AnUnreadableFileIsMovedAsideBeforeTheFirstSaveAndTheUserIsToldOnce)
{
    const QByteArray unreadable = "[{\"name\": \"Home\", \"port\": 443}]";
    writeFile(path, unreadable);
    Favourites store(path);
    EXPECT_TRUE(store.entries().isEmpty());
    EXPECT_EQ(readFile(path), unreadable) << "untouched until the first change";

    ASSERT_TRUE(store.hasUnreadableNotice());
    const auto notice = store.takeUnreadableNotice();
    ASSERT_TRUE(notice);
    EXPECT_TRUE(notice->contains(QStringLiteral("“favourites.json” could not be read"))) << notice->toStdString();
    EXPECT_FALSE(store.takeUnreadableNotice()) << "told once";

    store.add(serverCheck(QStringLiteral("home.example.test")));
    ASSERT_TRUE(saved(store));
    const QStringList aside = QDir(dir.path()).entryList({ QStringLiteral("favourites unreadable *.json") });
    ASSERT_EQ(aside.size(), 1);
    EXPECT_TRUE(notice->contains(aside.front())) << "the notice names where the file is kept";
    EXPECT_EQ(readFile(dir.filePath(aside.front())), unreadable);
    auto now = decodeFavourites(readFile(path));
    ASSERT_TRUE(now);
    EXPECT_EQ(namesOf(now.value()), QStringList { "home.example.test" });

    // Later saves replace the new file and leave the kept one alone.
    store.add(serverCheck(QStringLiteral("work.example.test")));
    store.saveNow();
    EXPECT_EQ(QDir(dir.path()).entryList({ QStringLiteral("favourites unreadable *.json") }), aside);
    EXPECT_EQ(readFile(dir.filePath(aside.front())), unreadable);
}

TEST_F(FavouritesStore, AddingTheSameCheckRenamesTheStoredOne)
{
    Favourite stored = serverCheck(QStringLiteral("example.test"));
    stored.kind = FavouriteKind::advanced;
    stored.anchorPEM = QStringLiteral("PEM");
    stored.anchorName = QStringLiteral("ca.pem");
    auto store = storeWith({ stored, serverCheck(QStringLiteral("other.test")) });
    QSignalSpy changes(store.get(), &Favourites::entriesChanged);

    Favourite again = stored;
    again.id = QUuid::createUuid();
    again.name = QStringLiteral("Staging");
    again.anchorName = QStringLiteral("staging-ca.pem");
    again.added = stored.added.addDays(1);
    ASSERT_TRUE(store->existing(again));
    EXPECT_EQ(store->existing(again)->id, stored.id);
    store->add(again);
    ASSERT_EQ(store->entries().size(), 2);
    Favourite renamed = stored;
    renamed.name = QStringLiteral("Staging");
    EXPECT_EQ(store->entries().front(), renamed) << "id, date and anchor name stay";
    EXPECT_TRUE(store->hasPendingSave());

    Favourite other = again;
    other.port = QStringLiteral("8443");
    EXPECT_FALSE(store->existing(other));
    store->add(other);
    ASSERT_EQ(store->entries().size(), 3);
    EXPECT_EQ(store->entries().back(), other);
    EXPECT_EQ(changes.size(), 2);
}

TEST_F(FavouritesStore, RenamingKeepsTypedSpacesButNotABlankName)
{
    const Favourite home = serverCheck(QStringLiteral("example.test"));
    auto store = storeWith({ home });
    struct Case
    {
        const char* typed;
        const char* stored;
    };
    const Case cases[] = { { " \t ", "example.test" }, { "", "example.test" }, { "\u00a0\u3000", "example.test" },
        { " Home ", " Home " }, { "\n", "\n" } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        store->saveNow();
        store->rename(home.id, QString::fromUtf8(c.typed));
        EXPECT_EQ(store->entries().front().name, QString::fromUtf8(c.stored));
        EXPECT_TRUE(store->hasPendingSave()) << "saved even when the name stays";
        store->rename(home.id, QStringLiteral("example.test"));
    }
    store->saveNow();
    store->rename(QUuid::createUuid(), QStringLiteral("Nobody"));
    EXPECT_FALSE(store->hasPendingSave());
    EXPECT_EQ(namesOf(store->entries()), QStringList { "example.test" });
}

TEST_F(FavouritesStore, RemovingAndMovingChangeTheOrderAsAListDragDoes)
{
    QList<Favourite> five;
    for (const char* name : { "a", "b", "c", "d", "e" })
        five << serverCheck(QString::fromLatin1(name));
    struct Case
    {
        const char* name;
        QList<int> from;
        int to;
        const char* order;
    };
    const Case cases[] = {
        { "last to the top", { 4 }, 0, "eabcd" },
        { "first to the end", { 0 }, 5, "bcdea" },
        { "first below the next", { 0 }, 2, "bacde" },
        { "onto itself", { 1 }, 1, "abcde" },
        { "just after itself", { 1 }, 2, "abcde" },
        { "two apart to the middle", { 0, 4 }, 2, "baecd" },
        { "unsorted offsets", { 3, 1 }, 0, "bdace" },
        { "out of range ignored", { 7, 2 }, 0, "cabde" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto store = storeWith(five);
        store->move(c.from, c.to);
        EXPECT_EQ(namesOf(store->entries()).join(QString()), QString::fromLatin1(c.order));
        EXPECT_TRUE(store->hasPendingSave());
    }

    auto store = storeWith(five);
    store->remove({ five[1].id, five[3].id, QUuid::createUuid() });
    EXPECT_EQ(namesOf(store->entries()).join(QString()), QStringLiteral("ace"));
    store->saveNow();
    store->remove({ QUuid::createUuid() });
    EXPECT_TRUE(store->hasPendingSave()) << "saved even when nothing matched";
    EXPECT_EQ(store->favourites(FavouriteKind::standard).size(), 3);
    EXPECT_TRUE(store->favourites(FavouriteKind::dnsZone).isEmpty());
}

TEST_F(FavouritesStore, RestoringAddsBackOnlyTheMissingSamples)
{
    Favourites store(path);
    EXPECT_EQ(store.restoreSamples(), 0);
    EXPECT_FALSE(store.hasPendingSave());

    const Favourite second = store.entries()[1];
    const Favourite eighth = store.entries()[7];
    store.add(serverCheck(QStringLiteral("mine.example.test")));
    store.remove({ second.id, eighth.id });
    store.saveNow();
    EXPECT_EQ(store.restoreSamples(), 2);
    EXPECT_TRUE(store.hasPendingSave());
    ASSERT_EQ(store.entries().size(), 10);
    EXPECT_EQ(store.entries()[8], second) << "appended in sample order with their id and date";
    EXPECT_EQ(store.entries()[9], eighth);
}

TEST_F(FavouritesStore, ImportAddsNewChecksWithNewIdsAndRefusesBadFiles)
{
    const Favourite stored = serverCheck(QStringLiteral("stored.example.test"));
    auto store = storeWith({ stored });
    Favourite renamedCopy = stored;
    renamedCopy.name = QStringLiteral("Stored under another name");
    const Favourite fresh = serverCheck(QStringLiteral("fresh.example.test"), QStringLiteral("Fresh"));
    const QByteArray file = encodeFavourites({ renamedCopy, fresh });

    auto added = store->importData(file);
    ASSERT_TRUE(added);
    EXPECT_EQ(added.value(), 1);
    ASSERT_EQ(store->entries().size(), 2);
    const Favourite imported = store->entries().back();
    EXPECT_NE(imported.id, fresh.id);
    EXPECT_EQ(imported.name, fresh.name);
    EXPECT_EQ(imported.added, fresh.added);
    EXPECT_TRUE(store->hasPendingSave());

    store->saveNow();
    auto again = store->importData(file);
    ASSERT_TRUE(again);
    EXPECT_EQ(again.value(), 0);
    EXPECT_FALSE(store->hasPendingSave());

    // The same new check twice in one file comes in twice.
    const Favourite twice = serverCheck(QStringLiteral("twice.example.test"));
    auto doubled = store->importData(encodeFavourites({ twice, twice }));
    ASSERT_TRUE(doubled);
    EXPECT_EQ(doubled.value(), 2);

    const QList<Favourite> before = store->entries();
    store->saveNow();
    Favourite controlled = serverCheck(QStringLiteral("evil.example.test\r\nX-Injected: 1"));
    for (const QByteArray& bad : { QByteArray("not json"), QByteArray("{}"), encodeFavourites({ controlled }) }) {
        auto refused = store->importData(bad);
        ASSERT_FALSE(refused);
        EXPECT_FALSE(refused.error().isEmpty());
    }
    EXPECT_EQ(store->entries(), before);
    EXPECT_FALSE(store->hasPendingSave());
}

TEST_F(FavouritesStore, ABurstOfChangesIsWrittenOnceAfterTheLast)
{
    writeFile(path, "[]");
    Favourites store(path);
    QSignalSpy saves(&store, &Favourites::saveFinished);
    store.add(serverCheck(QStringLiteral("one.test")));
    store.add(serverCheck(QStringLiteral("two.test")));
    store.rename(store.entries().front().id, QStringLiteral("One"));
    EXPECT_TRUE(store.hasPendingSave());
    EXPECT_EQ(readFile(path), QByteArray("[]")) << "nothing written yet";
    ASSERT_TRUE(saved(store));
    EXPECT_EQ(saves.size(), 1);
    EXPECT_EQ(saves.front().front().toBool(), true);
    auto written = decodeFavourites(readFile(path));
    ASSERT_TRUE(written);
    EXPECT_EQ(written.value(), store.entries());
    EXPECT_EQ(store.exportData(), readFile(path));
}

TEST_F(FavouritesStore, APendingSaveIsWrittenWhenTheStoreGoes)
{
    writeFile(path, "[]");
    {
        Favourites store(path);
        store.add(serverCheck(QStringLiteral("late.example.test")));
        ASSERT_TRUE(store.hasPendingSave());
    }
    auto written = decodeFavourites(readFile(path));
    ASSERT_TRUE(written);
    EXPECT_EQ(namesOf(written.value()), QStringList { "late.example.test" });

    Favourites store(path);
    store.remove({ written.value().front().id });
    store.flush();
    EXPECT_FALSE(store.hasPendingSave());
    EXPECT_EQ(readFile(path).trimmed(), QByteArray("[]"));
}

TEST_F(FavouritesStore, AFailedSaveIsReportedAndTheListStays)
{
    // The folder is a plain file: nothing can be written under it.
    const QString folder = dir.filePath(QStringLiteral("data"));
    writeFile(folder, "not a folder");
    const QString blocked = folder + QStringLiteral("/favourites.json");
    Favourites store(blocked);
    EXPECT_EQ(store.entries(), Favourites::samples()) << "the samples stay in memory";
    ASSERT_TRUE(store.saveProblem());
    EXPECT_TRUE(store.saveProblem()->contains(blocked)) << store.saveProblem()->toStdString();

    QSignalSpy problems(&store, &Favourites::saveProblemChanged);
    store.add(serverCheck(QStringLiteral("kept.example.test")));
    store.saveNow();
    EXPECT_EQ(store.entries().size(), 10);
    EXPECT_TRUE(store.saveProblem());
    EXPECT_EQ(problems.size(), 0) << "the same problem again";

    ASSERT_TRUE(QFile::remove(folder));
    ASSERT_TRUE(QDir().mkpath(folder));
    store.saveNow();
    EXPECT_FALSE(store.saveProblem());
    EXPECT_EQ(problems.size(), 1);
    auto written = decodeFavourites(readFile(blocked));
    ASSERT_TRUE(written);
    EXPECT_EQ(written.value().size(), 10);
}

TEST_F(FavouritesStore, AWriterKilledMidSaveLeavesTheOldOrTheNewFile)
{
    // Two lists large enough that a save takes a while; the child saves them in turn until killed.
    QList<Favourite> first;
    QList<Favourite> second;
    for (int i = 0; i < 4000; ++i) {
        first << serverCheck(QStringLiteral("first-%1.example.test").arg(i));
        second << serverCheck(QStringLiteral("second-%1.example.test").arg(i));
    }
    writeFile(path, encodeFavourites(first));
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        Favourites store(path);
        for (int round = 0;; ++round) {
            store.setEntries(round % 2 ? first : second);
            const char tick = 'x';
            if (::write(ready[1], &tick, 1) != 1)
                ::_exit(1);
            store.saveNow();
        }
    }
    ::close(ready[1]);
    // Kill it as its fourth save begins (and whatever happens here, kill it).
    int ticks = 0;
    while (ticks < 4) {
        char tick = 0;
        const ssize_t got = ::read(ready[0], &tick, 1);
        if (got == 1)
            ++ticks;
        else if (!(got < 0 && errno == EINTR))
            break;
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(ready[0]);
    ASSERT_EQ(ticks, 4) << "the writer ended early";
    EXPECT_TRUE(WIFSIGNALED(status));

    auto left = decodeFavourites(readFile(path));
    ASSERT_TRUE(left) << "a torn file: " << left.error().toStdString();
    EXPECT_TRUE(left.value() == first || left.value() == second);
}

} // namespace
} // namespace vantrel::app
