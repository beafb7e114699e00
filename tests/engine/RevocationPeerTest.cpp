/*
 * Runs checkRevocation against a small certificate authority on the local machine and compares the
 * status, the signature verdict and the problem texts it reports. The suite's setup starts the CRL
 * web server first, because the certificates carry both its port and the responder's, then makes
 * the certificates and starts the OCSP responders. The directory, processes and ports are static
 * and shared by the fixture's tests, which build a request from the files there and then switch
 * off a check or override a URL. Some tests add a server, a responder or CRL files of their own.
 */
#include "crypto/Handles.h"
#include "engine/EngineError.h"
#include "engine/Revocation.h"

#include "scripts/ScriptedServer.h"

#include <gtest/gtest.h>

#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <ctime>
#include <memory>
#include <string>
#include <thread>

namespace vantrel::engine {
namespace {

using nlohmann::json;
using protocol::RevocationRequest;
using protocol::RevocationStatus;
using testpeers::Process;
using testpeers::ScriptedServer;
using testpeers::TempDir;

// Passes the file's content on undecoded: for a .pem file the request carries the PEM text itself,
// not DER.
Bytes fileBytes(const std::string& path)
{
    const std::string text = testpeers::readFile(path);
    return Bytes(text.begin(), text.end());
}

// A CA made with `openssl ca` (index.txt, CRLs), a second CA, leaves that are good, revoked
// (keyCompromise) and unknown to the index, two `openssl ocsp` responders (one signing with an
// unrelated key) and a python http.server for the CRLs; all on 127.0.0.1, made once per suite.
class Revocation : public ::testing::Test
{
protected:
    // Does not fail when something is missing: each early exit leaves s_dir null, and SetUp turns
    // that into a skip of each test.
    static void SetUpTestSuite()
    {
        if (!testpeers::hasProgram("openssl") || !testpeers::hasProgram("python3"))
            return;
        s_dir = std::make_unique<TempDir>();
        // The web server is started on this directory, so it has to exist first. The CRLs are put
        // there later, while the server is already running.
        std::filesystem::create_directories(path("www"));
        // Port 0 lets the system choose a free port, and -u turns off Python's buffering so that
        // the line naming the port arrives at once instead of staying in the buffer.
        s_http = std::make_unique<Process>(
            std::vector<std::string>{"python3", "-u", "-m", "http.server", "--bind", "127.0.0.1", "--directory",
                                     path("www"), "0"},
            true, s_dir->path("peers.log"));
        // "Serving HTTP on 127.0.0.1 port <n> (...) ..."
        s_crlPort = testsupport::reportedPort(s_http->readLine(60) + "\n", "port").value_or(0);
        // Zero means that no port was reported. The teardown also resets s_dir, which makes the
        // tests skip.
        if (s_crlPort == 0) {
            TearDownTestSuite();
            return;
        }
        // The certificates name the responder's URL, so it cannot pick its own port: the PKI is made
        // again for a fresh port when another program took the port before the responder bound it.
        bool made = false;
        s_ocsp = testsupport::startOnFreePort([&](std::uint16_t port) {
            // Has to be set before makePKI runs, because makeCA writes ocspURL() into the
            // extensions that the leaves receive. With the old port in place they would point to
            // the wrong address.
            s_ocspPort = port;
            std::unique_ptr<Process> responder;
            made = makePKI();
            if (made) {
                responder = startResponder("ca/ca", std::to_string(port), "ocsp.log");
                // Only an address in use gives up the responder and so asks for another port. A
                // responder that ended for some other reason is handed back as it is, and the
                // check after startOnFreePort finds that it has no port.
                if (!acceptedPort(*responder, "ocsp.log") && testsupport::addressInUse(readLog("ocsp.log")))
                    responder.reset();
            }
            return responder;
        });
        // Covers a PKI that could not be made, no responder at all, and a responder that ended
        // before it listened. For a running one, acceptedPort finds the line already in the log
        // and returns quickly.
        if (!made || !s_ocsp || !acceptedPort(*s_ocsp, "ocsp.log")) {
            TearDownTestSuite();
            return;
        }
        // Answers from the index of "ca" but signs with the key of "other". It can take port 0,
        // because no certificate names it; the test that uses it overrides the URL.
        s_wrongSigner = startResponder("other/ca", "0", "wrong-signer.log");
        s_wrongSignerPort = acceptedPort(*s_wrongSigner, "wrong-signer.log");
        if (s_wrongSignerPort == 0)
            TearDownTestSuite();
    }

    // An `openssl ocsp` responder for `ca`'s index on `port`, signing with `signer`.pem and .key.
    static std::unique_ptr<Process> startResponder(const std::string& signer, const std::string& port,
                                                   const std::string& log, const std::string& ca = "ca")
    {
        // acceptedPort finds the port by reading this log, so an ACCEPT line left by an earlier
        // responder would be taken for the new one's. The error code keeps a log that does not
        // exist yet from throwing.
        std::error_code ignored;
        std::filesystem::remove(path(log), ignored);
        // With -ignore_err the responder goes on after a malformed request instead of ending, so
        // one bad request cannot take it away from later tests.
        return std::make_unique<Process>(
            std::vector<std::string>{"openssl", "ocsp", "-index", path(ca + "/index.txt"), "-port", port, "-rsigner",
                                     path(signer + ".pem"), "-rkey", path(signer + ".key"), "-CA",
                                     path(ca + "/ca.pem"), "-ignore_err"},
            false, path(log));
    }

