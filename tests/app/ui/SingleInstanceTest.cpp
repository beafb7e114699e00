#include "start/SingleInstance.h"

#include "UiEnvironment.h"
#include "core/LineListener.h"
#include "core/SessionManager.h"

#include <QAbstractEventDispatcher>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>
#include <algorithm>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <vector>
#include <gtest/gtest.h>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vantrel::app {
namespace {

using Role = SingleInstance::Role;
using HandOver = SingleInstance::HandOver;

QString uniqueName()
{
    return QStringLiteral("vantrel-test-") + QUuid::createUuid().toString(QUuid::Id128).left(12);
}

// A local socket address; a path too long for it is cut.
sockaddr_un addressOf(const QByteArray& path)
{
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), std::min(std::size_t(path.size()), sizeof address.sun_path - 1));
    return address;
}

// A later launch asks from its own thread while the running one answers on this one.
std::future<Role> launchElsewhere(const QString& name)
{
    return std::async(std::launch::async, [name] {
        SingleInstance later(name);
        return later.start(5000);
    });
}

TEST(SingleInstance, ALaterLaunchHandsOverAndTheFirstOpensAWindow)
{
    const QString name = uniqueName();
    SingleInstance first(name);
    ASSERT_EQ(first.start(), Role::primary);
    int requests = 0;
    QObject::connect(&first, &SingleInstance::newWindowRequested, [&] { ++requests; });

    for (int launch = 1; launch <= 2; ++launch) {
        SCOPED_TRACE(launch);
        auto later = launchElsewhere(name);
        ASSERT_TRUE(testing::processEventsUntil(
            [&] { return later.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 10000));
        EXPECT_EQ(later.get(), Role::handedOver);
        EXPECT_EQ(requests, launch);
    }
}

TEST(SingleInstance, NamesDifferByDataFolderAndStayShort)
{
    const QString runtime = QStringLiteral("/run/user/%1").arg(::getuid());
    const QString a = SingleInstance::serverNameFor("/home/a/.local/share/Vantrel", runtime);
    EXPECT_EQ(a, SingleInstance::serverNameFor("/home/a/.local/share/Vantrel/", runtime));
    EXPECT_NE(a, SingleInstance::serverNameFor("/tmp/other/Vantrel", runtime));
    EXPECT_TRUE(a.startsWith(runtime + "/vantrel-")) << a.toStdString();
    // A socket path has room for about a hundred bytes.
    EXPECT_LT(a.size(), 100);

    // Without a runtime folder, the temporary folder with the user id in the name.
    const QString b = SingleInstance::serverNameFor("/home/a/.local/share/Vantrel", QString());
    EXPECT_TRUE(b.startsWith(QStringLiteral("vantrel-%1-").arg(::getuid())));
    EXPECT_LT(QDir::temp().filePath(b).size(), 100);
}

TEST(SingleInstance, TheRuntimeFolderIsUsedOnlyWhenItIsOursAndClosed)
{
    const QString folder = SingleInstance::defaultRuntimeFolder();
    if (folder.isEmpty())
        GTEST_SKIP() << "no private runtime folder here";
    struct stat info = {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &info), 0);
    EXPECT_EQ(info.st_uid, ::getuid());
    EXPECT_EQ(info.st_mode & 0077, 0u);
}

// A socket under our name made by another user, which answers as an instance would, gets no
// request: the launch takes the name over instead of ending.
TEST(SingleInstance, ASocketOfAnotherUserIsNotHandedTheLaunch)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    const QString name = uniqueName();
    const QByteArray path = QFile::encodeName(QDir::temp().filePath(name));
    const sockaddr_un address = addressOf(path);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only async-signal-safe calls from here on.
        ::close(ready[0]);
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fd, 4) != 0)
            ::_exit(3);
        ::fchmod(fd, 0777);
        ::chmod(path.constData(), 0777);
        (void)!::write(ready[1], "r", 1);
        for (int i = 0; i < 4; ++i) {
            const int peer = ::accept(fd, nullptr, nullptr);
            if (peer < 0)
                break;
            char line[64];
            (void)!::read(peer, line, sizeof line);
            (void)!::write(peer, "ok\n", 3);
            ::close(peer);
        }
        ::_exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the other user's listener did not start";
    ::close(ready[0]);

    SingleInstance launch(name);
    EXPECT_EQ(launch.start(2000), Role::primary);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

