#include "core/FileWriting.h"

#include "core/ContentTypes.h"
#include "support/Files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantrel::app {
namespace {

using namespace testing_support;

const QByteArray certificatePEM = "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n";
const QByteArray keyPEM = "-----BEGIN PRIVATE KEY-----\nMC4CAQAwBQYDK2VwBCIEI\n-----END PRIVATE KEY-----\n";

// An Ed25519 key as unencrypted PKCS#8 DER, and its public key as SPKI DER.
QByteArray ed25519PrivateDER()
{
    return QByteArray::fromHex("302e020100300506032b657004220420") + QByteArray(32, '\x11');
}
QByteArray ed25519PublicDER()
{
    return QByteArray::fromHex("302a300506032b6570032100") + QByteArray(32, '\x22');
}

TEST(KeyMaterial, ReadsTheBytesAndTheContentType)
{
    EXPECT_EQ(keyMaterial(certificatePEM), KeyMaterial::none);
    EXPECT_EQ(keyMaterial(keyPEM), KeyMaterial::unencryptedKey);
    EXPECT_EQ(keyMaterial(certificatePEM + keyPEM), KeyMaterial::unencryptedKey);
    EXPECT_EQ(keyMaterial("-----BEGIN RSA PRIVATE KEY-----\nMIIE\n-----END RSA PRIVATE KEY-----\n"),
        KeyMaterial::unencryptedKey);
    EXPECT_EQ(keyMaterial("-----BEGIN EC PRIVATE KEY-----\nMHc\n-----END EC PRIVATE KEY-----\n"),
        KeyMaterial::unencryptedKey);
    EXPECT_EQ(
        keyMaterial("-----BEGIN ENCRYPTED PRIVATE KEY-----\nMIIF\n-----END ENCRYPTED PRIVATE KEY-----\n"),
        KeyMaterial::protectedKey);
    EXPECT_EQ(
        keyMaterial(
            "-----BEGIN RSA PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\nDEK-Info: AES-128-CBC,00\n\nMIIE\n"
            "-----END RSA PRIVATE KEY-----\n"),
        KeyMaterial::protectedKey);
    EXPECT_EQ(keyMaterial("-----BEGIN PUBLIC KEY-----\nMCow\n-----END PUBLIC KEY-----\n"), KeyMaterial::none);
    EXPECT_EQ(keyMaterial("-----BEGIN CERTIFICATE REQUEST-----\nMIIC\n-----END CERTIFICATE REQUEST-----\n"),
        KeyMaterial::none);

    EXPECT_EQ(keyMaterial(ed25519PrivateDER()), KeyMaterial::unencryptedKey);
    EXPECT_EQ(keyMaterial(ed25519PublicDER()), KeyMaterial::none);
    // EncryptedPrivateKeyInfo: an algorithm, then one OCTET STRING.
    EXPECT_EQ(
        keyMaterial(QByteArray::fromHex("300e300506032b65700405aabbccddee")), KeyMaterial::protectedKey);
    // A PKCS#12 bundle (version 3) and JKS and JCEKS keystores.
    EXPECT_EQ(keyMaterial(QByteArray::fromHex("3008020103300306012a")), KeyMaterial::protectedKey);
    EXPECT_EQ(keyMaterial(QByteArray::fromHex("feedfeed00000002")), KeyMaterial::protectedKey);
    EXPECT_EQ(keyMaterial(QByteArray::fromHex("cececece00000002")), KeyMaterial::protectedKey);
    // A certificate's DER shape (a SEQUENCE of SEQUENCEs) and random bytes are no keys.
    EXPECT_EQ(keyMaterial(QByteArray::fromHex("300a3003020102300306012a")), KeyMaterial::none);
    EXPECT_EQ(keyMaterial("plain text"), KeyMaterial::none);
    EXPECT_EQ(keyMaterial({}), KeyMaterial::none);

    // The content type adds what the bytes do not show.
    EXPECT_EQ(keyMaterial("opaque", QString::fromLatin1(privateKeyType)), KeyMaterial::unencryptedKey);
    EXPECT_EQ(keyMaterial("opaque", QString::fromLatin1(pkcs12Type)), KeyMaterial::protectedKey);
    EXPECT_EQ(keyMaterial("opaque", QString::fromLatin1(javaKeystoreType)), KeyMaterial::protectedKey);
    EXPECT_EQ(keyMaterial("opaque", QString::fromLatin1(certificateType)), KeyMaterial::none);
    EXPECT_EQ(keyMaterial(keyPEM, QString::fromLatin1(certificateType)), KeyMaterial::unencryptedKey);
}

TEST(UniqueDestination, NumbersTheNameUntilItIsFree)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.path();
    EXPECT_EQ(uniqueDestination(folder, "a.pem"), folder + "/a.pem");
    put(folder + "/a.pem", "old");
    EXPECT_EQ(uniqueDestination(folder, "a.pem"), folder + "/a 2.pem");
    put(folder + "/a 2.pem", "old");
    EXPECT_EQ(uniqueDestination(folder, "a.pem"), folder + "/a 3.pem");
    put(folder + "/bundle", "old");
    EXPECT_EQ(uniqueDestination(folder, "bundle"), folder + "/bundle 2");
    EXPECT_EQ(uniqueDestination(folder, "x.tar.gz"), folder + "/x.tar.gz");
    // A dangling link is taken: the name is not free.
    ASSERT_EQ(::symlink("/nonexistent/target", QFile::encodeName(folder + "/link.pem").constData()), 0);
    EXPECT_EQ(uniqueDestination(folder, "link.pem"), folder + "/link 2.pem");
}

