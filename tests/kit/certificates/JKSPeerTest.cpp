/*
 * Checks the JKS code against Java's keytool in both directions. Stores made by write are listed,
 * refused under a wrong password and exported by keytool; stores that keytool has just made go
 * through read. OpenSSL then judges whether the keys that come out are the right ones. The fixture
 * class gives each test its own temporary directory and puts the passwords into the environment
 * before a command runs. Without keytool on the machine the tests are skipped, not failed.
 */
#include "certificates/JKS.h"
#include "support/Processes.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <sys/wait.h>

namespace vantrel::certificates::JKS {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives empty bytes and no error, so a missing file shows up only in
// the checks that follow.
Bytes readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const fs::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// VANTREL_TEST_DATA is a macro that must hold the path of the test data directory when this is
// compiled.
Bytes fixture(const std::string& name)
{
    return readFile(fs::path(VANTREL_TEST_DATA) / "jks" / name);
}

using Command = testsupport::ShellResult;

// Runs a shell command with standard error folded into the output. Passwords travel in the
// environment (keytool's -storepass:env), so no quoting is needed for non-ASCII text.
Command run(const std::string& command)
{
    return testsupport::runShell(command);
}

// Asks the shell to look the name up, without starting Java. Status 0 means that it was found.
bool haveKeytool()
{
    return run("command -v keytool").status == 0;
}

// Owns a directory with a unique name and deletes it with its contents on destruction. If it
// cannot be created, path() stays empty, which SetUp checks before a test uses it.
class TempDir
{
public:
    TempDir()
    {
        // mkdtemp replaces the X characters in place, so the pattern has to be a writable string.
        std::string pattern = (fs::temp_directory_path() / "vantrel-jks-XXXXXX").string();
        if (mkdtemp(pattern.data()))
            m_path = pattern;
    }
    ~TempDir()
    {
        // The overload with an error code does not throw on a file system error, which matters
        // inside a destructor.
        std::error_code ignored;
        if (!m_path.empty())
            fs::remove_all(m_path, ignored);
    }
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

using PKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

// Returns a null pointer when the bytes do not parse as PKCS#8, so callers have to test the result
// or compare it.
PKey pkcs8Key(const Bytes& der)
{
    // The d2i functions advance the pointer they are given, hence a copy and not the vector's own
    // pointer.
    const unsigned char* p = der.data();
    std::unique_ptr<PKCS8_PRIV_KEY_INFO, decltype(&PKCS8_PRIV_KEY_INFO_free)> info(
        d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, static_cast<long>(der.size())), PKCS8_PRIV_KEY_INFO_free);
    return PKey(info ? EVP_PKCS82PKEY(info.get()) : nullptr, EVP_PKEY_free);
}

Bytes certificateDER(X509* x509)
{
    // With a null output, i2d_X509 only reports the length. The second call writes the bytes and
    // moves p past them, so out.data() is not passed directly.
    const int length = i2d_X509(x509, nullptr);
    Bytes out(static_cast<std::size_t>(std::max(length, 0)));
    unsigned char* p = out.data();
    i2d_X509(x509, &p);
    return out;
}

// Contains characters outside ASCII, so both sides must turn them into the same password bytes
// before a digest can agree.
const char* const password = "s3cret-\u00fc\u20ac";
const char* const exportPassword = "export-pass"; // Java's PKCS#12 writer takes ASCII passwords only

class JKSPeer : public testing::Test
{
protected:
    // A skip or a fatal failure in here keeps the test body from running, so the tests may take
    // keytool and the directory for granted.
    void SetUp() override
    {
        if (!haveKeytool())
            GTEST_SKIP() << "keytool is not installed (Debian package openjdk-17-jre-headless); skipping JKS "
                            "peer tests";
        ASSERT_FALSE(m_dir.path().empty());
        // The commands inherit these variables from the test process. The last argument replaces a
        // value that is already set.
        setenv("VANTREL_JKS_PW", password, 1);
        setenv("VANTREL_JKS_WRONG", "not-the-password", 1);
        setenv("VANTREL_JKS_EXPORT", exportPassword, 1);
    }

    std::string keystore() const { return (m_dir.path() / "ours.jks").string(); }

    // Writes two keys and one trusted certificate, three entries in all, to the path from
    // keystore(). The RSA or EC nature of a key plays no part here: both go in as PKCS#8 bytes
    // with a chain of certificates.
    void writeOurs()
    {
        std::vector<KeyEntry> keys { { "server", fixture("server.pk8"),
                                         { fixture("server.der"), fixture("ca.der") } },
            { "ec-key", fixture("ec-key.pk8"), { fixture("ec.der") } } };
        std::vector<TrustedEntry> trusted { { "root", fixture("ca.der") } };
        const auto written = write(keys, trusted, password, Date { 1.7e9 });
        ASSERT_TRUE(written.ok());
        writeFile(keystore(), *written);
    }