TEST(SingleInstance, ASocketLeftByACrashedInstanceIsTakenOver)
{
    const QString name = uniqueName();
    const QString path = QDir::temp().filePath(name);
    // A bound socket that nobody listens on, as a killed instance leaves behind.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    const sockaddr_un address = addressOf(QFile::encodeName(path));
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);
    ASSERT_TRUE(QFile::exists(path));

    SingleInstance instance(name);
    EXPECT_EQ(instance.start(1000), Role::primary);
    auto later = launchElsewhere(name);
    ASSERT_TRUE(testing::processEventsUntil(
        [&] { return later.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 10000));
    EXPECT_EQ(later.get(), Role::handedOver);
}

// The listening socket is closed to other users and goes with the instance, so the next launch
// finds no leftover to clear.
TEST(SingleInstance, TheSocketIsOnlyThisUsersAndGoesWithTheInstance)
{
    const QString name = uniqueName();
    const QByteArray path = QFile::encodeName(QDir::temp().filePath(name));
    {
        SingleInstance instance(name);
        ASSERT_EQ(instance.start(), Role::primary);
        struct stat info = {};
        ASSERT_EQ(::stat(path.constData(), &info), 0);
        EXPECT_TRUE(S_ISSOCK(info.st_mode));
        EXPECT_EQ(info.st_uid, ::getuid());
        EXPECT_EQ(info.st_mode & 0077, 0u);
    }
    EXPECT_FALSE(QFile::exists(QFile::decodeName(path)));
}