TEST(ReserveNewFile, NeverTakesAnExistingFileOrLink)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkdir("out"));
    const QString folder = dir.filePath("out");
    put(folder + "/a.pem", "old");
    ASSERT_EQ(::symlink("/nonexistent/target", QFile::encodeName(folder + "/a 2.pem").constData()), 0);

    const Reservation first = reserveNewFile(folder, "a.pem", false);
    ASSERT_TRUE(first.error.isEmpty()) << first.error.toStdString();
    EXPECT_EQ(first.path, folder + "/a 3.pem");
    EXPECT_EQ(QFileInfo(first.path).size(), 0);
    EXPECT_EQ(readAll(folder + "/a.pem"), "old");
    EXPECT_TRUE(QFileInfo(folder + "/a 2.pem").isSymLink());

    const Reservation second = reserveNewFile(folder, "a.pem", true);
    EXPECT_EQ(second.path, folder + "/a 4.pem");
    EXPECT_EQ(mode(second.path), 0600u);

    for (const QString& bad :
        { QStringLiteral("../x"), QStringLiteral(".."), QStringLiteral(""), QStringLiteral("a/b") }) {
        const Reservation refused = reserveNewFile(folder, bad, false);
        EXPECT_FALSE(refused.error.isEmpty()) << bad.toStdString();
    }
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size(), 4);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
        QStringList { "out" });
}

TEST(WriteAtomically, WritesAndKeepsTheUsualModeForOrdinaryFiles)
{
    const Umask mask(022);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("cert.pem");
    EXPECT_FALSE(writeAtomically(path, certificatePEM, false));
    EXPECT_EQ(readAll(path), certificatePEM);
    EXPECT_EQ(mode(path), 0644u);
    EXPECT_FALSE(writeAtomically(path, "again", false));
    EXPECT_EQ(readAll(path), "again");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

// A symbolic link at the destination is replaced by the file; what it pointed at is left alone.
TEST(WriteAtomically, ALinkIsReplacedAndItsTargetKept)
{
    const Umask mask(022);
    const struct
    {
        const char* name;
        bool ownerOnly;
        bool dangling;
        unsigned expectedMode;
    } cases[] = {
        {"link to a file", false, false, 0644u},
        {"link to a file, key material", true, false, 0600u},
        {"dangling link", false, true, 0644u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString target = dir.filePath("elsewhere.txt");
        if (!c.dangling)
            put(target, "precious");
        const QString path = dir.filePath("session.json");
        ASSERT_TRUE(QFile::link(target, path));
        EXPECT_FALSE(writeAtomically(path, "written", c.ownerOnly));
        EXPECT_FALSE(QFileInfo(path).isSymLink());
        EXPECT_EQ(readAll(path), "written");
        EXPECT_EQ(mode(path), c.expectedMode);
        if (c.dangling) {
            EXPECT_FALSE(QFileInfo::exists(target));
        } else {
            EXPECT_EQ(readAll(target), "precious");
            EXPECT_EQ(mode(target), 0644u);
        }
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), c.dangling ? 1 : 2)
            << "no temporary file is left behind";
    }
}