    static std::string readLog(const std::string& log) { return testpeers::readFile(path(log)); }

    // The port from the responder's "ACCEPT [::]:<port> PID=<pid>", once it listens; 0 when it ended first.
    // The responder serves one connection at a time: a connect-only probe would hold it up.
    static std::uint16_t acceptedPort(Process& responder, const std::string& log)
    {
        std::optional<std::uint16_t> port;
        // Polls until the log names a port or the process has ended, so a responder that fails at
        // once does not cost the full sixty seconds. Either an early end or a timeout leaves the
        // optional empty, which gives 0.
        testsupport::waitUntil([&] {
            port = testsupport::reportedPort(readLog(log), "ACCEPT");
            return port || !responder.running();
        }, std::chrono::seconds(60));
        return port.value_or(0);
    }

    // Stops the processes before removing the directory that holds their logs, keys and index. It
    // also runs from a failed setup and then again at the end of the suite, which works because
    // resetting an empty pointer does nothing.
    static void TearDownTestSuite()
    {
        s_ocsp.reset();
        s_wrongSigner.reset();
        s_http.reset();
        s_dir.reset();
    }

    // A null s_dir is the one sign of an incomplete setup, whatever its cause. The skip also
    // protects path(), which dereferences the pointer.
    void SetUp() override
    {
        if (!s_dir)
            GTEST_SKIP() << "openssl and python3 are needed for the OCSP responder and the CRL server";
    }

    static std::string path(const std::string& name) { return s_dir->path(name); }
    static std::string crlURL(const std::string& name) { return "http://127.0.0.1:" + std::to_string(s_crlPort) + "/" + name; }
    // Ends up in the certificates and is compared as exact text in the tests, so the final slash
    // matters.
    static std::string ocspURL() { return "http://127.0.0.1:" + std::to_string(s_ocspPort) + "/"; }

    // Success means exit status 0. What the command prints goes to openssl.log in the suite's
    // directory, the place to look when the PKI cannot be made.
    static bool openssl(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), "openssl");
        return testpeers::run(arguments, path("openssl.log")) == 0;
    }

    // A CA's folder for `openssl ca`; self-signed, or issued by `parent` when one is named.
    static bool makeCA(const std::string& name, const std::string& commonName, const std::string& parent = "")
    {
        const std::string dir = path(name);
        // Creates the CA's own directory on the way, so the files below can be written.
        std::filesystem::create_directories(dir + "/new");
        // Starts with an empty index and fixed numbers, so a second makePKI for another port does
        // not see certificates of the first. The serial is hexadecimal: the first certificate
        // issued gets 0x1000, which is 4096.
        testpeers::writeFile(dir + "/index.txt", "");
        testpeers::writeFile(dir + "/serial", "1000\n");
        testpeers::writeFile(dir + "/crlnumber", "1000\n");
        // One configuration serves the database settings and the extension sections that issue()
        // picks by name. The leaf section puts an ldap address before two http ones, so a test can
        // see that the first http address is taken, not simply the first. With unique_subject off,
        // a repeated common name is no obstacle.
        testpeers::writeFile(dir + "/ca.cnf",
                             "[ ca ]\ndefault_ca = own\n[ own ]\ndir = " + dir +
                                 "\ndatabase = $dir/index.txt\nnew_certs_dir = $dir/new\ncertificate = $dir/ca.pem\n"
                                 "private_key = $dir/ca.key\nserial = $dir/serial\ncrlnumber = $dir/crlnumber\n"
                                 "default_md = sha256\ndefault_days = 30\ndefault_crl_days = 7\npolicy = any\n"
                                 "unique_subject = no\n[ any ]\ncommonName = supplied\n"
                                 "[ subca ]\nbasicConstraints = critical,CA:TRUE\n"
                                 "keyUsage = critical,keyCertSign,cRLSign,digitalSignature\n"
                                 "[ responder ]\nbasicConstraints = CA:FALSE\nextendedKeyUsage = OCSPSigning\n"
                                 "[ plain ]\nbasicConstraints = CA:FALSE\n[ leaf ]\n"
                                 "basicConstraints = CA:FALSE\nauthorityInfoAccess = OCSP;URI:" +
                                 ocspURL() + "\ncrlDistributionPoints = URI:ldap://127.0.0.1/skip, URI:" +
                                 crlURL("ca.crl") + ", URI:" + crlURL("second.crl") + "\n");
        // issue() writes name/ca.key and name/ca.pem, the same places as the self-signed command
        // below, so later steps need not know which kind of CA it is. The parent must exist
        // already, as its key and its "subca" section are used.
        if (!parent.empty())
            return issue(name + "/ca", commonName, parent, "subca");
        return openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-subj",
                        "/CN=" + commonName, "-keyout", dir + "/ca.key", "-out", dir + "/ca.pem", "-days", "30",
                        "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                        "keyUsage=critical,keyCertSign,cRLSign,digitalSignature"});
    }