// The hand-over a later launch makes before its widget application exists: plain sockets, a name
// in the temporary folder or a full path, and a plain "no" where nobody listens.
TEST(SingleInstance, HandOverReachesTheListenerByEitherKindOfName)
{
    const QString inTemp = uniqueName();
    const QString fullPath = QDir::temp().filePath(uniqueName());
    for (const QString& name : { inTemp, fullPath }) {
        SCOPED_TRACE(name.toStdString());
        SingleInstance first(name);
        ASSERT_EQ(first.start(), Role::primary);
        int requests = 0;
        QObject::connect(&first, &SingleInstance::newWindowRequested, [&] { ++requests; });
        auto later = std::async(std::launch::async, [name] { return SingleInstance::handOver(name, 5000); });
        ASSERT_TRUE(testing::processEventsUntil(
            [&] { return later.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 10000));
        EXPECT_EQ(later.get(), HandOver::accepted);
        EXPECT_EQ(requests, 1);
    }
    EXPECT_EQ(SingleInstance::handOver(uniqueName(), 2000), HandOver::nobody);
    EXPECT_EQ(SingleInstance::handOver(QDir::temp().filePath(QString(200, QLatin1Char('x'))), 2000), HandOver::failed);
}

TEST(SingleInstance, OnlyTheNewWindowRequestOpensAWindow)
{
    const QString name = uniqueName();
    SingleInstance first(name);
    ASSERT_EQ(first.start(), Role::primary);
    int requests = 0;
    QObject::connect(&first, &SingleInstance::newWindowRequested, [&] { ++requests; });

    struct Case
    {
        const char* name;
        QByteArray sent;
    };
    const Case cases[] = {
        { "another word", "quit\n" },
        { "no line end, then gone", "new-window" },
        { "a long line", QByteArray(4096, 'x') + "\n" },
        { "two requests in one line", "new-window new-window\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QLocalSocket peer;
        peer.connectToServer(name);
        ASSERT_TRUE(peer.waitForConnected(2000));
        peer.write(c.sent);
        peer.flush();
        testing::processEventsUntil([] { return false; }, 200);
        peer.disconnectFromServer();
        testing::processEventsUntil([] { return false; }, 100);
        EXPECT_EQ(requests, 0);
    }
}

// A bound socket at the path of a name, listening with the given queue or not at all.
int boundSocket(const QString& name, std::optional<int> queue)
{
    const QByteArray path = QFile::encodeName(QDir::temp().filePath(name));
    const sockaddr_un address = addressOf(path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
        || (queue && ::listen(fd, *queue) != 0))
        ADD_FAILURE() << "cannot make the socket " << path.constData();
    return fd;
}

int connectedTo(const QString& name)
{
    const sockaddr_un address = addressOf(QFile::encodeName(QDir::temp().filePath(name)));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Only a socket nobody listens on is taken over. One that is listened on but not answered (as by
// a stopped or busy instance, or one whose queue is full) stays, and the launch ends unanswered;
// a file that is no socket stays too.
TEST(SingleInstance, OnlyASocketNobodyListensOnIsTakenOver)
{
    struct Case
    {
        const char* name;
        // Puts something at the path of the name; gives the descriptors to close afterwards.
        std::function<std::vector<int>(const QString& name)> occupy;
        HandOver handOver;
        Role role;
    };
    const Case cases[] = {
        { "a listener that takes no connection", [](const QString& name) { return std::vector { boundSocket(name, 16) }; },
            HandOver::notAnswering, Role::unreachable },
        { "a listener whose queue is full",
            [](const QString& name) {
                std::vector fds { boundSocket(name, 0) };
                for (int fd = connectedTo(name); fd >= 0 && fds.size() < 64; fd = connectedTo(name))
                    fds.push_back(fd);
                return fds;
            },
            HandOver::notAnswering, Role::unreachable },
        { "a socket nobody listens on", [](const QString& name) { return std::vector { boundSocket(name, std::nullopt) }; },
            HandOver::nobody, Role::primary },
        { "a file that is no socket",
            [](const QString& name) {
                QFile file(QDir::temp().filePath(name));
                EXPECT_TRUE(file.open(QIODevice::WriteOnly));
                file.write("kept");
                return std::vector<int> {};
            },
            HandOver::nobody, Role::alone },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = uniqueName();
        const QByteArray path = QFile::encodeName(QDir::temp().filePath(name));
        const std::vector<int> held = c.occupy(name);
        struct stat before = {};
        ASSERT_EQ(::lstat(path.constData(), &before), 0);

        EXPECT_EQ(SingleInstance::handOver(name, 300), c.handOver);
        {
            SingleInstance launch(name);
            EXPECT_EQ(launch.start(300), c.role);
            struct stat after = {};
            if (c.role == Role::primary) {
                ASSERT_EQ(::lstat(path.constData(), &after), 0);
                EXPECT_NE(after.st_ino, before.st_ino) << "the left-over socket was replaced";
            } else {
                ASSERT_EQ(::lstat(path.constData(), &after), 0) << "what was there is gone";
                EXPECT_EQ(after.st_ino, before.st_ino);
            }
        }
        for (const int fd : held)
            ::close(fd);
        ::unlink(path.constData());
    }
}

// Holds every descriptor this process may still open, and gives them back when it goes.
class NoFreeDescriptor
{
public:
    NoFreeDescriptor()
    {
        ::getrlimit(RLIMIT_NOFILE, &m_limit);
        int highest = 0;
        for (const QString& entry : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System))
            highest = std::max(highest, entry.toInt());
        rlimit low = m_limit;
        low.rlim_cur = std::min<rlim_t>(m_limit.rlim_cur, rlim_t(highest) + 64);
        ::setrlimit(RLIMIT_NOFILE, &low);
        for (int fd = ::dup(0); fd >= 0; fd = ::dup(0))
            m_held.push_back(fd);
    }
    ~NoFreeDescriptor()
    {
        for (const int fd : m_held)
            ::close(fd);
        ::setrlimit(RLIMIT_NOFILE, &m_limit);
    }

private:
    rlimit m_limit = {};
    std::vector<int> m_held;
};

// An instance that has no descriptor left to accept a launch with does not try again and again:
// the event loop goes quiet. Once a descriptor is free it answers the launch that waited.
TEST(SingleInstance, WithoutAFreeDescriptorTheInstanceRestsThenAnswers)
{
    const QString name = uniqueName();
    SingleInstance first(name);
    ASSERT_EQ(first.start(), Role::primary);
    // The launch asks before the instance looks at its socket.
    const int launch = connectedTo(name);
    ASSERT_GE(launch, 0);
    const auto closeLaunch = qScopeGuard([launch] { ::close(launch); });
    ASSERT_EQ(::send(launch, "new-window\n", 11, MSG_NOSIGNAL), 11);
    const auto answered = [launch] {
        pollfd answer = { launch, POLLIN, 0 };
        return ::poll(&answer, 1, 0) == 1;
    };
    {
        const NoFreeDescriptor full;
        int wakeUps = 0;
        const auto counting = QObject::connect(QAbstractEventDispatcher::instance(),
            &QAbstractEventDispatcher::awake, [&] { ++wakeUps; });
        // Runs until nothing is left to do; a listener that tries again at once never lets it end.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1000);
        QObject::disconnect(counting);
        EXPECT_LT(wakeUps, 20) << "the event loop went round and round";
        EXPECT_FALSE(answered());
    }
    ASSERT_TRUE(testing::processEventsUntil(answered, 10000));
    char reply[8] = {};
    EXPECT_EQ(::recv(launch, reply, sizeof reply, 0), 3);
    EXPECT_STREQ(reply, "ok\n");
}

// The application itself, twice, over its own data folder.
class TwoLaunches : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(homes.isValid());
        const QProcessEnvironment env = testing::applicationEnvironment(homes.path());
        for (QProcess* p : { &first, &second }) {
            p->setProgram(QStringLiteral(VANTREL_BIN_DIR "/vantrel"));
            p->setProcessEnvironment(env);
            p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        }
    }
    void TearDown() override
    {
        for (QProcess* p : { &first, &second }) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
    }

    QString sessionFile() const { return homes.filePath("data/Vantrel/session.json"); }
    QString serverName() const { return SingleInstance::serverNameFor(homes.filePath("data/Vantrel")); }
    QByteArray socketFile() const
    {
        const QString name = serverName();
        return QFile::encodeName(QDir::isAbsolutePath(name) ? name : QDir::temp().filePath(name));
    }

    // The windows the session file lists, once the first has quit (SIGTERM quits like the Quit
    // command); -1 when it cannot be read.
    int windowsAfterQuitting()
    {
        first.terminate();
        if (!first.waitForFinished(30000))
            return -1;
        QFile file(sessionFile());
        if (!file.open(QIODevice::ReadOnly))
            return -1;
        const auto windows = decodeSession(file.readAll().toStdString());
        return windows.ok() ? int(windows->size()) : -1;
    }

    // Every file under the homes, with its bytes.
    std::map<QString, QByteArray> filesUnderHomes() const
    {
        std::map<QString, QByteArray> files;
        QDirIterator it(homes.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            files[file.fileName()] = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
        }
        return files;
    }

    // Starts the first and waits until it listens, which it does once it is ready.
    bool startFirst()
    {
        first.start();
        if (!first.waitForStarted(5000))
            return false;
        const QString name = SingleInstance::serverNameFor(homes.filePath("data/Vantrel"));
        testing::processEventsUntil(
            [&] {
                QLocalSocket probe;
                probe.connectToServer(name);
                const bool up = probe.waitForConnected(100);
                probe.abort();
                return up || first.state() == QProcess::NotRunning;
            },
            15000);
        return first.state() == QProcess::Running;
    }

    // The shared libraries a running program has mapped.
    static QStringList mappedLibraries(qint64 pid)
    {
        QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
        QStringList out;
        if (!maps.open(QIODevice::ReadOnly))
            return out;
        for (const QByteArray& line : maps.readAll().split('\n')) {
            const int slash = line.indexOf('/');
            const QString path = slash < 0 ? QString() : QString::fromUtf8(line.mid(slash));
            if (path.contains(QStringLiteral(".so")) && !out.contains(path))
                out << path;
        }
        return out;
    }

    QTemporaryDir homes;
    QProcess first;
    QProcess second;
};

TEST_F(TwoLaunches, TheSecondLaunchOpensAWindowInTheFirstAndEnds)
{
    if (!QFile::exists(first.program()))
        GTEST_SKIP() << "the application is not built";
    ASSERT_TRUE(startFirst());

    second.start();
    ASSERT_TRUE(second.waitForFinished(15000)) << "the second launch kept running on its own";
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running);

    // SIGTERM quits like the Quit command: the file lists both windows of the first instance.
    first.terminate();
    ASSERT_TRUE(first.waitForFinished(10000));
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);
    QFile file(sessionFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const auto windows = decodeSession(file.readAll().toStdString());
    ASSERT_TRUE(windows.ok());
    EXPECT_EQ(windows->size(), 2u);
}

