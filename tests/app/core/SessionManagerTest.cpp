/*
 * Exercises the saving and restoring of open windows, from the JSON text up to the timing of the
 * writes. Providers, one per window, are asked for their state when a save is made; the states are
 * encoded into one session file, and restoring decodes that file and opens a window for each
 * entry. Decoding is strict, so one bad entry discards the whole list. Tests of delayed saves turn
 * the event loop by hand and count the saved signals. Fixture tests work in a temporary folder of
 * their own, and most use the server host as a mark of which state reached the file.
 */
#include "core/SessionManager.h"

#include "AppEnvironment.h"
#include "support/Files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

namespace vantrel::app {
namespace {

// One window with the required keys and none of the optional ones. The helpers below edit this
// text, so it must end with the closing brace and hold each replaced piece exactly as written
// there.
const char* const minimalWindow =
    R"({"frame":[[10,20],[1040,700]],"tool":"dnsZone","sidebarVisible":true,"showRaw":false,)"
    R"("serverHost":"example.org","serverPort":"443","serverName":""})";

// Takes off the closing brace, adds the extra members and closes the object again. Passing a key
// that is already present, as the row with "tool" does, puts a second one behind the first.
std::string windowWith(const std::string& extra)
{
    std::string text = minimalWindow;
    text.pop_back();
    return text + "," + extra + "}";
}

// The minimal window with one piece of its text replaced.
std::string replaced(const std::string& from, const std::string& to)
{
    std::string text = minimalWindow;
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    // Replaces the first match only. If the text was not found, replace() throws
    // std::out_of_range, but the expectation above has by then printed what was missing.
    return text.replace(at, from.size(), to);
}

// Goes through the parser instead of cutting text, so no stray comma is left behind. The keys may
// come out in another order, which does not matter for decoding by name.
std::string windowWithout(const std::string& key)
{
    auto json = coding::Json::parse(minimalWindow);
    json.erase(key);
    return json.dump();
}

TEST(SessionFile, StrictDecoding)
{
    // Holds the three keys a lookup cannot do without. The dns text uses it for both kinds of
    // lookup and leaves out the zone, which is optional.
    const std::string lookup = R"({"name":"example.org","type":"A","resolver":"system"})";
    const std::string dns = R"({"lookup":)" + lookup + R"(,"advanced":)" + lookup
        + R"(,"propagation":{"name":"n","type":"MX","expected":""}})";
    struct Case
    {
        const char* name;
        std::string text;
        std::size_t windows; // 0: rejected or empty
    };
    // Unknown keys are ignored, but an unknown value under a known key rejects the file. Null
    // counts as absent, which is fine for an optional key and fatal for a required one. A fault in
    // the second window also costs the first: that row expects 0, not 1.
    const Case cases[] = {
        {"empty list", "[]", 0},
        {"nothing at all", "", 0},
        {"one window", "[" + std::string(minimalWindow) + "]", 1},
        {"second window lacks showRaw", "[" + std::string(minimalWindow) + "," + windowWithout("showRaw") + "]", 0},
        {"tool that is no identifier", "[" + windowWith(R"("tool":"zone")") + "]", 0},
        {"port written as a number", "[" + replaced(R"("serverPort":"443")", R"("serverPort":443)") + "]", 0},
        {"unknown keys are ignored", "[" + windowWith(R"("future":{"a":1})") + "]", 1},
        {"optional key null is absent", "[" + windowWith(R"("starttls":null,"dns":null)") + "]", 1},
        {"required key null", "[" + replaced(R"("serverHost":"example.org")", R"("serverHost":null)") + "]", 0},
        {"sidebar switch as text", "[" + replaced(R"("sidebarVisible":true)", R"("sidebarVisible":"true")") + "]", 0},
        {"starttls that is no protocol", "[" + windowWith(R"("starttls":"smtps")") + "]", 0},
        {"starttls protocol", "[" + windowWith(R"("starttls":"sieve")") + "]", 1},
        {"frame of the wrong shape", R"([{"frame":[[0,0,0],[1,1]],"tool":"server","sidebarVisible":true,)"
                                     R"("showRaw":false,"serverHost":"","serverPort":"","serverName":""}])",
         0},
        {"dns without zone", "[" + windowWith(R"("dns":)" + dns) + "]", 1},
        {"dns lacking propagation", "[" + windowWith(R"("dns":{"lookup":)" + lookup + R"(,"advanced":)" + lookup + "}")
                                        + "]",
         0},
        {"advanced lacking compareWithoutSNI",
         "[" + windowWith(R"("advanced":{"host":"h","port":"1","serverName":"","connectAddress":""})") + "]", 0},
        {"not a list", minimalWindow, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto decoded = decodeSession(c.text);
        // A rejected text and an empty list both count as 0, so this table does not tell them
        // apart.
        EXPECT_EQ(decoded.ok() ? decoded->size() : 0u, c.windows) << c.text;
    }
}

TEST(SessionFile, RoundTripKeepsEveryField)
{
    WindowState state;
    // Written as two pairs, origin and size. The fraction and the negative coordinate must
    // survive, as for a window that reaches beyond the edge of the screen.
    state.frame = {12.5, -40, 1100, 760};
    state.tool = ToolKind::dnsLookupAdvanced;
    state.sidebarVisible = false;
    state.showRaw = true;
    state.serverHost = "mail.example.org";
    state.serverPort = "25";
    state.serverName = "mx.example.org";
    state.starttls = protocol::STARTTLSProtocol::smtp;
    state.serverCheckRevocation = true;
    // This and the next state share a type but differ in which optional parts are set, so that
    // mixing up the two, or losing an absent value, shows in the comparison.
    state.advanced = WindowState::AdvancedServerState{"a", "8443", "", std::nullopt, "192.0.2.1", true, std::nullopt, false};
    state.clientAuth = WindowState::AdvancedServerState{"b", "443", "b", protocol::STARTTLSProtocol::imap, "", false, "/login", true};
    DNSWindowState::Lookup lookup{"example.org", "AAAA", "custom:6F1C2A1E-9B7D-4C55-8A9E-0123456789AB", "192.0.2.53",
                                  "dot", "853", true, false, true, 1232, true, "IN", false, true, false, true};
    state.dns = DNSWindowState{lookup, lookup, {"example.org", "TXT", "v=spf1"}, DNSWindowState::Zone{"example.org", "system", std::nullopt, "s1"}};

    // The second window is left at its defaults, which checks that absent optional parts come back
    // absent.
    const std::string text = encodeSession({state, WindowState{}});
    auto decoded = decodeSession(text);
    ASSERT_TRUE(decoded.ok()) << decoded.error().text();
    // Compares whole states: a new field is covered only if it is set above and takes part in the
    // equality of WindowState.
    EXPECT_EQ(*decoded, (std::vector<WindowState>{state, WindowState{}}));
    // The text itself is checked too, since a change made alike in encoder and decoder would pass
    // the round trip and still fail to read files written before. Whole numbers are written with
    // ".0".
    EXPECT_NE(text.find(R"("frame":[[12.5,-40.0],[1100.0,760.0]])"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("tool":"dnsLookupAdvanced")"), std::string::npos);
    // No key or value of the file may contain this word, even with client authentication filled
    // in.
    EXPECT_EQ(text.find("passphrase"), std::string::npos);
}

class SessionManagerTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    // Not created by the fixture. QFile::open() makes no folders, so tests that write a session
    // file by hand rely on the manager having made this one.
    QString folder() const { return m_dir.filePath(QStringLiteral("Vantrel")); }
    static std::string read(const QString& path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return "<missing>";
        return file.readAll().toStdString();
    }
    // Replaces earlier content, and the file is flushed and closed when the function returns, so a
    // manager can read it straight afterwards.
    static void write(const QString& path, const std::string& text)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.data(), static_cast<qint64>(text.size()));
    }
    static WindowState stateOn(ToolKind tool, std::string host)
    {
        WindowState s;
        s.tool = tool;
        s.serverHost = std::move(host);
        s.serverPort = "443";
        return s;
    }

    // Removed with all its content after the test; managers are local to the test bodies and are
    // gone by then.
    QTemporaryDir m_dir;
};

TEST_F(SessionManagerTest, DebouncedSaveWritesOnceAfterTheLastChange)
{
    SessionManager manager(folder());
    int writes = 0;
    // A failed save adds 100, so a total of 1 can only mean one save that succeeded.
    QObject::connect(&manager, &SessionManager::saved, [&](bool ok) { writes += ok ? 1 : 100; });
    std::string host = "a";
    // Captures the host by reference: the provider reports the value at the time it is asked, not
    // the one from when it was registered.
    manager.setProvider(QUuid::createUuid(), [&] { return stateOn(ToolKind::server, host); });

    // A burst of changes, each rescheduling the save.
    for (const char* h : {"b", "c", "d", "e"}) {
        // The four waits of 100 ms add up to 400 ms, more than the delay of 0.3 s. If a new call
        // did not restart the delay, the first one would have run out within the burst and the
        // check for no writes below would fail.
        host = h;
        manager.scheduleSave(0.3);
        testing::processEventsUntil([] { return false; }, 100);
    }
    EXPECT_EQ(writes, 0) << "no save while changes keep coming";
    EXPECT_TRUE(manager.isSavePending());
    ASSERT_TRUE(testing::processEventsUntil([&] { return writes > 0; }, 30000));
    // Keeps the loop turning for longer than the delay, so that a second save left over from the
    // burst would be counted.
    testing::processEventsUntil([] { return false; }, 500);
    EXPECT_EQ(writes, 1);
    auto saved = decodeSession(read(manager.sessionFilePath()));
    ASSERT_TRUE(saved.ok());
    ASSERT_EQ(saved->size(), 1u);
    // The last host of the burst: the one save holds the final state, not the state of the first
    // change.
    EXPECT_EQ(saved->front().serverHost, "e");
}

TEST_F(SessionManagerTest, SaveNowCancelsThePendingSave)
{
    SessionManager manager(folder());
    int writes = 0;
    QObject::connect(&manager, &SessionManager::saved, [&](bool) { ++writes; });
    manager.setProvider(QUuid::createUuid(), [] { return stateOn(ToolKind::chain, "x"); });
    // The delay is shorter than the 500 ms waited below. A pending save that saveNow() had not
    // cancelled would run in that time and raise the count to 2.
    manager.scheduleSave(0.2);
    EXPECT_TRUE(manager.saveNow());
    EXPECT_FALSE(manager.isSavePending());
    testing::processEventsUntil([] { return false; }, 500);
    EXPECT_EQ(writes, 1);
}

// What a busy main thread would have saved is written by another thread, as of the last change: once,
// and never over a save made since nor after the last window closed.
TEST_F(SessionManagerTest, TheLastChangeIsKeptReadyForAnotherThreadToWrite)
{
    // writeReady() is called on this thread and only the function it returns runs on the other
    // one. Joining makes sure the write is over before the test looks at the file.
    const auto writeFromAnotherThread = [](const SessionManager& manager) {
        std::thread writer(manager.writeReady());
        writer.join();
    };
    const struct
    {
        // Both steps that follow a change, a save and the cancelling done for a last closed
        // window, must also withdraw the state kept ready.
        const char* name;
        // What happens on the GUI thread after the change to "changed".
        std::function<void(SessionManager&)> then;
        const char* expected; // the host written, or nothing
    } cases[] = {
        { "pending save", [](SessionManager&) {}, "changed" },
        { "saved since", [](SessionManager& m) { ASSERT_TRUE(m.saveNow()); }, nullptr },
        { "last window closed", [](SessionManager& m) { m.cancelPendingSave(); }, nullptr },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SessionManager manager(folder());
        std::string host = "changed";
        // The host is read through a reference, so the moment the provider is asked decides what
        // is written: "changed" if at scheduleSave(), "after the change" if only when the other
        // thread writes.
        manager.setProvider(QUuid::createUuid(), [&] { return stateOn(ToolKind::server, host); });
        manager.scheduleSave();
        host = "after the change"; // not announced yet: the watchdog writes what was announced
        c.then(manager);
        // Takes away what saveNow() may have written, and any file from an earlier row, so that a
        // file found afterwards can only come from the other thread.
        QFile::remove(manager.sessionFilePath());

        writeFromAnotherThread(manager);
        if (!c.expected) {
            // Without the withdrawal an older state would land on top of a newer save, or bring
            // back an outdated window after the last one had closed.
            EXPECT_FALSE(QFile::exists(manager.sessionFilePath()));
            continue;
        }
        auto saved = decodeSession(read(manager.sessionFilePath()));
        ASSERT_TRUE(saved.ok());
        ASSERT_EQ(saved->size(), 1u);
        EXPECT_EQ(saved->front().serverHost, c.expected);
        // Written once: a second call finds nothing ready.
        QFile::remove(manager.sessionFilePath());
        // The file was removed again just before, so if it reappeared, the state would have been
        // handed out twice.
        writeFromAnotherThread(manager);
        EXPECT_FALSE(QFile::exists(manager.sessionFilePath()));
    }
}

// Follows one manager from two windows down to none. The steps build on each other: the file left
// by one is what the next is compared with.
TEST_F(SessionManagerTest, ClosingRules)
{
    SessionManager manager(folder());
    const QUuid first = QUuid::createUuid();
    const QUuid second = QUuid::createUuid();
    manager.setProvider(first, [] { return stateOn(ToolKind::server, "first"); });
    manager.setProvider(second, [] { return stateOn(ToolKind::random, "second"); });
    ASSERT_TRUE(manager.saveNow());

    // Closing one of two windows rewrites the file at once without it.
    manager.windowWillClose(first, false);
    auto saved = decodeSession(read(manager.sessionFilePath()));
    ASSERT_TRUE(saved.ok());
    ASSERT_EQ(saved->size(), 1u);
    EXPECT_EQ(saved->front().serverHost, "second");

    // A change, then closing the last window before the save: nothing is written, so the next
    // launch reopens the window as last saved.
    const std::string before = read(manager.sessionFilePath());
    // Closing the last window has to cancel this save. Otherwise it would run after 0.2 s with no
    // window left and replace the session by an empty list.
    manager.scheduleSave(0.2);
    manager.windowWillClose(second, false);
    EXPECT_FALSE(manager.isSavePending());
    testing::processEventsUntil([] { return false; }, 500);
    EXPECT_EQ(read(manager.sessionFilePath()), before);

    // Quitting with no window writes an empty list.
    ASSERT_TRUE(manager.saveNow());
    // An explicit save differs from closing the last window: with no provider left it does write,
    // and the next launch finds an empty session.
    EXPECT_EQ(read(manager.sessionFilePath()), "[]");
}

TEST_F(SessionManagerTest, ClosingWhileQuittingKeepsEveryWindow)
{
    SessionManager manager(folder());
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    manager.setProvider(a, [] { return stateOn(ToolKind::server, "a"); });
    manager.setProvider(b, [] { return stateOn(ToolKind::server, "b"); });
    ASSERT_TRUE(manager.saveNow()); // the save made when quitting begins
    // With the quitting flag the file is left alone. If these were ordinary closings, the first
    // would rewrite the file with "b" alone and the second would write nothing, leaving one window
    // instead of two.
    manager.windowWillClose(a, true);
    manager.windowWillClose(b, true);
    auto saved = decodeSession(read(manager.sessionFilePath()));
    ASSERT_TRUE(saved.ok());
    EXPECT_EQ(saved->size(), 2u);
}

TEST_F(SessionManagerTest, RestoreOpensSavedWindowsOrOneNew)
{
    SessionManager manager(folder());
    // An entry without a value stands for a request for a new window, one with a value for a saved
    // window.
    std::vector<std::optional<WindowState>> opened;
    auto open = [&](const std::optional<WindowState>& s) { opened.push_back(s); };

    manager.restore(open);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_FALSE(opened[0]) << "no file: one new window";

    opened.clear();
    write(manager.sessionFilePath(), "[" + std::string(minimalWindow) + "," + std::string(minimalWindow) + "]");
    manager.restore(open);
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0]->tool, ToolKind::dnsZone);

