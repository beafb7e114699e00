// Every writer of the application on a disk that is really full: a small tmpfs, filled up, in a
// user and mount namespace of the test's own (unshare), where this test program runs the case again.
#include "core/AppSettings.h"
#include "core/Favourites.h"
#include "core/FileWriting.h"
#include "core/SessionManager.h"

#include "AppEnvironment.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <optional>

namespace vantrel::app {
namespace {

constexpr const char* insideVariable = "VANTREL_TEST_FULL_DISK";

// Runs in the namespace, over the full disk at `disk` (folders config, data and files made before
// it was filled).
void writeEverythingTo(const QString& disk)
{
    const QString full = QStringLiteral("The disk is full");

    // The settings store, as its alert tells it.
    const AppSettings settings(disk + QStringLiteral("/config/settings.ini"));
    std::optional<QString> settingsReason;
    settings.setWriteFailureHandler([&](const QString&, const QString& why) { settingsReason = why; });
    settings.setValue(AppSettings::defaultPortKey, 8443);
    EXPECT_EQ(settingsReason, full);

    // The session file.
    SessionManager sessions(disk + QStringLiteral("/data"));
    std::optional<QString> sessionReason;
    QObject::connect(&sessions, &SessionManager::cannotWrite,
        [&](const QString&, const QString& why) { sessionReason = why; });
    sessions.setProvider(QUuid::createUuid(), [] {
        WindowState state;
        state.serverHost = "example.com";
        return state;
    });
    EXPECT_FALSE(sessions.saveNow());
    EXPECT_EQ(sessionReason, full);

    // The favourites, whose first use writes the samples.
    const Favourites favourites(disk + QStringLiteral("/data/favourites.json"));
    ASSERT_TRUE(favourites.saveProblem());
    EXPECT_TRUE(favourites.saveProblem()->endsWith(QStringLiteral(": ") + full)) << favourites.saveProblem()->toStdString();

    // Saved files: over a name, and into a name reserved for a key (which goes again).
    EXPECT_EQ(writeAtomically(disk + QStringLiteral("/files/report.txt"), QByteArray(8192, 'r'), false), full);
    const Reservation place = reserveNewFile(disk + QStringLiteral("/files"), QStringLiteral("key.pem"), true);
    ASSERT_TRUE(place.error.isEmpty()) << place.error.toStdString();
    EXPECT_EQ(writeAtomically(place.path, QByteArray(8192, 'k'), true, true), full);
    EXPECT_FALSE(QFileInfo::exists(place.path));
}

TEST(FullDisk, EveryWriterSaysTheDiskIsFull)
{
    if (const QByteArray disk = qgetenv(insideVariable); !disk.isEmpty())
        return writeEverythingTo(QString::fromLocal8Bit(disk));

    QProcess probe;
    probe.start(QStringLiteral("unshare"), { QStringLiteral("-rm"), QStringLiteral("true") });
    if (!probe.waitForFinished(30000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        GTEST_SKIP() << "no user and mount namespaces here";

    QTemporaryDir mountPoint;
    ASSERT_TRUE(mountPoint.isValid());
    // The filler stops where the disk is full.
    const QString script = QStringLiteral(
        "set -e\n"
        "mount -t tmpfs -o size=64k vantrel-full \"$1\"\n"
        "mkdir \"$1/config\" \"$1/data\" \"$1/files\"\n"
        "head -c 1048576 /dev/zero > \"$1/filler\" 2>/dev/null || true\n"
        "exec env %1=\"$1\" \"$2\" --gtest_filter=FullDisk.EveryWriterSaysTheDiskIsFull\n")
                               .arg(QLatin1String(insideVariable));
    QProcess inside;
    inside.setProcessChannelMode(QProcess::MergedChannels);
    inside.start(QStringLiteral("unshare"),
        { QStringLiteral("-rm"), QStringLiteral("sh"), QStringLiteral("-c"), script, QStringLiteral("sh"),
            mountPoint.path(), QCoreApplication::applicationFilePath() });
    ASSERT_TRUE(inside.waitForFinished(120000));
    const std::string output = inside.readAll().toStdString();
    EXPECT_EQ(inside.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(inside.exitCode(), 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
}

} // namespace
} // namespace vantrel::app
