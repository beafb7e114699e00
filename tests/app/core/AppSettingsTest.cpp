/*
 * Writes raw values into settings files in temporary folders and reads them back through typed
 * readers, which answer with a fallback or a limit when the value is absent, of another type or
 * out of range. The tables of numbers, Booleans and engine names open a new file for each case, so
 * nothing stored by one case can reach the next. Later tests turn to the store itself: the order
 * of queued and direct writes, changes made by other programs, symbolic links and folders that
 * cannot be made. Reads on the main thread depend on turns of the event loop, so a test that
 * rewrites the file from outside has to run the loop before it reads there again.
 */
#include "core/AppSettings.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vantrel::app {
namespace {

// Gives each test a temporary folder that is removed with the fixture, so settings files do not
// outlive the test that made them.
class AppSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    // The counter is static and goes up on every call, so two stores made in one process never
    // share a path: the first is settings1.ini, the next settings2.ini. Tests that loop over cases
    // need this, because the folder stays the same for the whole test and a reused name would
    // bring back the value of the case before.
    AppSettings fresh()
    {
        static int count = 0;
        return AppSettings(m_dir.filePath(QStringLiteral("settings%1.ini").arg(++count)));
    }

private:
    QTemporaryDir m_dir;
};

// Each case stores one value (or nothing) under a key and reads it back through the key's reader.
struct NumberCase
{
    const char* name;
    const char* key;
    QVariant stored; // invalid: the key is absent
    // A double holds the integer results exactly too (65535 at most here), so one column serves
    // readers of whole numbers and of fractions.
    double expected;
};

// Picks the typed reader that belongs to a key, so that the table can hold keys as plain data. A
// key added to the table needs a branch here as well.
double readNumber(const AppSettings& s, const char* key)
{
    // As a std::string the key is compared by its characters; two plain char pointers would be
    // compared by address.
    const std::string k = key;
    if (k == AppSettings::connectionTimeoutKey)
        return s.connectionTimeout();
    if (k == AppSettings::dnsTimeoutKey)
        return s.dnsTimeout();
    if (k == AppSettings::defaultPortKey)
        return s.defaultPort();
    if (k == AppSettings::recentServersLimitKey)
        return s.recentServersLimit();
    if (k == AppSettings::dnsPropagationIntervalKey)
        return s.dnsPropagationInterval();
    // The failure is recorded without ending the test, and -1 is a result that no case expects, so
    // the comparison in the caller fails too.
    ADD_FAILURE() << "no reader for " << key;
    return -1;
}

