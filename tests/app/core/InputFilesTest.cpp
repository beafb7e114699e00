#include "core/InputFiles.h"

#include "support/Files.h"

#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace vantrel::app {
namespace {

class InputFiles : public ::testing::Test
{
protected:
    QUrl write(const QString& name, const QByteArray& bytes)
    {
        return testing_support::putFile(dir, name, bytes);
    }
    QUrl missing(const QString& name) { return QUrl::fromLocalFile(dir.filePath(name)); }

    QTemporaryDir dir;
};

TEST_F(InputFiles, ReadsAFileWholeUnderItsLastPathComponent)
{
    const QByteArray bytes("-----BEGIN CERTIFICATE-----\n\0\xff\n", 32);
    auto read = readInputFile(write(QStringLiteral("leaf cert.pem"), bytes));
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read->name, QStringLiteral("leaf cert.pem"));
    EXPECT_EQ(read->data, bytes);

    // Two reads of the same file are two inputs.
    auto again = readInputFile(write(QStringLiteral("leaf cert.pem"), bytes));
    ASSERT_TRUE(again.ok());
    EXPECT_NE(again->id, read->id);
}

TEST_F(InputFiles, AFileThatCannotBeReadSaysWhyInASentence)
{
    QDir(dir.path()).mkdir(QStringLiteral("folder.pem"));
    struct Case
    {
        const char* name;
        QUrl file;
        QString reason;
    };
    const Case cases[] = {
        { "missing", missing(QStringLiteral("gone.pem")), QStringLiteral("No such file or directory.") },
        { "directory", missing(QStringLiteral("folder.pem")), QStringLiteral("Is a directory.") },
        { "device", QUrl::fromLocalFile(QStringLiteral("/dev/zero")), QStringLiteral("It is not a regular file.") },
        { "remote", QUrl(QStringLiteral("https://example.net/ca.pem")), QStringLiteral("It is not a local file.") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto read = readInputFile(c.file);
        ASSERT_FALSE(read.ok());
        EXPECT_EQ(read.error().name, c.file.fileName());
        EXPECT_EQ(read.error().reason, c.reason);
        EXPECT_FALSE(read.error().tooLarge);
    }
}

TEST_F(InputFiles, AFileLargerThanTheEngineTakesIsRefusedBeforeItIsRead)
{
    // Sparse: the size is there without the bytes on disk.
    QFile big(dir.filePath(QStringLiteral("disk.img")));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    ASSERT_TRUE(big.resize(maxInputFileSize + 1));
    big.close();

    auto read = readInputFile(QUrl::fromLocalFile(big.fileName()));
    ASSERT_FALSE(read.ok());
    EXPECT_TRUE(read.error().tooLarge);
    EXPECT_EQ(read.error().name, QStringLiteral("disk.img"));
    EXPECT_EQ(read.error().reason, QStringLiteral("It is larger than 256 MiB, the most the engine can read."));
}

TEST_F(InputFiles, TheLimitItselfIsAllowed)
{
    EXPECT_TRUE(readInputFile(write(QStringLiteral("four"), "1234"), 4).ok());
    auto five = readInputFile(write(QStringLiteral("five"), "12345"), 4);
    ASSERT_FALSE(five.ok());
    EXPECT_TRUE(five.error().tooLarge);
    EXPECT_EQ(five.error().reason, QStringLiteral("It is larger than 4 bytes, the most the engine can read."));
}

TEST_F(InputFiles, EachFileSkipsTheUnreadableInOrder)
{
    const QList<QUrl> files = { write(QStringLiteral("b.pem"), "B"), missing(QStringLiteral("gone.pem")),
        write(QStringLiteral("a.key"), "A") };
    auto read = readEachInputFile(files);
    ASSERT_TRUE(read.ok());
    ASSERT_EQ(read->size(), 2);
    EXPECT_EQ(read->at(0).name, QStringLiteral("b.pem"));
    EXPECT_EQ(read->at(1).name, QStringLiteral("a.key"));
    EXPECT_EQ(read->at(1).data, QByteArray("A"));

    auto none = readEachInputFile({ missing(QStringLiteral("x")), missing(QStringLiteral("y")) });
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(none->isEmpty());
}

TEST_F(InputFiles, EachFileStopsAtAFileTooLarge)
{
    const QList<QUrl> files = { write(QStringLiteral("small.pem"), "12"), missing(QStringLiteral("gone.pem")),
        write(QStringLiteral("big.p12"), "123456") };
    auto read = readEachInputFile(files, 4);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().name, QStringLiteral("big.p12"));
    EXPECT_TRUE(read.error().tooLarge);
}

TEST(PastedText, OneLineValuesAndEngineInputsAreBounded)
{
    const QString label(63, QLatin1Char('a'));
    const QString longest = QStringList { label, label, label, label }.join(QLatin1Char('.'));
    struct Case
    {
        const char* name;
        QString text;
        std::optional<QString> problem;
    };
    const Case cases[] = {
        { "a name", QStringLiteral("example.net"), std::nullopt },
        { "255 bytes", longest, std::nullopt },
        { "256 bytes", longest + QLatin1Char('a'), QStringLiteral("The pasted name is longer than 255 bytes.") },
        // 128 characters of two bytes each.
        { "256 bytes of UTF-8", QString(128, QChar(0xe9)), QStringLiteral("The pasted name is longer than 255 bytes.") },
        { "two lines", QStringLiteral("a.example\nb.example"), QStringLiteral("The pasted name is more than one line.") },
        { "a carriage return", QStringLiteral("a.example\r"), QStringLiteral("The pasted name is more than one line.") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pastedLineProblem(c.text, QStringLiteral("name")), c.problem);
    }

    // Pasted text for the engine: the limit counts UTF-8 bytes.
    EXPECT_FALSE(pastedTextProblem(QString(4, QChar(0xe9)), 8));
    const auto tooLarge = pastedTextProblem(QString(5, QChar(0xe9)), 8);
    ASSERT_TRUE(tooLarge);
    EXPECT_EQ(tooLarge->name, QStringLiteral("Pasted text"));
    EXPECT_EQ(tooLarge->reason, QStringLiteral("It is larger than 8 bytes, the most the engine can read."));
}

TEST(PastedContent, KeepsLocalFilesAndTrimsTheText)
{
    QMimeData data;
    data.setUrls({ QUrl::fromLocalFile(QStringLiteral("/tmp/a.pem")), QUrl(QStringLiteral("https://example.net/")),
        QUrl::fromLocalFile(QStringLiteral("/tmp/b.pem")) });
    data.setText(QStringLiteral("  \t/tmp/a.pem\n"));
    const PastedContent pasted = pastedContent(&data);
    EXPECT_EQ(pasted.files,
        (QList<QUrl> { QUrl::fromLocalFile(QStringLiteral("/tmp/a.pem")), QUrl::fromLocalFile(QStringLiteral("/tmp/b.pem")) }));
    EXPECT_EQ(pasted.text, QStringLiteral("/tmp/a.pem"));

    QMimeData text;
    text.setText(QStringLiteral("\n  example.net:8443 \r\n"));
    EXPECT_TRUE(pastedContent(&text).files.isEmpty());
    EXPECT_EQ(pastedContent(&text).text, QStringLiteral("example.net:8443"));

    EXPECT_TRUE(pastedContent(nullptr).text.isEmpty());
}

} // namespace
} // namespace vantrel::app