TEST(WriteAtomically, KeyMaterialIsReadableByItsOwnerOnly)
{
    const Umask mask(022);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fresh = dir.filePath("server-key.pem");
    EXPECT_FALSE(writeAtomically(fresh, keyPEM, true));
    EXPECT_EQ(readAll(fresh), keyPEM);
    EXPECT_EQ(mode(fresh), 0600u);

    // An existing world-readable file overwritten with a key ends 0600 as well.
    const QString existing = dir.filePath("old.pem");
    put(existing, "old");
    ASSERT_TRUE(QFile::setPermissions(
        existing, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    EXPECT_FALSE(writeAtomically(existing, keyPEM, true));
    EXPECT_EQ(readAll(existing), keyPEM);
    EXPECT_EQ(mode(existing), 0600u);
}

TEST(WriteAtomically, AFailedWriteKeepsTheOldFileAndLeavesNothingBehind)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("report.txt");
    put(path, "the old report");
    ASSERT_TRUE(QFile::setPermissions(
        path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    const QByteArray big(64 * 1024, 'x');
    std::optional<QString> failure;
    std::optional<QString> keyFailure;
    std::optional<QString> reservedFailure;
    const QString reserved = dir.filePath("new.pem");
    put(reserved, "");
    {
        const FileSizeLimit limit(1024);
        failure = writeAtomically(path, big, false);
        keyFailure = writeAtomically(path, big + keyPEM, true);
        reservedFailure = writeAtomically(reserved, big, false, true);
    }
    ASSERT_TRUE(failure);
    EXPECT_EQ(*failure, qt_error_string(EFBIG));
    ASSERT_TRUE(keyFailure);
    EXPECT_EQ(readAll(path), "the old report");
    // The mode switched to 0600 for the key is given back.
    EXPECT_EQ(mode(path), 0644u);
    // The empty file reserved for the write is removed; no temporary file stays.
    ASSERT_TRUE(reservedFailure);
    EXPECT_FALSE(QFileInfo::exists(reserved));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList { "report.txt" });
}

TEST(WriteAtomically, ANewKeyThatFailsLeavesNoFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("key.pem");
    std::optional<QString> failure;
    {
        const FileSizeLimit limit(16);
        failure = writeAtomically(path, keyPEM, true);
    }
    EXPECT_TRUE(failure);
    EXPECT_FALSE(QFileInfo::exists(path)) << QFileInfo(path).size();
}

TEST(WriteAtomically, AMissingFolderIsAFailureWithTheSystemsText)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto failure = writeAtomically(dir.filePath("missing/x.pem"), "x", false);
    ASSERT_TRUE(failure);
    EXPECT_FALSE(failure->isEmpty());
    const auto keyFailure = writeAtomically(dir.filePath("missing/key.pem"), keyPEM, true);
    ASSERT_TRUE(keyFailure);
    EXPECT_EQ(*keyFailure, qt_error_string(ENOENT));
}

// A full disk and a used-up quota are said in plain words, from the system's error number or from
// the text a file keeps of it; any other failure keeps the system's text.
TEST(WriteErrorText, SaysWhenTheDiskOrTheQuotaIsFull)
{
    const struct
    {
        int error;
        const char* text;
    } cases[] = {
        { ENOSPC, "The disk is full" },
        { EDQUOT, "Your disk quota is full" },
        { EACCES, "Permission denied" },
        { 0, "Unknown error" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(writeErrorText(c.error), QString::fromUtf8(c.text));
    }
    // /dev/full refuses every byte with ENOSPC, through the calls a file on a full disk makes.
    QFile device(QStringLiteral("/dev/full"));
    ASSERT_TRUE(device.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    EXPECT_EQ(device.write("bytes"), -1);
    EXPECT_EQ(writeErrorText(device), QStringLiteral("The disk is full"));
}

} // namespace
} // namespace vantrel::app