TEST_F(AppSettingsTest, NumberReadersApplyFallbackAndRange)
{
    // NaN is neither below nor above any bound, so a range check alone would not catch it; the
    // reader has to give its fallback of 10.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Two policies meet in this table. Timeouts are clamped once they are positive: 0.5 becomes 1
    // and 500 becomes 120, while 0 and -5 give the fallback of 10. Port, limit and interval are
    // replaced as soon as they leave their range: 70000 gives 443, 101 gives 10 and 3601 gives 30.
    // Text that spells a number counts as that number, but a Boolean does not count as 1.
    const NumberCase cases[] = {
        {"timeout absent", AppSettings::connectionTimeoutKey, {}, 10},
        {"timeout zero", AppSettings::connectionTimeoutKey, 0.0, 10},
        {"timeout negative", AppSettings::connectionTimeoutKey, -5.0, 10},
        {"timeout not a number", AppSettings::connectionTimeoutKey, nan, 10},
        {"timeout below one is raised", AppSettings::connectionTimeoutKey, 0.5, 1},
        {"timeout in range", AppSettings::connectionTimeoutKey, 45.0, 45},
        {"timeout fraction kept", AppSettings::connectionTimeoutKey, 2.5, 2.5},
        {"timeout above range is clamped", AppSettings::connectionTimeoutKey, 500.0, 120},
        {"timeout as integer", AppSettings::connectionTimeoutKey, 30, 30},
        {"timeout as text of a number", AppSettings::connectionTimeoutKey, QStringLiteral("12"), 12},
        {"timeout as other text", AppSettings::connectionTimeoutKey, QStringLiteral("fast"), 10},
        {"timeout as Boolean", AppSettings::connectionTimeoutKey, true, 10},
        {"dns timeout absent", AppSettings::dnsTimeoutKey, {}, 5},
        {"dns timeout small", AppSettings::dnsTimeoutKey, 0.2, 1},
        {"dns timeout large", AppSettings::dnsTimeoutKey, 60.0, 30},
        {"dns timeout wrong type", AppSettings::dnsTimeoutKey, QStringList{"a", "b"}, 5},
        {"port absent", AppSettings::defaultPortKey, {}, 443},
        {"port zero", AppSettings::defaultPortKey, 0, 443},
        {"port too large", AppSettings::defaultPortKey, 70000, 443},
        {"port in range", AppSettings::defaultPortKey, 8443, 8443},
        {"port bounds", AppSettings::defaultPortKey, 65535, 65535},
        {"port as text", AppSettings::defaultPortKey, QStringLiteral("8443"), 8443},
        {"port as a fraction", AppSettings::defaultPortKey, 8443.5, 443},
        {"port as other text", AppSettings::defaultPortKey, QStringLiteral("https"), 443},
        {"limit zero", AppSettings::recentServersLimitKey, 0, 10},
        {"limit upper bound", AppSettings::recentServersLimitKey, 100, 100},
        {"limit just above is replaced, not clamped", AppSettings::recentServersLimitKey, 101, 10},
        {"limit far above", AppSettings::recentServersLimitKey, 250, 10},
        {"interval below", AppSettings::dnsPropagationIntervalKey, 9, 30},
        {"interval lower bound", AppSettings::dnsPropagationIntervalKey, 10, 10},
        {"interval upper bound", AppSettings::dnsPropagationIntervalKey, 3600, 3600},
        {"interval above", AppSettings::dnsPropagationIntervalKey, 3601, 30},
        {"interval of five is replaced", AppSettings::dnsPropagationIntervalKey, 5, 30},
        {"interval as Boolean", AppSettings::dnsPropagationIntervalKey, true, 30},
    };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(c.name);
        const AppSettings s = fresh();
        // An invalid QVariant means that nothing is written, which leaves the key absent instead
        // of storing an empty value under it.
        if (c.stored.isValid())
            s.setValue(c.key, c.stored);
        // Exact comparison is fine for these doubles: the expected values, 2.5 included, have an
        // exact binary form and are not the result of rounding.
        EXPECT_EQ(readNumber(s, c.key), c.expected);
        // A second store over the same file reads the value as written to disk.
        EXPECT_EQ(readNumber(AppSettings(s.open()->fileName()), c.key), c.expected);
    }
}

TEST_F(AppSettingsTest, BooleansReadAsOffWhenAbsentOrOfAnotherType)
{
    struct Case
    {
        const char* name;
        QVariant stored;
        bool expected;
    };
    // QVariant's own toBool() would turn both the text "yes" and the number 1 into true. The
    // readers must give false for them, so they have to look at the stored type before converting.
    const Case cases[] = {
        {"absent", {}, false},        {"true", true, true},     {"false", false, false},
        {"text", QStringLiteral("yes"), false}, {"number", 1, false},
    };
    // Six keys by five cases make thirty stores, each with its own file. All six settings share
    // the same default, off.
    for (const char* key : {AppSettings::classicalGroupsOnlyKey, AppSettings::showSystemRootKey,
                            AppSettings::pkcs12LegacyKey, AppSettings::encryptPEMKeysKey, AppSettings::dnsDNSSECKey,
                            AppSettings::dnsInServerKey}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(key) + ": " + c.name);
            const AppSettings s = fresh();
            if (c.stored.isValid())
                s.setValue(key, c.stored);
            const std::string k = key;
            // The literals repeat the text of the key constants, and the last branch takes
            // whatever is left. A key added to the loop without a branch of its own would be read
            // through dnsInServer(), and its "true" case would fail because that setting was not
            // stored.
            const bool value = k == "classicalGroupsOnly" ? s.classicalGroupsOnly()
                : k == "showSystemRoot"                   ? s.showSystemRoot()
                : k == "pkcs12Legacy"                     ? s.pkcs12Legacy()
                : k == "encryptPEMKeys"                   ? s.encryptPEMKeys()
                : k == "dnsDNSSEC"                        ? s.dnsDNSSEC()
                                                          : s.dnsInServer();
            EXPECT_EQ(value, c.expected);
        }
    }
}