    // GoogleTest builds a new fixture object for each test, so no keystore is carried over from
    // one test to the next.
    TempDir m_dir;
};

TEST_F(JKSPeer, KeytoolListsWhatWeWrite)
{
    writeOurs();
    const Command list
        = run("keytool -list -v -storetype JKS -keystore '" + keystore() + "' -storepass:env VANTREL_JKS_PW");
    ASSERT_EQ(list.status, 0) << list.output;
    // The strings are keytool's English wording. The chain of length 2 belongs to server and the
    // one of length 1 to ec-key.
    for (const char* expected :
        { "Your keystore contains 3 entries", "Alias name: server", "Alias name: ec-key", "Alias name: root",
            "Entry type: PrivateKeyEntry", "Entry type: trustedCertEntry", "Certificate chain length: 2",
            "Certificate chain length: 1", "CN=server.test", "CN=Fixture CA", "CN=ec.test" }) {
        SCOPED_TRACE(expected);
        EXPECT_NE(list.output.find(expected), std::string::npos) << list.output;
    }
}

TEST_F(JKSPeer, KeytoolRefusesAWrongPassword)
{
    writeOurs();
    const Command list
        = run("keytool -list -storetype JKS -keystore '" + keystore() + "' -storepass:env VANTREL_JKS_WRONG");
    EXPECT_NE(list.status, 0);
    // The message is checked along with the status, since keytool would also fail on a file it
    // could not parse.
    EXPECT_NE(list.output.find("password was incorrect"), std::string::npos) << list.output;
}

TEST_F(JKSPeer, KeytoolOpensOurProtectedKeys)
{
    writeOurs();
    const std::string p12 = (m_dir.path() / "out.p12").string();
    // Converting an entry to PKCS#12 makes keytool decrypt the key, which a mere listing does not
    // require.
    for (const char* alias : { "server", "ec-key" }) {
        SCOPED_TRACE(alias);
        // keytool would add to an existing store; removing the file leaves just one key for
        // PKCS12_parse to return.
        fs::remove(p12);
        const Command export_ = run("keytool -importkeystore -noprompt -srckeystore '" + keystore()
            + "' -srcstoretype JKS -srcstorepass:env VANTREL_JKS_PW -srcalias " + alias + " -destkeystore '"
            + p12 + "' -deststoretype PKCS12 -deststorepass:env VANTREL_JKS_EXPORT");
        ASSERT_EQ(export_.status, 0) << export_.output;

        const Bytes data = readFile(p12);
        const unsigned char* p = data.data();
        std::unique_ptr<PKCS12, decltype(&PKCS12_free)> pkcs12(
            d2i_PKCS12(nullptr, &p, static_cast<long>(data.size())), PKCS12_free);
        ASSERT_TRUE(pkcs12);
        EVP_PKEY* key = nullptr;
        X509* cert = nullptr;
        // The parsed key and certificate belong to the caller, so they are put into owning
        // pointers right after this check.
        ASSERT_EQ(PKCS12_parse(pkcs12.get(), exportPassword, &key, &cert, nullptr), 1);
        PKey ownedKey(key, EVP_PKEY_free);
        std::unique_ptr<X509, decltype(&X509_free)> ownedCert(cert, X509_free);

        const Bytes expectedKey = fixture(std::string(alias) + ".pk8");
        // Compares the keys themselves, because the same key may be encoded differently after its
        // way through PKCS#12. Only 1 means equal; other results include negative error codes.
        EXPECT_EQ(EVP_PKEY_eq(ownedKey.get(), pkcs8Key(expectedKey).get()), 1);
        EXPECT_EQ(certificateDER(cert), fixture(std::string(alias) == "server" ? "server.der" : "ec.der"));
    }
}

TEST_F(JKSPeer, WeReadWhatKeytoolMakesNow)
{
    const std::string store = (m_dir.path() / "fresh.jks").string();
    // The first run creates the store and the second adds to it.
    for (const char* args : { "-alias rsa-entry -keyalg RSA -keysize 2048 -dname CN=rsa.test",
             "-alias ec-entry -keyalg EC -groupname secp384r1 -dname CN=ec.test" }) {
        const Command made = run(std::string("keytool -genkeypair -noprompt -storetype JKS -keystore '")
            + store + "' -storepass:env VANTREL_JKS_PW -keypass:env VANTREL_JKS_PW -validity 30 " + args);
        ASSERT_EQ(made.status, 0) << made.output;
    }
    // Exporting the EC certificate and importing it under a new alias yields a trusted entry whose
    // exact bytes are known from the file.
    const Command cert = run("keytool -exportcert -storetype JKS -keystore '" + store
        + "' -storepass:env VANTREL_JKS_PW -alias ec-entry -file '" + (m_dir.path() / "ec.der").string()
        + "'");
    ASSERT_EQ(cert.status, 0) << cert.output;
    const Command imported = run("keytool -importcert -noprompt -storetype JKS -keystore '" + store
        + "' -storepass:env VANTREL_JKS_PW -alias trusted-ec -file '" + (m_dir.path() / "ec.der").string()
        + "'");
    ASSERT_EQ(imported.status, 0) << imported.output;

    const auto read = JKS::read(readFile(store), password);
    ASSERT_TRUE(read.ok());
    ASSERT_EQ(read->keys.size(), 2u);
    ASSERT_EQ(read->trusted.size(), 1u);
    EXPECT_EQ(read->trusted[0], (TrustedEntry { "trusted-ec", readFile(m_dir.path() / "ec.der") }));
    // Each key is checked against its own certificate, so the order in which keytool stored the
    // entries does not matter.
    for (const KeyEntry& entry : read->keys) {
        SCOPED_TRACE(entry.alias);
        ASSERT_EQ(entry.chain.size(), 1u);
        PKey key = pkcs8Key(entry.pkcs8);
        ASSERT_TRUE(key);
        const unsigned char* p = entry.chain[0].data();
        std::unique_ptr<X509, decltype(&X509_free)> x509(
            d2i_X509(nullptr, &p, static_cast<long>(entry.chain[0].size())), X509_free);
        ASSERT_TRUE(x509);
        EXPECT_EQ(X509_check_private_key(x509.get(), key.get()), 1);
    }
    EXPECT_EQ(JKS::read(readFile(store), "not-the-password").error(), Failure::wrongPassword());
}

} // namespace
} // namespace vantrel::certificates::JKS