// A running instance that does not answer (stopped here, as a busy one would be) keeps its socket:
// a later launch waits for it, says that it could not reach it and ends without touching a file.
// The request that launch gave up on opens no window once the instance runs again.
TEST_F(TwoLaunches, ALaunchThatGetsNoAnswerLeavesTheRunningInstanceAlone)
{
    if (!QFile::exists(first.program()))
        GTEST_SKIP() << "the application is not built";
    ASSERT_TRUE(startFirst());
    struct stat before = {};
    ASSERT_EQ(::lstat(socketFile().constData(), &before), 0);

    ASSERT_EQ(::kill(pid_t(first.processId()), SIGSTOP), 0);
    siginfo_t stopped = {};
    ASSERT_EQ(::waitid(P_PID, id_t(first.processId()), &stopped, WSTOPPED | WNOWAIT), 0);
    // Stopped, the first writes nothing more.
    const auto files = filesUnderHomes();
    second.setProcessChannelMode(QProcess::SeparateChannels);
    second.start();
    // (A stopped first ends with the test all the same: SIGKILL.)
    ASSERT_TRUE(second.waitForFinished(60000)) << "the second launch kept running on its own";
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 1);
    // What it says (Qt may warn before it).
    const QStringList said = QString::fromUtf8(second.readAllStandardError()).split(u'\n').filter(QRegularExpression("^vantrel: "));
    EXPECT_EQ(said,
        QStringList { "vantrel: Could not reach the running application: it did not answer in time (it may be "
                      "busy or stopped). No new window was opened; try again once it responds." });
    struct stat after = {};
    ASSERT_EQ(::lstat(socketFile().constData(), &after), 0) << "the running instance's socket was removed";
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(filesUnderHomes(), files);

    // Running again, the first still listens on its socket: one more launch reaches it.
    ASSERT_EQ(::kill(pid_t(first.processId()), SIGCONT), 0);
    EXPECT_EQ(SingleInstance::handOver(serverName(), 30000), HandOver::accepted);
    // Its first window and the last launch's; none for the launch that gave up.
    EXPECT_EQ(windowsAfterQuitting(), 2);
}

