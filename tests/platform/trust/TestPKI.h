#pragma once

// A small PKI made with the openssl program at test time:
//   root          "Vantrel Test Root", self-signed CA
//   oldRoot       "Vantrel Old Root", self-signed CA
//   otherRoot     "Vantrel Other Root", self-signed CA that issued nothing here
//   crossRoot     a copy of root (same subject and key) signed by oldRoot
//   crossByOther  a copy of root signed by otherRoot
//   intermediate  "Vantrel Test Intermediate", issued by root
//   leaf          "leaf.test" (SAN leaf.test, 127.0.0.1; TLS server use), issued by intermediate, valid 2 days
//   clientLeaf    "client.test" for TLS client use only, issued by intermediate

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

namespace vantrel::testing {

class TestPKI
{
public:
    using Der = std::vector<std::uint8_t>;

    static bool opensslAvailable() { return std::system("command -v openssl >/dev/null 2>&1") == 0; }

    // Makes the material in a fresh temporary folder; ok() tells whether it worked.
    TestPKI()
    {
        char pattern[] = "/tmp/vantrel-pki-XXXXXX";
        if (!::mkdtemp(pattern))
            return;
        m_dir = pattern;
        const std::string script = R"(set -e
cd ")" + m_dir.string() + R"("
q() { "$@" >/dev/null 2>&1; }
cat > ca.ext <<EOT
basicConstraints=critical,CA:TRUE
keyUsage=critical,keyCertSign,cRLSign
subjectKeyIdentifier=hash
EOT
cat > leaf.ext <<EOT
basicConstraints=critical,CA:FALSE
keyUsage=critical,digitalSignature,keyEncipherment
extendedKeyUsage=serverAuth
subjectAltName=DNS:leaf.test,IP:127.0.0.1
EOT
cat > client.ext <<EOT
basicConstraints=critical,CA:FALSE
keyUsage=critical,digitalSignature
extendedKeyUsage=clientAuth
subjectAltName=DNS:client.test
EOT
for n in root oldRoot otherRoot intermediate leaf clientLeaf; do q openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out $n.key; done
q openssl req -new -x509 -key root.key -subj "/O=Vantrel Tests/CN=Vantrel Test Root" -days 3650 -sha256 -extensions v3_ca -addext "keyUsage=critical,keyCertSign,cRLSign" -out root.pem
q openssl req -new -x509 -key oldRoot.key -subj "/O=Vantrel Tests/CN=Vantrel Old Root" -days 3650 -sha256 -out oldRoot.pem
q openssl req -new -x509 -key otherRoot.key -subj "/O=Vantrel Tests/CN=Vantrel Other Root" -days 3650 -sha256 -out otherRoot.pem
q openssl req -new -key root.key -subj "/O=Vantrel Tests/CN=Vantrel Test Root" -out root.csr
q openssl x509 -req -in root.csr -CA oldRoot.pem -CAkey oldRoot.key -set_serial 77 -days 3650 -sha256 -extfile ca.ext -out crossRoot.pem
q openssl x509 -req -in root.csr -CA otherRoot.pem -CAkey otherRoot.key -set_serial 78 -days 3650 -sha256 -extfile ca.ext -out crossByOther.pem
q openssl req -new -key intermediate.key -subj "/O=Vantrel Tests/CN=Vantrel Test Intermediate" -out intermediate.csr
q openssl x509 -req -in intermediate.csr -CA root.pem -CAkey root.key -set_serial 2 -days 3650 -sha256 -extfile ca.ext -out intermediate.pem
q openssl req -new -key leaf.key -subj "/CN=leaf.test" -out leaf.csr
q openssl x509 -req -in leaf.csr -CA intermediate.pem -CAkey intermediate.key -set_serial 3 -days 2 -sha256 -extfile leaf.ext -out leaf.pem
q openssl req -new -key clientLeaf.key -subj "/CN=client.test" -out clientLeaf.csr
q openssl x509 -req -in clientLeaf.csr -CA intermediate.pem -CAkey intermediate.key -set_serial 4 -days 30 -sha256 -extfile client.ext -out clientLeaf.pem
for n in root oldRoot otherRoot crossRoot crossByOther intermediate leaf clientLeaf; do q openssl x509 -in $n.pem -outform DER -out $n.der; done
)";
        const std::string scriptPath = (m_dir / "make.sh").string();
        std::ofstream(scriptPath) << script;
        m_ok = std::system(("sh " + scriptPath).c_str()) == 0;
        if (m_ok) {
            root = read("root.der");
            oldRoot = read("oldRoot.der");
            otherRoot = read("otherRoot.der");
            crossRoot = read("crossRoot.der");
            crossByOther = read("crossByOther.der");
            intermediate = read("intermediate.der");
            leaf = read("leaf.der");
            clientLeaf = read("clientLeaf.der");
        }
    }
    ~TestPKI()
    {
        if (!m_dir.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(m_dir, ec);
        }
    }
    TestPKI(const TestPKI&) = delete;
    TestPKI& operator=(const TestPKI&) = delete;

    bool ok() const { return m_ok; }
    const std::filesystem::path& dir() const { return m_dir; }
    std::string pemPath(const std::string& name) const { return (m_dir / (name + ".pem")).string(); }

    // Writes a PEM bundle of the named certificates and returns its path.
    std::string bundle(const std::string& fileName, const std::vector<std::string>& names) const
    {
        const auto path = m_dir / fileName;
        std::ofstream out(path);
        for (const auto& name : names) {
            std::ifstream in(pemPath(name));
            out << std::string(std::istreambuf_iterator<char>(in), {});
        }
        return path.string();
    }

    Der root, oldRoot, otherRoot, crossRoot, crossByOther, intermediate, leaf, clientLeaf;

private:
    Der read(const std::string& name) const
    {
        std::ifstream in(m_dir / name, std::ios::binary);
        return Der(std::istreambuf_iterator<char>(in), {});
    }

    std::filesystem::path m_dir;
    bool m_ok = false;
};

// A test suite sharing one PKI made once for all its tests; each test skips where the openssl
// program is missing.
class TestPKISuite : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (TestPKI::opensslAvailable())
            pki = new TestPKI();
    }
    static void TearDownTestSuite()
    {
        delete pki;
        pki = nullptr;
    }
    void SetUp() override
    {
        if (!pki || !pki->ok())
            GTEST_SKIP() << "the openssl program is needed to make the test certificates";
    }

    static inline TestPKI* pki = nullptr;
};

} // namespace vantrel::testing
