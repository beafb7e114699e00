// The Checksum tool's state: digests of files and text, the pasted-hash comparison, its report, and
// runs that are overtaken, cleared or stopped.
#include "tools/checksum/ChecksumState.h"

#include "app/core/FakeFilePanels.h"
#include "app/core/FakeServices.h"
#include "app/core/ModelTesting.h"
#include "app/tools/checksum/ChecksumTesting.h"
#include "certificates/Base64Codec.h"
#include "core/Tasks.h"
#include "support/Files.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace vantrel::app {
namespace {

using certificates::DigestAlgorithm;
using certificates::Digests;
using certificates::HashFormat;
using testing::ChecksumBlockingFile;
using testing::checksumPattern;

constexpr int checksumWaitMilliseconds = 30000;

QString checksumHex(const Digests& digests, DigestAlgorithm algorithm)
{
    return QString::fromStdString(render(HashFormat::hex, digests[algorithm]));
}

class ChecksumStateTest : public ::testing::Test
{
protected:
    QUrl write(const QString& name, const QByteArray& bytes)
    {
        return testing_support::putFile(dir, name, bytes);
    }

    bool finished() { return QTest::qWaitFor([this] { return !state.isWorking(); }, checksumWaitMilliseconds); }

    // Lets every blocking job end and the results it posted reach the state.
    static void settle()
    {
        blockingPool()->waitForDone();
        QCoreApplication::processEvents();
    }