// 1,500 connections that send nothing, against an instance at the usual limit of 1,024 open
// files: it keeps only a few of them open at a time, and a launch behind them opens exactly one
// window.
TEST_F(TwoLaunches, AFloodOfSilentConnectionsLeavesRoomForALaunch)
{
    if (!QFile::exists(first.program()))
        GTEST_SKIP() << "the application is not built";
    constexpr int flood = 1500;
    // This process holds the flood's ends.
    rlimit own = {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &own), 0);
    if (own.rlim_max != RLIM_INFINITY && own.rlim_max < rlim_t(flood) + 256)
        GTEST_SKIP() << "this process may not open enough files";
    rlimit raised = own;
    raised.rlim_cur = std::max<rlim_t>(own.rlim_cur, rlim_t(flood) + 256);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &raised), 0);
    const auto restore = qScopeGuard([&] { ::setrlimit(RLIMIT_NOFILE, &own); });
    first.setChildProcessModifier([] {
        rlimit usual = {};
        ::getrlimit(RLIMIT_NOFILE, &usual);
        usual.rlim_cur = 1024;
        ::setrlimit(RLIMIT_NOFILE, &usual);
    });
    ASSERT_TRUE(startFirst());
    const auto descriptors = [pid = first.processId()] {
        return QDir(QStringLiteral("/proc/%1/fd").arg(pid)).entryList(QDir::Files | QDir::System).size();
    };

    const sockaddr_un address = addressOf(socketFile());
    std::vector<int> silent;
    const auto closeSilent = qScopeGuard([&] {
        for (const int fd : silent)
            ::close(fd);
    });
    for (int i = 0; i < flood; ++i) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0) << "connection " << i;
        silent.push_back(fd);
        // A full queue makes the connection wait until the instance takes one.
        const timeval patience = { 30, 0 };
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
        ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << "connection " << i;
    }

    second.start();
    ASSERT_TRUE(second.waitForFinished(60000)) << "the second launch kept running on its own";
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    // By the time the launch behind the flood was answered, every silent connection had been taken;
    // the instance keeps a few of them open beside the few dozen descriptors of its own.
    EXPECT_LT(descriptors(), qsizetype(LineListener::mostPeersWaiting) + 160);
    EXPECT_EQ(windowsAfterQuitting(), 2);
}

// OpenSSL is loaded when a check first needs it and the SVG renderer when a symbol is first shown
// at a size not drawn at build time, not to show the window.
TEST_F(TwoLaunches, TheWindowComesUpWithoutOpenSSLOrTheSVGRenderer)
{
    if (!QFile::exists(first.program()))
        GTEST_SKIP() << "the application is not built";
    ASSERT_TRUE(startFirst());
    // A second launch makes the first open another window and answer; by then both are up.
    second.start();
    ASSERT_TRUE(second.waitForFinished(15000));
    const QStringList libraries = mappedLibraries(first.processId());
    const std::string all = libraries.join(' ').toStdString();
    EXPECT_EQ(libraries.filter(QStringLiteral("libQt6Widgets")).size(), 1) << all;
    EXPECT_TRUE(libraries.filter(QStringLiteral("libcrypto")).isEmpty()) << all;
    EXPECT_TRUE(libraries.filter(QStringLiteral("libssl")).isEmpty()) << all;
    EXPECT_TRUE(libraries.filter(QStringLiteral("libQt6Svg")).isEmpty()) << all;
}

} // namespace
} // namespace vantrel::app