TEST_F(AppSettingsTest, TextReadersCompareExactly)
{
    struct Case
    {
        const char* name;
        QVariant stored;
        protocol::EngineKind engine;
    };
    // Just the exact lower-case word selects libressl. "LibreSSL", the number 3 and an absent key
    // all end at openssl, so a damaged setting still yields a usable engine.
    const Case engines[] = {
        {"absent", {}, protocol::EngineKind::openssl},
        {"exact", QStringLiteral("libressl"), protocol::EngineKind::libressl},
        {"other letter case", QStringLiteral("LibreSSL"), protocol::EngineKind::openssl},
        {"openssl", QStringLiteral("openssl"), protocol::EngineKind::openssl},
        {"not text", 3, protocol::EngineKind::openssl},
    };
    for (const Case& c : engines) {
        SCOPED_TRACE(c.name);
        const AppSettings s = fresh();
        if (c.stored.isValid())
            s.setValue(AppSettings::engineKey, c.stored);
        EXPECT_EQ(s.preferredEngine(), c.engine);
    }

    // From here on one store serves all the steps, so their order matters: every "absent" check
    // has to come before the first write to its key.
    const AppSettings s = fresh();
    EXPECT_EQ(s.appearance(), Appearance::system);
    s.setValue(AppSettings::appearanceKey, QStringLiteral("Dark"));
    EXPECT_EQ(s.appearance(), Appearance::system);
    s.setValue(AppSettings::appearanceKey, QStringLiteral("dark"));
    EXPECT_EQ(s.appearance(), Appearance::dark);

    EXPECT_EQ(s.reportFormat(), reports::ReportFormat::text);
    // A word that names no report format reads as text, the same answer as for an absent key.
    s.setValue(AppSettings::reportFormatKey, QStringLiteral("pdf"));
    EXPECT_EQ(s.reportFormat(), reports::ReportFormat::text);
    s.setReportFormat(reports::ReportFormat::tsv);
    // Reads the raw value, not the typed one, to pin the word that goes into the file. A setter
    // and a reader that agreed on some other word would pass the next check but lose settings
    // already saved.
    EXPECT_EQ(s.value(AppSettings::reportFormatKey).toString(), QStringLiteral("tsv"));
    EXPECT_EQ(s.reportFormat(), reports::ReportFormat::tsv);

    EXPECT_EQ(s.dnsDefaultResolver(), ResolverChoice{ResolverChoice::System{}});
    // The part before the colon chooses the kind of resolver and the rest is its id, so
    // "builtin:quad9" gives a BuiltIn with the id "quad9".
    s.setValue(AppSettings::dnsDefaultResolverKey, QStringLiteral("builtin:quad9"));
    EXPECT_EQ(s.dnsDefaultResolver(), ResolverChoice{ResolverChoice::BuiltIn{"quad9"}});
}