    QTemporaryDir dir;
    ChecksumState state;
};

TEST_F(ChecksumStateTest, FileDigestsAgreeWithCoreutilsAcrossChunkBoundaries)
{
    const qsizetype chunk = qsizetype(Digests::chunkSize);
    const std::pair<DigestAlgorithm, const char*> tools[] = {
        { DigestAlgorithm::md5, "md5sum" },
        { DigestAlgorithm::sha1, "sha1sum" },
        { DigestAlgorithm::sha256, "sha256sum" },
        { DigestAlgorithm::sha384, "sha384sum" },
        { DigestAlgorithm::sha512, "sha512sum" },
    };
    for (qsizetype size : { qsizetype(0), chunk - 1, chunk, chunk + 1, 3 * chunk + 123 }) {
        SCOPED_TRACE(size);
        const QUrl file = write(QStringLiteral("data-%1.bin").arg(size), checksumPattern(size));
        state.openFile(file);
        EXPECT_EQ(state.statusLine(), QStringLiteral("Hashing\u2026"));
        ASSERT_TRUE(finished());
        ASSERT_TRUE(state.digests());
        EXPECT_EQ(state.digests()->byteCount, size);
        EXPECT_EQ(state.statusLine(), QString::number(size) + QStringLiteral(" bytes hashed"));
        for (const auto& [algorithm, tool] : tools) {
            QProcess process;
            process.start(QString::fromLatin1(tool), { file.toLocalFile() });
            ASSERT_TRUE(process.waitForFinished(checksumWaitMilliseconds)) << tool;
            const QString expected = QString::fromLatin1(process.readAllStandardOutput()).section(QLatin1Char(' '), 0, 0);
            EXPECT_EQ(checksumHex(*state.digests(), algorithm), expected) << tool;
        }
    }
    // An empty file is an input: its report says so in the title.
    state.openFile(write(QStringLiteral("empty.txt"), {}));
    ASSERT_TRUE(finished());
    EXPECT_EQ(state.report()->title, "Checksums: empty.txt (0 bytes)");
}

TEST_F(ChecksumStateTest, TextIsHashedAsTypedAndIgnoredWhileAFileIsTheInput)
{
    state.setText(QString());
    EXPECT_FALSE(state.hasInput());
    EXPECT_FALSE(state.isWorking());
    EXPECT_EQ(state.statusLine(), QStringLiteral("Drop a file or paste text to hash"));

    state.setText(QStringLiteral("abc"));
    ASSERT_TRUE(finished());
    EXPECT_EQ(checksumHex(*state.digests(), DigestAlgorithm::sha256),
        QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    EXPECT_EQ(state.statusLine(), QStringLiteral("3 bytes hashed"));
    EXPECT_EQ(state.report()->title, "Checksums: Pasted text (3 bytes)");

    // A trailing line feed is part of the input; "é" is two bytes of UTF-8.
    state.setText(QStringLiteral("abc\n"));
    ASSERT_TRUE(finished());
    EXPECT_EQ(checksumHex(*state.digests(), DigestAlgorithm::md5), QStringLiteral("0bee89b07a248e27c83fc3d5951213c1"));
    state.takeText(QStringLiteral("\u00e9"));
    ASSERT_TRUE(finished());
    EXPECT_EQ(state.statusLine(), QStringLiteral("2 bytes hashed"));

    state.openFile(write(QStringLiteral("one.bin"), QByteArray("x")));
    ASSERT_TRUE(finished());
    EXPECT_EQ(state.statusLine(), QStringLiteral("1 byte hashed"));
    const auto generation = state.generation();
    const Digests fileDigests = *state.digests();
    state.setText(QStringLiteral("typed while a file is chosen"));
    EXPECT_EQ(state.generation(), generation);
    EXPECT_FALSE(state.isWorking());
    EXPECT_EQ(*state.digests(), fileDigests);
}

TEST_F(ChecksumStateTest, PastedHashInEveryFormMatchesAndTheReportFollowsTheFormat)
{
    state.openFile(write(QStringLiteral("abc.iso"), QByteArray("abc")));
    ASSERT_TRUE(finished());
    const Digests& digests = *state.digests();
    const QString hex = checksumHex(digests, DigestAlgorithm::sha256);
    const QString colons = QString::fromStdString(render(HashFormat::colonHex, digests[DigestAlgorithm::sha256]));
    const QString base64 = QString::fromStdString(certificates::Base64Codec::encode(
        digests[DigestAlgorithm::sha256], certificates::Base64Codec::Wrap::none, false));

    struct Case
    {
        const char* name;
        QString expected;
        std::optional<DigestAlgorithm> matched;
        bool isHash;
        QString status;
        std::optional<std::pair<std::string, reports::Tone>> lastRow;
    };
    const auto row = [](std::string text, reports::Tone tone) { return std::make_pair(text, tone); };
    const Case cases[] = {
        { "checksum line", QStringLiteral("SHA256 (abc.iso) = ") + hex, DigestAlgorithm::sha256, true,
            QStringLiteral("Matches SHA-256"), row("matches SHA-256", reports::Tone::good) },
        { "labelled", QStringLiteral("sha256:") + hex, DigestAlgorithm::sha256, true,
            QStringLiteral("Matches SHA-256"), row("matches SHA-256", reports::Tone::good) },
        { "upper case", hex.toUpper(), DigestAlgorithm::sha256, true, QStringLiteral("Matches SHA-256"),
            row("matches SHA-256", reports::Tone::good) },
        { "colon-separated", colons, DigestAlgorithm::sha256, true, QStringLiteral("Matches SHA-256"),
            row("matches SHA-256", reports::Tone::good) },
        { "base64", base64, DigestAlgorithm::sha256, true, QStringLiteral("Matches SHA-256"),
            row("matches SHA-256", reports::Tone::good) },
        { "MD5", checksumHex(digests, DigestAlgorithm::md5), DigestAlgorithm::md5, true, QStringLiteral("Matches MD5"),
            row("matches MD5", reports::Tone::good) },
        { "sha256sum line", hex + QStringLiteral("  abc.iso"), DigestAlgorithm::sha256, true,
            QStringLiteral("Matches SHA-256"), row("matches SHA-256", reports::Tone::good) },
        { "sha256sum binary-mode line", hex + QStringLiteral(" *abc.iso\n"), DigestAlgorithm::sha256, true,
            QStringLiteral("Matches SHA-256"), row("matches SHA-256", reports::Tone::good) },
        { "SHA256SUMS: the line naming the file",
            QString(64, QLatin1Char('e')) + QStringLiteral("  other.iso\n") + hex + QStringLiteral("  abc.iso\n"),
            DigestAlgorithm::sha256, true, QStringLiteral("Matches SHA-256, line 2 (abc.iso)"),
            row("matches SHA-256, line 2 (abc.iso)", reports::Tone::good) },
        { "SHA256SUMS whose line for the file differs",
            hex + QStringLiteral("  other.iso\n") + QString(64, QLatin1Char('e')) + QStringLiteral("  abc.iso\n"),
            std::nullopt, true, QStringLiteral("No match"),
            row("matches NONE of the above", reports::Tone::bad) },
        { "31 hex digits", hex.left(31), std::nullopt, false, QStringLiteral("No match"),
            row("not a hash", reports::Tone::warning) },
        { "130 hex digits", QString(130, QLatin1Char('a')), std::nullopt, true, QStringLiteral("No match"),
            row("matches NONE of the above", reports::Tone::bad) },
        { "spaces only", QStringLiteral("   "), std::nullopt, false, QStringLiteral("No match"),
            row("not a hash", reports::Tone::warning) },
        { "empty", QString(), std::nullopt, false, QStringLiteral("3 bytes hashed"), std::nullopt },
    };
    const auto generation = state.generation();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state.setExpected(c.expected);
        EXPECT_EQ(state.matchedAlgorithm(), c.matched);
        EXPECT_EQ(state.expectedIsHash(), c.isHash);
        EXPECT_EQ(state.statusLine(), c.status);
        const auto report = state.report();
        ASSERT_TRUE(report);
        const auto& rows = std::get<reports::RowsBlock>(report->blocks.front().variant()).rows;
        ASSERT_EQ(rows.size(), c.lastRow ? 6u : 5u);
        if (c.lastRow) {
            EXPECT_EQ(rows.back().label, "Expected hash");
            EXPECT_EQ(rows.back().value, c.lastRow->first);
            EXPECT_EQ(rows.back().tone, c.lastRow->second);
        }
    }

    // Switching the format re-renders the digests without hashing again.
    QSignalSpy reports(&state, &ToolState::reportChanged);
    state.setFormat(HashFormat::colonHex);
    EXPECT_EQ(reports.count(), 1);
    EXPECT_FALSE(state.isWorking());
    EXPECT_EQ(state.generation(), generation);
    const auto formatted = state.report();
    ASSERT_TRUE(formatted);
    const auto& rows = std::get<reports::RowsBlock>(formatted->blocks.front().variant()).rows;
    std::vector<std::string> labels;
    for (const auto& r : rows)
        labels.push_back(r.label);
    EXPECT_EQ(labels, (std::vector<std::string> { "MD5", "SHA-1", "SHA-256", "SHA-384", "SHA-512" }));
    EXPECT_EQ(QString::fromStdString(rows[2].value), colons);
    EXPECT_FALSE(rows[2].tone.has_value());
}

TEST_F(ChecksumStateTest, ANewerInputWinsOverAnOlderRunWhicheverEndsFirst)
{
    ChecksumBlockingFile first(dir.filePath(QStringLiteral("first.fifo")));
    ChecksumBlockingFile second(dir.filePath(QStringLiteral("second.fifo")));
    QSignalSpy running(&state, &ToolState::runningChanged);

    // The older run ends first, while the newer one still waits: the window keeps hashing.
    state.openFile(first.url());
    state.openFile(second.url());
    first.release();
    ASSERT_TRUE(QTest::qWaitFor([] { return blockingPool()->activeThreadCount() == 1; }, checksumWaitMilliseconds));
    QCoreApplication::processEvents();
    EXPECT_TRUE(state.isWorking());
    EXPECT_EQ(state.statusLine(), QStringLiteral("Hashing\u2026"));
    EXPECT_FALSE(state.digests());
    second.release();
    ASSERT_TRUE(finished());
    EXPECT_EQ(state.fileName(), QStringLiteral("second.fifo"));
    EXPECT_EQ(state.digests()->byteCount, 0);
    EXPECT_EQ(running.count(), 2); // on once, off once

    // The older run ends last: its outcome never shows.
    ChecksumBlockingFile slow(dir.filePath(QStringLiteral("slow.fifo")));
    state.openFile(slow.url());
    const QUrl quick = write(QStringLiteral("quick.bin"), QByteArray("quick"));
    state.openFile(quick);
    ASSERT_TRUE(finished());
    slow.release();
    settle();
    EXPECT_EQ(state.fileName(), QStringLiteral("quick.bin"));
    EXPECT_EQ(state.digests()->byteCount, 5);
    EXPECT_FALSE(state.problem());
}

TEST_F(ChecksumStateTest, ClearAndCancelDropTheRunUnderWay)
{
    state.setExpected(QStringLiteral("sha256:00"));
    state.setFormat(HashFormat::base64);

    ChecksumBlockingFile cleared(dir.filePath(QStringLiteral("cleared.fifo")));
    state.openFile(cleared.url());
    const auto generation = state.generation();
    state.clear();
    EXPECT_GT(state.generation(), generation);
    EXPECT_FALSE(state.isWorking());
    EXPECT_FALSE(state.hasInput());
    EXPECT_EQ(state.statusLine(), QStringLiteral("Drop a file or paste text to hash"));
    cleared.release();
    settle();
    EXPECT_FALSE(state.digests());
    EXPECT_FALSE(state.file());
    EXPECT_EQ(state.expected(), QStringLiteral("sha256:00"));
    EXPECT_EQ(state.format(), HashFormat::base64);

    // Stop keeps the input; running again hashes it.
    ChecksumBlockingFile stopped(dir.filePath(QStringLiteral("stopped.fifo")));
    state.openFile(stopped.url());
    EXPECT_TRUE(state.isRunning());
    EXPECT_FALSE(state.canRun());
    state.cancel();
    EXPECT_FALSE(state.isRunning());
    EXPECT_EQ(state.statusLine(), QString());
    EXPECT_EQ(state.fileName(), QStringLiteral("stopped.fifo"));
    stopped.release();
    settle();
    EXPECT_FALSE(state.digests());
    EXPECT_FALSE(state.problem());

    state.openFile(write(QStringLiteral("again.bin"), QByteArray("again")));
    state.cancel();
    ASSERT_TRUE(state.canRun());
    state.run();
    ASSERT_TRUE(finished());
    EXPECT_EQ(state.digests()->byteCount, 5);
    settle();
}

TEST_F(ChecksumStateTest, ProgressFollowsTheReadingAndEndsWithTheRun)
{
    ChecksumBlockingFile pipe(dir.filePath(QStringLiteral("growing.fifo")));
    QSignalSpy progress(&state, &ChecksumState::progressChanged);
    state.openFile(pipe.url());
    pipe.feed(checksumPattern(32768));
    // The run now waits for more; what it has read shows. A pipe has no size.
    ASSERT_TRUE(QTest::qWaitFor([this] { return state.bytesHashed() == 32768; }, checksumWaitMilliseconds));
    EXPECT_EQ(state.totalBytes(), 0);
    EXPECT_TRUE(state.isWorking());
    EXPECT_GE(progress.count(), 1);
    pipe.release();
    ASSERT_TRUE(finished());
    EXPECT_EQ(state.digests()->byteCount, 32768);
    EXPECT_EQ(state.bytesHashed(), 0);
}

TEST_F(ChecksumStateTest, AnUnreadableFileIsAProblemUntilTheNextInput)
{
    state.openFile(QUrl::fromLocalFile(dir.filePath(QStringLiteral("absent.bin"))));
    ASSERT_TRUE(finished());
    EXPECT_FALSE(state.digests());
    EXPECT_EQ(state.problem(), QStringLiteral("\u201Cabsent.bin\u201D could not be read: No such file or directory"));
    EXPECT_EQ(state.statusLine(), QStringLiteral("Cannot read the input"));
    EXPECT_FALSE(state.report());
    EXPECT_FALSE(state.canSave());

    state.takeText(QStringLiteral("x"));
    EXPECT_FALSE(state.problem());
    ASSERT_TRUE(finished());
    EXPECT_TRUE(state.digests());
}

// Open…, Paste and Save through the window, as the menus reach the tool.
TEST_F(ChecksumStateTest, TheWindowOpensPastesAndSavesThroughTheState)
{
    auto panels = std::make_shared<testing::FakeFilePanels>();
    AppServices services = testing::fakeServices();
    services.panels = panels;
    WindowModel model(services, std::nullopt, testing::stateTools());
    model.setTool(ToolKind::checksum);
    auto* checksum = model.stateAs<ChecksumState>(ToolKind::checksum);
    ASSERT_NE(checksum, nullptr);
    EXPECT_EQ(model.statusText(), QStringLiteral("Drop a file or paste text to hash"));
    EXPECT_EQ(model.saveTitle(), QStringLiteral("Save Checksums\u2026"));
    EXPECT_FALSE(model.canSave());

    const QUrl release = write(QStringLiteral("release-1.2.tar.gz"), QByteArray("tarball"));
    panels->chosenFiles.push_back({ release, write(QStringLiteral("other.bin"), QByteArray("other")) });
    model.openFile();
    ASSERT_TRUE(QTest::qWaitFor([&] { return checksum->digests().has_value(); }, checksumWaitMilliseconds));
    EXPECT_EQ(checksum->fileName(), QStringLiteral("release-1.2.tar.gz"));
    EXPECT_FALSE(panels->calls.front().allowsMultiple);
    EXPECT_EQ(model.statusText(), QStringLiteral("7 bytes hashed"));

    model.save();
    ASSERT_EQ(panels->calls.back().operation, "saveText");
    EXPECT_EQ(panels->calls.back().files.front().suggestedName, QStringLiteral("release-1.2.tar.sha256.txt"));
    EXPECT_EQ(panels->calls.back().text, QString::fromStdString(checksum->report()->renderText()));
    EXPECT_TRUE(panels->calls.back().text.startsWith(QStringLiteral("Checksums: release-1.2.tar.gz (7 bytes)")));

    // Pasted text replaces the file; without a file the report saves as "checksums".
    testing::paste(model, {}, QStringLiteral("hello"));
    EXPECT_FALSE(checksum->file());
    EXPECT_EQ(checksum->text(), QStringLiteral("hello"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return checksum->digests().has_value(); }, checksumWaitMilliseconds));
    model.save();
    EXPECT_EQ(panels->calls.back().files.front().suggestedName, QStringLiteral("checksums.sha256.txt"));

    testing::paste(model, { release }, QString());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return checksum->fileName().has_value() && checksum->digests().has_value(); }, checksumWaitMilliseconds));
    EXPECT_EQ(checksum->fileName(), QStringLiteral("release-1.2.tar.gz"));
    EXPECT_TRUE(checksum->text().isEmpty());
}

} // namespace
} // namespace vantrel::app