    opened.clear();
    // The first window is valid, yet it is not opened either: the result is the same single new
    // window as without a file.
    write(manager.sessionFilePath(), "[" + std::string(minimalWindow) + "," + windowWithout("showRaw") + "]");
    manager.restore(open);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_FALSE(opened[0]) << "one bad element rejects the whole file";
}

// A session file of absurd size restores as much as a window can hold: the first windows only,
// and each name or address field cut to its first 255 bytes, between characters.
TEST_F(SessionManagerTest, RestoreBoundsWindowsAndFieldLengths)
{
    SessionManager manager(folder());
    // "é" is two bytes: byte 256 is the second half of the 128th, so the cut steps back to 254.
    std::string host;
    // Gives 10000 bytes in two-byte characters, so the limit of 255 falls inside a character.
    for (int i = 0; i < 5000; ++i)
        host += "\xC3\xA9";
    WindowState wide = stateOn(ToolKind::server, host);
    wide.serverName = std::string(100000, 'n');
    // Repeats the long host one level down, to show that the nested fields are cut as well, while
    // the short server name must stay as it is.
    wide.advanced = WindowState::AdvancedServerState{host, "443", "short", std::nullopt, "", false, std::nullopt,
                                                     std::nullopt};
    std::vector<WindowState> windows{wide};
    // Starts at 1 because the wide window is number 0. The number in each host equals its place in
    // the list, and the list ends up 10 longer than the limit.
    for (std::size_t i = 1; i < SessionManager::maxRestoredWindows + 10; ++i)
        windows.push_back(stateOn(ToolKind::server, "host" + std::to_string(i)));
    write(manager.sessionFilePath(), encodeSession(windows));

    std::vector<std::optional<WindowState>> opened;
    manager.restore([&](const std::optional<WindowState>& s) { opened.push_back(s); });
    ASSERT_EQ(opened.size(), SessionManager::maxRestoredWindows);
    ASSERT_TRUE(opened[0]);
    EXPECT_EQ(opened[0]->serverHost, host.substr(0, 254)) << "the cut falls between characters";
    // With one byte per character the cut falls at 255 exactly; stepping back is needed only
    // inside a longer character.
    EXPECT_EQ(opened[0]->serverName, std::string(255, 'n'));
    ASSERT_TRUE(opened[0]->advanced);
    EXPECT_EQ(opened[0]->advanced->host, opened[0]->serverHost);
    EXPECT_EQ(opened[0]->advanced->serverName, "short");
    // Places count from 0, so the last window kept carries the limit minus one: the surplus is
    // dropped from the end.
    EXPECT_EQ(opened.back()->serverHost, "host" + std::to_string(SessionManager::maxRestoredWindows - 1));
}