TEST_F(AppSettingsTest, ResolverChoiceStorageText)
{
    const QUuid id = QUuid::fromString(QStringLiteral("6f1c2a1e-9b7d-4c55-8a9e-0123456789ab"));
    struct Case
    {
        const char* name;
        const char* text;
        ResolverChoice expected;
        const char* storedBack;
    };
    // Text that is not understood becomes System, and is stored back as "system", so the original
    // word is not kept. An id after "builtin:" is taken as it stands, even when empty, whereas one
    // after "custom:" must be a UUID. QUuid itself accepts braces, so the last case shows that the
    // parser is stricter than QUuid. Lower-case digits are accepted but written back in upper
    // case.
    const Case cases[] = {
        {"host resolver", "macos", {ResolverChoice::HostResolver{}}, "macos"},
        {"fixed words are case-sensitive", "MACOS", {ResolverChoice::System{}}, "system"},
        {"other", "other", {ResolverChoice::Other{}}, "other"},
        {"system", "system", {ResolverChoice::System{}}, "system"},
        {"empty", "", {ResolverChoice::System{}}, "system"},
        {"built-in", "builtin:cloudflare", {ResolverChoice::BuiltIn{"cloudflare"}}, "builtin:cloudflare"},
        {"built-in with an empty id", "builtin:", {ResolverChoice::BuiltIn{""}}, "builtin:"},
        {"custom, lower case", "custom:6f1c2a1e-9b7d-4c55-8a9e-0123456789ab", {ResolverChoice::Custom{id}},
         "custom:6F1C2A1E-9B7D-4C55-8A9E-0123456789AB"},
        {"custom, not a UUID", "custom:resolver-1", {ResolverChoice::System{}}, "system"},
        {"custom, braces", "custom:{6f1c2a1e-9b7d-4c55-8a9e-0123456789ab}", {ResolverChoice::System{}}, "system"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ResolverChoice choice = ResolverChoice::fromStorage(c.text);
        EXPECT_EQ(choice, c.expected);
        // The text is compared as well as the choice, because two spellings of one UUID give equal
        // choices and a change of letter case would pass unseen above.
        EXPECT_EQ(choice.storage(), c.storedBack);
    }
}

TEST_F(AppSettingsTest, CustomResolversAllOrNothing)
{
    const AppSettings s = fresh();
    EXPECT_TRUE(s.customResolvers().empty());
    // The fixed id lets the raw text be searched below; the random one shows that the round trip
    // does not depend on a particular id.
    const std::vector<CustomResolver> list = {
        {QUuid::fromString(QStringLiteral("6f1c2a1e-9b7d-4c55-8a9e-0123456789ab")), "Office", "10.0.0.53", 53},
        {QUuid::createUuid(), "Lab", "192.0.2.1", 5353},
    };
    s.setCustomResolvers(list);
    EXPECT_EQ(s.customResolvers(), list);
    // Looks for the quoted upper-case id in the stored bytes. The list comparison cannot show
    // this, since a QUuid holds no letter case.
    EXPECT_NE(s.dataValue(AppSettings::dnsCustomResolversKey)->indexOf("\"6F1C2A1E-9B7D-4C55-8A9E-0123456789AB\""), -1);

    struct Case
    {
        const char* name;
        QVariant stored;
    };
    // In the first entry one element is complete and the other has no port. The result must be
    // empty and not a list of one: a single bad element rejects the whole value.
    const Case bad[] = {
        {"one element lacks its port",
         QByteArray(R"([{"id":"6F1C2A1E-9B7D-4C55-8A9E-0123456789AB","name":"A","address":"a","port":53},)"
                    R"({"id":"6F1C2A1E-9B7D-4C55-8A9E-0123456789AC","name":"B","address":"b"}])")},
        {"port out of range",
         QByteArray(R"([{"id":"6F1C2A1E-9B7D-4C55-8A9E-0123456789AB","name":"A","address":"a","port":70000}])")},
        {"id is no UUID", QByteArray(R"([{"id":"x","name":"A","address":"a","port":53}])")},
        {"not JSON", QByteArray("[{")},
        {"text instead of data", QStringLiteral("[]")},
    };
    for (const Case& c : bad) {
        SCOPED_TRACE(c.name);
        // The first pass overwrites the valid list stored above, so an empty result also shows
        // that the reader does not fall back to the last good list.
        s.setValue(AppSettings::dnsCustomResolversKey, c.stored);
        EXPECT_TRUE(s.customResolvers().empty());
    }
}

TEST_F(AppSettingsTest, RememberedWindowSize)
{
    const AppSettings s = fresh();
    // Zero stands for "no size remembered", so a caller has to check for it before using the
    // width.
    EXPECT_EQ(s.lastWindowWidth(), 0);
    s.setLastWindowSize(1100, 720);
    EXPECT_EQ(s.lastWindowWidth(), 1100);
    EXPECT_EQ(s.lastWindowHeight(), 720);
    // The width alone is overwritten, with text that is no number; it then reads as if it had
    // never been stored.
    s.setValue(AppSettings::lastWindowWidthKey, QStringLiteral("wide"));
    EXPECT_EQ(s.lastWindowWidth(), 0);
}

// Writes left to the store's thread read back at once, through any object over the store, and reach
// the file in the order they were asked for, whichever way each was asked.
TEST_F(AppSettingsTest, WritesLeftForLaterReadBackAtOnceAndKeepTheirOrder)
{
    using Write = std::function<void(const AppSettings&)>;
    // Builds a write to be run later against whichever store the case opens. The lambda keeps the
    // pointer and not the characters, which works because the callers pass string literals.
    const auto later = [](const char* value) -> Write {
        return [value](const AppSettings& s) { s.setValueLater("key", QString::fromLatin1(value)); };
    };
    const auto now = [](const char* value) -> Write {
        return [value](const AppSettings& s) { s.setValue("key", QString::fromLatin1(value)); };
    };
    const Write removeLater = [](const AppSettings& s) { s.removeLater("key"); };
    const Write removeNow = [](const AppSettings& s) { s.remove("key"); };
    // The mixed rows matter most. In "later, then now" the queued "a" must not land after the
    // direct "b", and in "later, then removed now" it must not bring the key back once it has been
    // removed.
    const struct
    {
        const char* name;
        std::vector<Write> writes;
        QVariant expected; // invalid: absent
    } cases[] = {
        { "later, then now", { later("a"), now("b") }, QStringLiteral("b") },
        { "now, then later", { now("a"), later("b") }, QStringLiteral("b") },
        { "later twice", { later("a"), later("b") }, QStringLiteral("b") },
        { "later, then removed later", { later("a"), removeLater }, QVariant() },
        { "later, then removed now", { later("a"), removeNow }, QVariant() },
        { "removed later, then now", { now("a"), removeLater, now("c") }, QStringLiteral("c") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const AppSettings s = fresh();
        for (const Write& write : c.writes)
            write(s);
        // This object took no part in the writes, so finding the value through it shows that
        // pending writes belong to the store over the file and not to the object that asked for
        // them.
        const AppSettings other(s.open()->fileName());
        EXPECT_EQ(other.value("key"), c.expected) << "read back before the file is written";
        // Has to come before the next check, which reads through a plain QSettings that knows
        // nothing of the queue.
        s.flush();
        EXPECT_EQ(QSettings(s.open()->fileName(), QSettings::IniFormat).value("key"), c.expected);
    }
}

// Reads on the GUI thread share one settings object until its event loop runs again: what this
// process writes reads back at once; a file another program rewrote reads from the next turn on,
// and at once on another thread.
TEST_F(AppSettingsTest, ReadsSeeThisProcessAtOnceAndOtherProgramsByTheNextTurn)
{
    const AppSettings s = fresh();
    const QString file = s.open()->fileName();
    s.setValue("key", QStringLiteral("a"));
    EXPECT_EQ(s.value("key"), QStringLiteral("a"));
    AppSettings(file).setValue("key", QStringLiteral("b"));
    EXPECT_EQ(s.value("key"), QStringLiteral("b")) << "another store object over the file";
    // The temporary QSettings is destroyed at the end of the statement, which writes its change
    // out. Nothing of it is then left pending to overwrite the contents that rewrite() puts in the
    // file below.
    QSettings(file, QSettings::IniFormat).setValue("key", QStringLiteral("c"));
    EXPECT_EQ(s.value("key"), QStringLiteral("c")) << "a settings object of its own";

    // Goes through QFile, so QSettings is not told of the change, just as when another program
    // writes. The file is closed when the lambda returns, before anything reads it. A failed
    // ASSERT leaves the lambda but not the test.
    const auto rewrite = [&file](const char* contents) {
        QFile rewritten(file);
        ASSERT_TRUE(rewritten.open(QIODevice::WriteOnly | QIODevice::Truncate));
        rewritten.write(contents);
    };
    rewrite("[General]\nkey=from another program\n");
    // Ends the current turn. Without it the read could still be answered from the shared settings
    // object, with "c".
    QCoreApplication::processEvents();
    EXPECT_EQ(s.value("key"), QStringLiteral("from another program"));
    // Of another length: Qt takes a file of the same size and time, to the millisecond, as unchanged.
    rewrite("[General]\nkey=from a third and later program\n");
    QVariant offThread;
    // join() returns once the thread has stored its result, so offThread can be read afterwards
    // without a lock. The main thread runs no events in between.
    std::thread([&] { offThread = s.value("key"); }).join();
    EXPECT_EQ(offThread, QStringLiteral("from a third and later program"));
}

// A settings file that is a symbolic link: a write replaces the link with a file of its own holding
// what was stored and the new value; the link's target stays as it was.
TEST(AppSettingsStore, AWriteReplacesALinkAndKeepsItsTarget)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString target = dir.filePath(QStringLiteral("elsewhere.ini"));
    {
        // The inner block closes the file, so its contents are on disk before the link is made and
        // followed.
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[General]\nkept=1\n");
    }
    const QString path = dir.filePath(QStringLiteral("settings.ini"));
    ASSERT_TRUE(QFile::link(target, path));
    const AppSettings settings(path);
    settings.setValue("added", 2);
    EXPECT_FALSE(QFileInfo(path).isSymLink());
    // The old value has to come along: the new file is made of what was read through the link plus
    // the added key.
    EXPECT_EQ(settings.value("kept").toInt(), 1);
    EXPECT_EQ(settings.value("added").toInt(), 2);
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Compared byte for byte, so even a rewrite with the same keys in another layout would be
    // noticed.
    EXPECT_EQ(file.readAll(), QByteArray("[General]\nkept=1\n"));
}

TEST(AppSettingsStore, AStoreThatCannotBeWrittenIsToldOnceWithItsFolderAndReason)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    {
        QFile plain(dir.filePath(QStringLiteral("plain")));
        ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
        plain.write("a regular file");
    }
    // Under a regular file: no one can make the folder, root included.
    const QString folder = dir.filePath(QStringLiteral("plain/Vantrel"));
    const AppSettings settings(folder + QStringLiteral("/settings.ini"));
    std::vector<std::pair<QString, QString>> told;
    // Set before the copy is made below. The handler holds a reference to the list, so calls
    // coming through either object end up in the same place.
    settings.setWriteFailureHandler(
        [&](const QString& where, const QString& why) { told.emplace_back(where, why); });

    // Every kind of write, through copies of the store too, tells once.
    const AppSettings copy = settings;
    settings.setValue(AppSettings::defaultPortKey, 8443);
    copy.setReportFormat(reports::ReportFormat::json);
    copy.setLastWindowSize(900, 600);
    settings.remove(AppSettings::appearanceKey);
    // Four writes were asked for, two through each object, and one message is expected. ASSERT
    // stops the test here, because the lines below index the first entry.
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].first, folder);
    EXPECT_EQ(told[0].second, unwritableReason(folder + QStringLiteral("/settings.ini")));
    EXPECT_FALSE(told[0].second.isEmpty());
    // "Unknown error" is the text Qt gives when no error was recorded, so seeing it would mean the
    // cause was lost on the way.
    EXPECT_NE(told[0].second, QStringLiteral("Unknown error"));
    // Nothing is kept in place of the store: the readers give their fallbacks.
    EXPECT_EQ(settings.defaultPort(), 443);
    EXPECT_EQ(copy.reportFormat(), reports::ReportFormat::text);

    // A store that can be written tells nothing.
    const AppSettings writable(dir.filePath(QStringLiteral("ok/settings.ini")));
    bool toldAgain = false;
    writable.setWriteFailureHandler([&](const QString&, const QString&) { toldAgain = true; });
    writable.setValue(AppSettings::defaultPortKey, 8443);
    EXPECT_EQ(writable.defaultPort(), 8443);
    EXPECT_FALSE(toldAgain);
}

} // namespace
} // namespace vantrel::app