    // `name`.key and `name`.pem, issued through `ca`'s index with the extensions of `section`;
    // `more` adds to the `openssl ca` command (dates).
    static bool issue(const std::string& name, const std::string& commonName, const std::string& ca,
                      const std::string& section, const std::vector<std::string>& more = {})
    {
        // Makes a new key and a signing request first; the CA then turns the request into the
        // certificate and enters it in its index, where the OCSP responder will find it.
        const std::string base = path(name);
        if (!openssl({"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-subj",
                      "/CN=" + commonName, "-keyout", base + ".key", "-out", base + ".csr"}))
            return false;
        // The -batch option stops openssl from asking for confirmation, which would hang the
        // suite, and -notext keeps the readable dump out of the .pem file. The section is looked
        // up in the issuing CA's configuration, not the subject's.
        std::vector<std::string> arguments{"ca", "-batch", "-notext", "-config", path(ca + "/ca.cnf"),
                                           "-extensions", section, "-in", base + ".csr", "-out", base + ".pem"};
        arguments.insert(arguments.end(), more.begin(), more.end());
        return openssl(arguments);
    }

    // Decides whether the CA's index knows the leaf. One made outside it is properly signed, but
    // the responder has no record of it and answers "unknown".
    static bool makeLeaf(const std::string& name, bool throughIndex)
    {
        if (throughIndex)
            return issue(name, name + ".test", "ca", "leaf");
        const std::string base = path(name);
        if (!openssl({"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-subj",
                      "/CN=" + name + ".test", "-keyout", base + ".key", "-out", base + ".csr"}))
            return false;
        // Signs directly with the CA key, past `openssl ca`, so that nothing is entered in the
        // index. The decimal serial 4242 is 0x1092, clear of the few numbers the CA hands out from
        // 0x1000 on.
        return openssl({"x509", "-req", "-in", base + ".csr", "-CA", path("ca/ca.pem"), "-CAkey", path("ca/ca.key"),
                        "-set_serial", "4242", "-days", "30", "-extfile", path("ca/ca.cnf"), "-extensions", "leaf",
                        "-out", base + ".pem"});
    }

    static bool makePKI()
    {
        // These 18 bytes and the .txt ending give the size and the text/plain type that the
        // CRLVariants test expects in the problem text.
        testpeers::writeFile(path("www/notcrl.txt"), "this is not a CRL\n");
        // The chain stops at the first failure, and its order matters: a CA before what it issues,
        // and the revocation before the CRLs, which would otherwise be empty. The expired.crl file
        // is valid for one second. The last four certificates are the candidate signers for "sub":
        // one proper, one without the OCSP usage, one from the other CA, and one whose validity
        // has long ended.
        return makeCA("ca", "Vantrel Test CA") && makeCA("other", "Other Test CA") && makeLeaf("good", true) &&
               makeLeaf("revoked", true) && makeLeaf("unknown", false) &&
               openssl({"ca", "-config", path("ca/ca.cnf"), "-revoke", path("revoked.pem"), "-crl_reason",
                        "keyCompromise"}) &&
               openssl({"ca", "-config", path("ca/ca.cnf"), "-gencrl", "-out", path("www/ca.crl")}) &&
               openssl({"ca", "-config", path("ca/ca.cnf"), "-gencrl", "-crlsec", "1", "-out", path("www/expired.crl")}) &&
               openssl({"crl", "-in", path("www/ca.crl"), "-outform", "DER", "-out", path("www/ca.der.crl")}) &&
               openssl({"ca", "-config", path("other/ca.cnf"), "-gencrl", "-out", path("www/other.crl")}) &&
               // An intermediate with its own leaf and responder certificates.
               makeCA("sub", "Vantrel Sub CA", "ca") && issue("subleaf", "subleaf.test", "sub", "leaf") &&
               issue("delegated", "delegated", "sub", "responder") &&
               issue("without-eku", "without-eku", "sub", "plain") &&
               issue("foreign", "foreign", "other", "responder") &&
               issue("lapsed", "lapsed", "sub", "responder",
                     {"-startdate", "20200101000000Z", "-enddate", "20200201000000Z"});
    }

    // Both checks are on and no URL is overridden, so the addresses come from the certificate.
    // Tests change the fields they need on the returned copy.
    static RevocationRequest request(const std::string& leaf, const std::string& issuer = "ca/ca.pem")
    {
        return RevocationRequest{fileBytes(path(leaf)), fileBytes(path(issuer)), true, true, std::nullopt, std::nullopt, 5};
    }

    // Non-null from the start of setup until teardown; once setup is over, it tells SetUp whether
    // the environment is complete.
    static inline std::unique_ptr<TempDir> s_dir;
    static inline std::unique_ptr<Process> s_ocsp;
    static inline std::unique_ptr<Process> s_wrongSigner;
    static inline std::unique_ptr<Process> s_http;
    // Rewritten for each port that is tried, so it is final only after startOnFreePort returns.
    static inline std::uint16_t s_ocspPort = 0;
    static inline std::uint16_t s_wrongSignerPort = 0;
    static inline std::uint16_t s_crlPort = 0;
};