TEST_F(SessionManagerTest, FailedWriteKeepsTheOldFile)
{
    SessionManager manager(folder());
    manager.setProvider(QUuid::createUuid(), [] { return stateOn(ToolKind::server, "kept"); });
    ASSERT_TRUE(manager.saveNow());
    const std::string before = read(manager.sessionFilePath());

    // The file system refuses the new file's bytes part way (a limit root is held to as well): the
    // atomic write gives up before it replaces anything.
    manager.setProvider(
        QUuid::createUuid(), [] { return stateOn(ToolKind::server, std::string(4096, 'n')); });
    bool written = true;
    {
        // The limit lasts until the end of this block, so that only the save runs under it and not
        // the checks that follow.
        const testing_support::FileSizeLimit limit(1024);
        written = manager.saveNow();
    }
    EXPECT_FALSE(written);
    EXPECT_EQ(read(manager.sessionFilePath()), before);
    // Hidden files are listed too, since a temporary file with a leading dot would otherwise go
    // unnoticed.
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden), QStringList { "session.json" })
        << "no temporary file left";
}

TEST_F(SessionManagerTest, AFolderThatCannotBeWrittenIsToldOnceWithItsReason)
{
    // A folder under a regular file, which no one can make, root included.
    write(m_dir.filePath(QStringLiteral("plain")), "a regular file");
    // One part of the path is a regular file, so creating the folder fails whatever rights the
    // test runs with.
    const QString unwritable = m_dir.filePath(QStringLiteral("plain/Vantrel"));
    SessionManager manager(unwritable);
    std::vector<std::pair<QString, QString>> told;
    std::vector<bool> outcomes;
    QObject::connect(&manager, &SessionManager::cannotWrite,
        [&](const QString& where, const QString& why) { told.emplace_back(where, why); });
    QObject::connect(&manager, &SessionManager::saved, [&](bool written) { outcomes.push_back(written); });
    manager.setProvider(QUuid::createUuid(), [] { return stateOn(ToolKind::server, "lost"); });

    EXPECT_FALSE(manager.saveNow());
    EXPECT_FALSE(manager.saveNow());
    // The identifier belongs to no window, so the provider registered above remains. That makes it
    // a closing with a window left, which saves at once and gives the third failure.
    manager.windowWillClose(QUuid::createUuid(), false);
    EXPECT_EQ(outcomes, (std::vector<bool> { false, false, false }));
    // Three failed saves but one message: saved reports each outcome, while cannotWrite speaks up
    // only the first time.
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].first, unwritable);
    EXPECT_FALSE(told[0].second.isEmpty());
    // Qt uses this text when no error was recorded, so finding it would mean that the real reason
    // was lost on the way.
    EXPECT_NE(told[0].second, QStringLiteral("Unknown error"));
    EXPECT_EQ(read(m_dir.filePath(QStringLiteral("plain"))), "a regular file");
    // Loading from the impossible folder gives an empty list as well, without an exception.
    EXPECT_TRUE(manager.load().empty());

    // A folder that can be written tells nothing.
    SessionManager fine(folder());
    bool toldAgain = false;
    QObject::connect(&fine, &SessionManager::cannotWrite, [&] { toldAgain = true; });
    // No provider is registered here; an empty session is still written and counts as a success.
    EXPECT_TRUE(fine.saveNow());
    EXPECT_FALSE(toldAgain);
}

} // namespace
} // namespace vantrel::app