// The plain path, with both answers from the addresses in the certificate.
TEST_F(Revocation, GoodRevokedAndUnknownByOCSPAndCRL)
{
    struct Case
    {
        const char* leaf;
        RevocationStatus ocsp;
        RevocationStatus crl;
        std::optional<std::string> reason;
    };
    // The third leaf shows where the two sources differ: the responder has to know a certificate
    // to call it good, while a CRL lists just the revoked ones, so a serial it lacks counts as
    // good.
    const Case cases[] = {
        {"good.pem", RevocationStatus::good, RevocationStatus::good, std::nullopt},
        {"revoked.pem", RevocationStatus::revoked, RevocationStatus::revoked, "keyCompromise"},
        {"unknown.pem", RevocationStatus::unknown, RevocationStatus::good, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.leaf);
        const auto result = checkRevocation(request(c.leaf));
        EXPECT_TRUE(result.issuerMatches);
        // Fatal, because the next line dereferences the optional.
        ASSERT_TRUE(result.ocsp.has_value());
        const auto& ocsp = *result.ocsp;
        EXPECT_EQ(ocsp.url, ocspURL()) << "the certificate's own responder";
        EXPECT_EQ(ocsp.problem, std::nullopt);
        EXPECT_EQ(ocsp.status, c.ocsp);
        // Both sources draw on the same index, so one expected reason serves for the OCSP answer
        // and, further down, for the CRL.
        EXPECT_EQ(ocsp.reason, c.reason);
        EXPECT_EQ(ocsp.revokedAt.has_value(), c.ocsp == RevocationStatus::revoked);
        EXPECT_TRUE(ocsp.signatureVerified) << ocsp.signatureNote.value_or("");
        EXPECT_EQ(ocsp.nonceMatched, true);
        EXPECT_TRUE(ocsp.isCurrent);
        EXPECT_TRUE(ocsp.producedAt && ocsp.thisUpdate);
        EXPECT_FALSE(ocsp.raw.empty());

        ASSERT_TRUE(result.crl.has_value());
        const auto& crl = *result.crl;
        EXPECT_EQ(crl.url, crlURL("ca.crl")) << "the first http distribution point";
        EXPECT_EQ(crl.problem, std::nullopt);
        EXPECT_EQ(crl.status, c.crl);
        EXPECT_EQ(crl.reason, c.reason);
        // The count describes the list, not the leaf asked about: revoked.pem is its one entry in
        // each case.
        EXPECT_EQ(crl.entryCount, 1);
        EXPECT_GT(crl.byteCount, 0);
        EXPECT_NE(crl.issuerName.find("Vantrel Test CA"), std::string::npos) << crl.issuerName;
        EXPECT_TRUE(crl.signatureVerified) << crl.signatureNote.value_or("");
        EXPECT_TRUE(crl.isCurrent);
        EXPECT_TRUE(crl.lastUpdate && crl.nextUpdate);
    }
}

// Fetches lists other than the one the certificate names and shows that status, currency and
// signature are judged separately.
TEST_F(Revocation, CRLVariants)
{
    // Setup may have finished just before, for example when this test runs alone, so it cannot
    // count on earlier tests having used up the second.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100)); // lets the one-second CRL expire
    struct Case
    {
        const char* name;
        std::string file;
        std::optional<RevocationStatus> status;
        bool current;
        bool verified;
        std::optional<std::string> note;
        std::optional<std::string> problem;
    };
    // An expired list still reports the revocation and a valid signature; just its currency is
    // lost. The other CA's list is empty, so the status is good, but the note says that it does
    // not speak for this issuer. A file that is no CRL leaves the status empty rather than good.
    const Case cases[] = {
        {"DER form", "ca.der.crl", RevocationStatus::revoked, true, true, std::nullopt, std::nullopt},
        {"expired", "expired.crl", RevocationStatus::revoked, false, true, std::nullopt, std::nullopt},
        {"another authority", "other.crl", RevocationStatus::good, true, false,
         "the CRL was issued by another authority than the certificate's issuer", std::nullopt},
        {"not a CRL", "notcrl.txt", std::nullopt, false, false, std::nullopt,
         "The download is not a CRL (text/plain, 18 bytes)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Uses the revoked leaf, so that a "revoked" status proves the fetched list was searched;
        // "good" could also come from a list that was not read properly.
        auto r = request("revoked.pem");
        r.checkOCSP = false;
        r.crlURL = crlURL(c.file);
        const auto result = checkRevocation(r);
        EXPECT_FALSE(result.ocsp.has_value());
        ASSERT_TRUE(result.crl.has_value());
        EXPECT_EQ(result.crl->url, crlURL(c.file));
        EXPECT_EQ(result.crl->status, c.status);
        EXPECT_EQ(result.crl->isCurrent, c.current);
        EXPECT_EQ(result.crl->signatureVerified, c.verified);
        EXPECT_EQ(result.crl->signatureNote, c.note);
        EXPECT_EQ(result.crl->problem, c.problem);
    }
}

// One entry of a CRL made for a test: the serial, a reason code, certificate issuers (a common name
// each) and how often the reason code is given.
struct MadeEntry
{
    long serial;
    // A negative value leaves the reason extension out. The codes used here are 1 for
    // keyCompromise, 5 for cessationOfOperation and 8 for removeFromCRL.
    int reason = -1;
    // In an indirect CRL this issuer also holds for the entries that follow, until another one is
    // named. Unset therefore means "as before", and the CRL's own issuer just at the start of the
    // list.
    std::optional<std::string> certificateIssuer;
    int reasonCount = 1;
};

// A CRL of the CA in `dir`, signed by it; without entries it has no entry list at all.
Bytes makeCRL(const std::string& dir, const std::vector<MadeEntry>& entries)
{
    // The temporary pointer closes the file at the end of the statement, after the certificate has
    // been read. The key below is read in the same way.
    crypto::X509Handle ca(PEM_read_X509(std::unique_ptr<FILE, int (*)(FILE*)>(fopen((dir + "/ca.pem").c_str(), "r"), fclose).get(),
                                        nullptr, nullptr, nullptr));
    crypto::PKeyHandle key(PEM_read_PrivateKey(
        std::unique_ptr<FILE, int (*)(FILE*)>(fopen((dir + "/ca.key").c_str(), "r"), fclose).get(), nullptr, nullptr, nullptr));
    crypto::X509CRLHandle crl(X509_CRL_new());
    // The encoded value 1 stands for version 2, the version that allows the extensions added to
    // the entries.
    X509_CRL_set_version(crl.get(), 1);
    X509_CRL_set_issuer_name(crl.get(), X509_get_subject_name(ca.get()));
    const std::time_t now = std::time(nullptr);
    // Starts a minute ago and ends in seven days, so the list is current when the test reads it,
    // even if the clock's seconds do not quite line up.
    crypto::Handle<ASN1_TIME, ASN1_TIME_free> last(ASN1_TIME_adj(nullptr, now, 0, -60));
    crypto::Handle<ASN1_TIME, ASN1_TIME_free> next(ASN1_TIME_adj(nullptr, now, 7, 0));
    X509_CRL_set1_lastUpdate(crl.get(), last.get());
    X509_CRL_set1_nextUpdate(crl.get(), next.get());
    for (const auto& made : entries) {
        // A raw pointer, because the list takes the entry over at the end of the loop body. The
        // serial and the date are copied into it, so their handles still free their own.
        X509_REVOKED* entry = X509_REVOKED_new();
        crypto::ASN1IntegerHandle serial(ASN1_INTEGER_new());
        ASN1_INTEGER_set(serial.get(), made.serial);
        X509_REVOKED_set_serialNumber(entry, serial.get());
        X509_REVOKED_set_revocationDate(entry, last.get());
        if (made.certificateIssuer) {
            // Ownership moves inwards step by step: the general name takes over the name, and the
            // stack takes over the general name. Adding the extension encodes a copy, so freeing
            // the stack afterwards releases all three.
            GENERAL_NAMES* names = sk_GENERAL_NAME_new_null();
            X509_NAME* name = X509_NAME_new();
            X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                       reinterpret_cast<const unsigned char*>(made.certificateIssuer->c_str()), -1, -1, 0);
            GENERAL_NAME* general = GENERAL_NAME_new();
            GENERAL_NAME_set0_value(general, GEN_DIRNAME, name);
            sk_GENERAL_NAME_push(names, general);
            X509_REVOKED_add1_ext_i2d(entry, NID_certificate_issuer, names, 1, X509V3_ADD_APPEND);
            GENERAL_NAMES_free(names);
        }
        // Runs zero times without a reason. Appending is what allows a second extension of the
        // same kind, which the library's default mode would refuse; a reasonCount of 2 needs that.
        for (int i = 0; made.reason >= 0 && i < made.reasonCount; ++i) {
            crypto::ASN1EnumeratedHandle reason(ASN1_ENUMERATED_new());
            ASN1_ENUMERATED_set(reason.get(), made.reason);
            X509_REVOKED_add1_ext_i2d(entry, NID_crl_reason, reason.get(), 0, X509V3_ADD_APPEND);
        }
        // Hands the entry to the CRL in the order given. The list is not sorted afterwards, so the
        // cases decide the order the reader meets.
        X509_CRL_add0_revoked(crl.get(), entry);
    }
    // Comes last because the signature covers the entries and dates set above; a change after it
    // would make the signature wrong.
    EXPECT_GT(X509_CRL_sign(crl.get(), key.get(), EVP_sha256()), 0);
    unsigned char* der = nullptr;
    // With a null pointer passed in, the library allocates the buffer, which is copied and then
    // freed with its own function. A failed encoding gives a negative length, which the next line
    // turns into an empty result.
    const int length = i2d_X509_CRL(crl.get(), &der);
    Bytes bytes(der, der + std::max(length, 0));
    OPENSSL_free(der);
    return bytes;
}

crypto::X509Handle certificateIn(const std::string& file)
{
    const Bytes pem = fileBytes(file);
    // The BIO reads the bytes in place without copying them. They are declared first and so
    // outlive it. Text without a certificate gives an empty handle.
    crypto::BIOHandle bio(BIO_new_mem_buf(pem.data(), int(pem.size())));
    return crypto::X509Handle(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
}

// Large and unusual CRLs: the status, reason and count, and the library reading the same bytes as a
// whole agrees on each.
TEST_F(Revocation, CRLEntriesOfLargeAndUnusualLists)
{
    const crypto::X509Handle leaf = certificateIn(path("revoked.pem"));
    // The serial of the revoked leaf, the second one issued by "ca", so 0x1001 or 4097. It lies
    // far below the serials of the filler entries.
    const long target = ASN1_INTEGER_get(X509_get0_serialNumber(leaf.get()));
    std::vector<MadeEntry> many;
    // Counts down from 1000000 to 999001, which makes 1000 entries in falling order. Those
    // divisible by three carry a reason and the others do not, so entries of different length
    // alternate.
    for (long serial = 1000000; serial > 999000; --serial)
        many.push_back({serial, serial % 3 == 0 ? 1 : -1});
    // Works on a copy, so the filler list stays as it is for the other cases. With 1000 entries
    // the target goes to index 500, with larger serials on both sides; a search that relies on
    // sorted order would miss it.
    auto withTarget = [&](std::vector<MadeEntry> entries, MadeEntry entry) {
        entries.insert(entries.begin() + std::ptrdiff_t(entries.size() / 2), entry);
        return entries;
    };
    struct Case
    {
        const char* name;
        std::vector<MadeEntry> entries;
        RevocationStatus status;
        std::optional<std::string> reason;
        bool pem = false;
        bool breakSignature = false;
    };
    // The two indirect cases hold the same target serial and differ in its place: after an entry
    // naming another CA it belongs to that CA and the leaf stays good, before it the leaf is
    // revoked. In the last case the doubled reason in an earlier entry changes how code 8 is
    // taken: the leaf stays revoked, with removeFromCRL as its reason, instead of being good.
    const Case cases[] = {
        {"a thousand entries out of order", withTarget(many, {target, 1}), RevocationStatus::revoked, "keyCompromise"},
        {"the same as PEM", withTarget(many, {target, 1}), RevocationStatus::revoked, "keyCompromise", true},
        {"a thousand entries without it", many, RevocationStatus::good, std::nullopt},
        {"no reason code", withTarget(many, {target}), RevocationStatus::revoked, std::nullopt},
        {"taken off again (removeFromCRL)", withTarget(many, {target, 8}), RevocationStatus::good, std::nullopt},
        {"the signature broken", withTarget(many, {target, 1}), RevocationStatus::revoked, "keyCompromise", false, true},
        {"no entry list", {}, RevocationStatus::good, std::nullopt},
        {"serial zero and the largest", {{0}, {0x7FFFFFFFL}, {target, 5}}, RevocationStatus::revoked, "cessationOfOperation"},
        {"indirect: the serial under another issuer", {{1}, {2, -1, "Another CA"}, {target, 1}},
         RevocationStatus::good, std::nullopt},
        {"indirect: the serial under this issuer first", {{target, 1}, {2, -1, "Another CA"}},
         RevocationStatus::revoked, "keyCompromise"},
        {"a reason code twice before it", {{1, 1, std::nullopt, 2}, {target, 8}}, RevocationStatus::revoked,
         "removeFromCRL"},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes der = makeCRL(path("ca"), c.entries);
        // Flips one bit near the end, where the signature lies, so the entries can still be read
        // while the signature no longer verifies. It happens before the body is copied, so the
        // download and the library see the same change.
        if (c.breakSignature)
            der[der.size() - 10] ^= 0x01;
        std::string body(der.begin(), der.end());
        // Changes just what is served; der keeps the binary form for the library's reading below.
        // The text belongs to the BIO, so it is copied into body before the BIO goes away.
        if (c.pem) {
            crypto::BIOHandle out(BIO_new(BIO_s_mem()));
            const unsigned char* cursor = der.data();
            crypto::X509CRLHandle parsed(d2i_X509_CRL(nullptr, &cursor, long(der.size())));
            PEM_write_bio_X509_CRL(out.get(), parsed.get());
            char* text = nullptr;
            const long size = BIO_get_mem_data(out.get(), &text);
            body.assign(text, std::size_t(size));
        }
        // Gives each case its own file, from made0.crl on, so that no case can be answered with
        // the list of another.
        const std::string file = "made" + std::to_string(index++) + ".crl";
        testpeers::writeFile(path("www/" + file), body);
        auto r = request("revoked.pem");
        r.checkOCSP = false;
        r.crlURL = crlURL(file);
        const auto result = checkRevocation(r);
        ASSERT_TRUE(result.crl.has_value());
        const auto& crl = *result.crl;
        EXPECT_EQ(crl.problem, std::nullopt);
        EXPECT_EQ(crl.status, c.status);
        EXPECT_EQ(crl.reason, c.reason);
        // Counts the entries in the list, including one that is taken off again: a thousand
        // fillers plus the target give 1001.
        EXPECT_EQ(crl.entryCount, std::int64_t(c.entries.size()));
        EXPECT_EQ(crl.signatureVerified, !c.breakSignature) << crl.signatureNote.value_or("");
        EXPECT_EQ(crl.signatureNote.has_value(), c.breakSignature);
        EXPECT_TRUE(crl.isCurrent);

        // The library's own reading of the whole CRL.
        const unsigned char* cursor = der.data();
        crypto::X509CRLHandle whole(d2i_X509_CRL(nullptr, &cursor, long(der.size())));
        ASSERT_TRUE(whole);
        X509_REVOKED* entry = nullptr;
        // The library returns 1 for a revoked entry and 2 for one with removeFromCRL, so comparing
        // with 1 counts the latter as not revoked, as the cases do. The entry pointer belongs to
        // the CRL and is not freed.
        const bool revoked = X509_CRL_get0_by_cert(whole.get(), &entry, leaf.get()) == 1;
        EXPECT_EQ(revoked, c.status == RevocationStatus::revoked);
    }
}

// The responder knows the leaf, as it reads the same index, but an unrelated CA signs its answer.
// Status and signature verdict must be reported independently.
TEST_F(Revocation, ResponderSigningWithAnotherKey)
{
    auto r = request("good.pem");
    r.checkCRL = false;
    r.ocspURL = "http://127.0.0.1:" + std::to_string(s_wrongSignerPort) + "/";
    const auto result = checkRevocation(r);
    ASSERT_TRUE(result.ocsp.has_value());
    EXPECT_EQ(result.ocsp->status, RevocationStatus::good) << "the status is still reported";
    EXPECT_FALSE(result.ocsp->signatureVerified);
    EXPECT_TRUE(result.ocsp->signatureNote.has_value());
}

// An intermediate's answers, signed by the intermediate itself or by responder certificates: only
// those it issued for OCSP signing, valid when the answer was made, speak for it.
TEST_F(Revocation, DelegatedResponders)
{
    struct Case
    {
        const char* signer;
        bool verified;
        std::optional<std::string> note;
    };
    // Each refused signer breaks a single rule: "without-eku" lacks the usage, "foreign" has it
    // but comes from the other CA, and "lapsed" has the right issuer and usage but is out of date.
    // The note must name that one reason.
    const Case cases[] = {
        {"sub/ca", true, std::nullopt},
        {"delegated", true, std::nullopt},
        {"without-eku", false,
         "the responder's certificate is not meant for signing OCSP answers (no OCSPSigning extended key usage)"},
        {"foreign", false, "the responder's certificate was issued by another authority than the certificate's issuer"},
        {"lapsed", false, "the responder's certificate was not valid when the answer was produced"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.signer);
        const std::string log = "responder.log";
        // Answers from the index of "sub", which knows the subleaf. The responder ends with the
        // loop round, and its log name can be used again because startResponder removes the old
        // file.
        const auto responder = startResponder(c.signer, "0", log, "sub");
        const std::uint16_t port = acceptedPort(*responder, log);
        ASSERT_NE(port, 0) << readLog(log);
        // Names the intermediate as the issuer, since it signed this leaf; the default issuer
        // would not match.
        auto r = request("subleaf.pem", "sub/ca.pem");
        r.checkCRL = false;
        r.ocspURL = "http://127.0.0.1:" + std::to_string(port) + "/";
        const auto result = checkRevocation(r);
        EXPECT_TRUE(result.issuerMatches);
        ASSERT_TRUE(result.ocsp.has_value());
        EXPECT_EQ(result.ocsp->problem, std::nullopt);
        EXPECT_EQ(result.ocsp->status, RevocationStatus::good) << "the status is reported either way";
        EXPECT_EQ(result.ocsp->signatureVerified, c.verified);
        EXPECT_EQ(result.ocsp->signatureNote, c.note);
    }
}

TEST_F(Revocation, WrongIssuerStillChecks)
{
    // Pairs the leaf with a CA that did not issue it. The CRL still comes from the address in the
    // leaf and is signed by "ca", so it is the given issuer that does not fit.
    const auto result = checkRevocation(request("good.pem", "other/ca.pem"));
    EXPECT_FALSE(result.issuerMatches);
    ASSERT_TRUE(result.ocsp && result.crl);
    EXPECT_EQ(result.crl->signatureNote, "the CRL was issued by another authority than the certificate's issuer");
    EXPECT_EQ(result.crl->status, RevocationStatus::good);
}

TEST_F(Revocation, SwitchesAndOverrides)
{
    auto off = request("good.pem");
    off.checkOCSP = false;
    off.checkCRL = false;
    const auto none = checkRevocation(off);
    EXPECT_FALSE(none.ocsp || none.crl);
    EXPECT_TRUE(none.issuerMatches);

    auto blank = request("good.pem");
    // The text ends with a no-break space in UTF-8. Both overrides are blank rather than unset and
    // must count as no override, so the certificate's own addresses are used.
    blank.ocspURL = " \t\xC2\xA0";
    blank.crlURL = "   ";
    const auto defaults = checkRevocation(blank);
    EXPECT_EQ(defaults.ocsp->url, ocspURL());
    EXPECT_EQ(defaults.crl->url, crlURL("ca.crl"));

    // The CA certificate names neither responder nor distribution point.
    const auto bare = checkRevocation(request("ca/ca.pem"));
    EXPECT_EQ(bare.ocsp->url, "");
    EXPECT_EQ(bare.ocsp->problem, "The certificate names no OCSP responder (no AIA OCSP URL).");
    EXPECT_EQ(bare.crl->url, "");
    EXPECT_EQ(bare.crl->problem, "The certificate names no CRL distribution point.");
}

TEST_F(Revocation, DownloadProblems)
{
    // The body is 13 bytes long, as the header says, so the download itself succeeds and the
    // problem lies in the content.
    ScriptedServer html(json::array({json::array(
        {json::array({"head"}),
         json::array({"send", "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 13\r\n\r\n<html></html>"}),
         json::array({"close"})})}));
    auto r = request("good.pem");
    r.checkCRL = false;
    r.ocspURL = "http://127.0.0.1:" + std::to_string(html.port()) + "/";
    const auto page = checkRevocation(r);
    EXPECT_EQ(page.ocsp->problem, "The responder's answer is not an OCSP response (text/html, 13 bytes).");
    // The unusable answer is kept, so a user can still look at what the server sent.
    EXPECT_EQ(page.ocsp->raw, (Bytes{'<', 'h', 't', 'm', 'l', '>', '<', '/', 'h', 't', 'm', 'l', '>'}));

    // Announces 900 bytes, sends the three given in hexadecimal and closes, which has to be told
    // apart from a complete download that is no CRL.
    ScriptedServer cut(json::array({json::array(
        {json::array({"head"}), json::array({"send", "HTTP/1.1 200 OK\r\nContent-Length: 900\r\n\r\n"}),
         json::array({"sendhex", "308203"}),
         json::array({"close"})})}));
    auto c = request("good.pem");
    c.checkOCSP = false;
    c.crlURL = "http://127.0.0.1:" + std::to_string(cut.port()) + "/ca.crl";
    const auto partial = checkRevocation(c);
    EXPECT_EQ(partial.crl->problem, "Fetching " + *c.crlURL +
                                        " failed: the body was cut short: 3 of 900 bytes arrived before the server "
                                        "closed the connection.");
    EXPECT_EQ(partial.crl->status, std::nullopt);
    // The three bytes that did arrive are not counted, because the download failed as a whole.
    EXPECT_EQ(partial.crl->byteCount, 0);

    auto refused = request("good.pem");
    refused.checkCRL = false;
    // Has to stay alive until the check is done, as its port is the one to be refused.
    const testsupport::RefusedPort nobody;
    refused.ocspURL = "http://127.0.0.1:" + std::to_string(nobody.port()) + "/";
    const auto closed = checkRevocation(refused);
    // A search from position 0 that returns 0 means "starts with". The rest of the message is left
    // open, because it begins with a port that differs from run to run.
    EXPECT_EQ(closed.ocsp->problem->rfind("Could not connect to 127.0.0.1:", 0), 0u) << *closed.ocsp->problem;
}

TEST_F(Revocation, InputsWithoutCertificates)
{
    struct Case
    {
        const char* name;
        Bytes certificate;
        Bytes issuer;
        std::string message;
    };
    // Each input is well-formed PEM but holds a key, so the test covers a file mixed up by the
    // user rather than damaged data.
    const Case cases[] = {
        {"key instead of certificate", fileBytes(path("good.key")), fileBytes(path("ca/ca.pem")), "No certificate to check."},
        {"key instead of issuer", fileBytes(path("good.pem")), fileBytes(path("ca/ca.key")), "No issuer certificate."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            (void)checkRevocation(RevocationRequest{c.certificate, c.issuer, true, true, std::nullopt, std::nullopt, 2});
            ADD_FAILURE() << "should fail";
        } catch (const EngineError& error) {
            // Input that cannot be used is thrown as an error, whereas a failed download is
            // reported in the result's problem field.
            EXPECT_EQ(error.failure.code, protocol::EngineFailure::Code::invalidInput);
            EXPECT_EQ(error.failure.message, c.message);
        }
    }
    EXPECT_THROW((void)checkRevocation(RevocationRequest{{}, fileBytes(path("ca/ca.pem")), true, true, {}, {}, 2}),
                 EngineError);
}

// Uses no fixture, so it runs even where openssl and python3 are missing.
TEST(RevocationText, HorizontalWhiteSpaceIsNoAddress)
{
    struct Case
    {
        const char* name;
        std::string text;
        bool content;
    };
    // The third text is two Unicode spaces in UTF-8, which a check of single ASCII characters
    // would take for content. A line break is not horizontal space and so counts as content.
    const Case cases[] = {
        {"empty", "", false},
        {"spaces and tabs", " \t ", false},
        {"no-break and ideographic spaces", "\xC2\xA0\xE3\x80\x80", false},
        {"line break counts", "\n", true},
        {"address", " http://x/ ", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hasContent(c.text), c.content);
    }
}

} // namespace
} // namespace vantrel::engine
