/*
 * Builds a small certificate tree once for the suite and runs verifyChain over it with varying
 * anchors, intermediates and options. storeOf turns the chosen anchors into an OpenSSL store, and
 * the time to verify at is passed in, so the verdicts do not depend on the clock. A trusted result
 * is judged by its chain, leaf first; a failed one by its error, depth and the certificate at
 * fault. Further tests cover the lifetime of a result, a host name that fails at setup, and
 * telling IP addresses from names.
 */
#include "crypto/ChainVerification.h"

#include "TestCertificates.h"

#include <gtest/gtest.h>

#include <openssl/err.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using namespace vantrel::crypto;
using vantrel::testing::Blueprint;
using vantrel::testing::Issued;
using vantrel::testing::makeCertificate;

constexpr std::int64_t start = 1'700'000'000; // 2023-11-14
constexpr std::int64_t day = 86'400;
// Ten days into the leaf's thirty, and within the validity of all certificates built here.
constexpr std::int64_t during = start + 10 * day;

//   root  ->  intermediate  ->  leaf        (SAN leaf.test, 127.0.0.1; TLS server; days 0..30)
//                           ->  clientLeaf  (TLS client only)
//   otherRoot issued nothing here.
class ChainVerify : public ::testing::Test
{
protected:
    // Issuers are made before what they sign, since makeCertificate takes the issuer as its last
    // argument; the two roots pass nullptr. Roots and intermediate start a day earlier and run for
    // 3650 days, so only the leaves are out of date at the times tested below.
    static void SetUpTestSuite()
    {
        root = new Issued(makeCertificate({"Test Root", true, start - day, start + 3650 * day, {}}, nullptr));
        otherRoot = new Issued(makeCertificate({"Other Root", true, start - day, start + 3650 * day, {}}, nullptr));
        intermediate =
            new Issued(makeCertificate({"Test Intermediate", true, start - day, start + 3650 * day, {}}, root));
        leaf = new Issued(makeCertificate({"leaf.test", false, start, start + 30 * day,
                                           {{NID_subject_alt_name, "DNS:leaf.test,IP:127.0.0.1"},
                                            {NID_ext_key_usage, "serverAuth"}}},
                                          intermediate));
        clientLeaf = new Issued(makeCertificate(
            {"client.test", false, start, start + 30 * day,
             {{NID_subject_alt_name, "DNS:client.test"}, {NID_ext_key_usage, "clientAuth"}}},
            intermediate));
    }
    static void TearDownTestSuite()
    {
        // The list holds the addresses of the pointers so that each static can be set back to
        // nullptr after its delete.
        for (Issued** issued : {&root, &otherRoot, &intermediate, &leaf, &clientLeaf}) {
            delete *issued;
            *issued = nullptr;
        }
    }

    static X509StoreHandle storeOf(const std::vector<const Issued*>& anchors)
    {
        X509StoreHandle store(X509_STORE_new());
        // The store takes its own reference to each anchor, so the fixture keeps ownership of its
        // certificates.
        for (const Issued* anchor : anchors)
            X509_STORE_add_cert(store.get(), anchor->certificate.get());
        return store;
    }

    static inline Issued* root = nullptr;
    static inline Issued* otherRoot = nullptr;
    static inline Issued* intermediate = nullptr;
    static inline Issued* leaf = nullptr;
    static inline Issued* clientLeaf = nullptr;
};

TEST_F(ChainVerify, Verdicts)
{
    // In order: require the TLS server purpose, the host name to match, the time to verify at, and
    // whether a chain may end at an anchor that is not a root. Rows with an empty host name expect
    // no name check.
    const VerifyOptions server{true, "leaf.test", during, false};
    struct Case
    {
        const char* name;
        const Issued* leaf;
        std::vector<const Issued*> intermediates;
        std::vector<const Issued*> anchors;
        VerifyOptions options;
        int error;
        // Counted from the leaf at 0, so a problem with the intermediate is at 1.
        int depth;
        const Issued* failed;             // the certificate the error names
        std::vector<const Issued*> chain; // when trusted
    };
    // With otherRoot as anchor the leaf's issuer is found but the intermediate's is not, hence
    // depth 1; without the intermediate the search stops at the leaf, depth 0. When the
    // intermediate itself comes from the store, the expected code is the one without LOCALLY. The
    // date rows lie a day after the leaf's end and an hour before its start, while its issuers are
    // valid.
    const std::vector<Case> cases = {
        {"trusted", leaf, {intermediate}, {root}, server, X509_V_OK, 0, nullptr, {leaf, intermediate, root}},
        {"trusted with no options", leaf, {intermediate}, {root}, {false, "", during, false}, X509_V_OK, 0, nullptr,
         {leaf, intermediate, root}},
        {"IP address", leaf, {intermediate}, {root}, {true, "127.0.0.1", during, false}, X509_V_OK, 0, nullptr,
         {leaf, intermediate, root}},
        {"untrusted root", leaf, {intermediate}, {otherRoot}, server, X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY, 1,
         intermediate, {}},
        {"missing intermediate", leaf, {}, {root}, server, X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY, 0, leaf, {}},
        {"expired at the given time", leaf, {intermediate}, {root}, {true, "leaf.test", start + 31 * day, false},
         X509_V_ERR_CERT_HAS_EXPIRED, 0, leaf, {}},
        {"not yet valid at the given time", leaf, {intermediate}, {root}, {true, "leaf.test", start - 3600, false},
         X509_V_ERR_CERT_NOT_YET_VALID, 0, leaf, {}},
        {"wrong host name", leaf, {intermediate}, {root}, {true, "other.test", during, false},
         X509_V_ERR_HOSTNAME_MISMATCH, 0, leaf, {}},
        {"wrong address", leaf, {intermediate}, {root}, {true, "127.0.0.2", during, false},
         X509_V_ERR_IP_ADDRESS_MISMATCH, 0, leaf, {}},
        {"client certificate for a server", clientLeaf, {intermediate}, {root}, {true, "", during, false},
         X509_V_ERR_INVALID_PURPOSE, 0, clientLeaf, {}},
        {"client certificate without a purpose", clientLeaf, {intermediate}, {root}, {false, "", during, false},
         X509_V_OK, 0, nullptr, {clientLeaf, intermediate, root}},
        {"partial chain to an intermediate", leaf, {}, {intermediate}, {true, "leaf.test", during, true}, X509_V_OK,
         0, nullptr, {leaf, intermediate}},
        {"intermediate anchor without partial chain", leaf, {}, {intermediate}, server,
         X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT, 1, intermediate, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto store = storeOf(c.anchors);
        std::vector<X509*> intermediates;
        // Borrowed pointers: the fixture holds the certificates for the length of the call.
        for (const Issued* issued : c.intermediates)
            intermediates.push_back(issued->certificate.get());
        const auto result = verifyChain(c.leaf->certificate.get(), intermediates, store.get(), c.options);
        EXPECT_EQ(result.setupFailure, std::nullopt);
        EXPECT_EQ(result.trusted, c.error == X509_V_OK);
        EXPECT_EQ(result.error, c.error) << X509_verify_cert_error_string(result.error);
        // OpenSSL keeps errors in a queue per thread. An entry left behind by a failed
        // verification could be taken for the failure of a later, unrelated call.
        EXPECT_EQ(ERR_peek_error(), 0u);
        if (c.error != X509_V_OK) {
            EXPECT_EQ(result.errorDepth, c.depth);
            ASSERT_NE(result.failedCertificate, nullptr);
            // X509_cmp returns 0 for equal certificates and compares contents, so the result may
            // hold a different object.
            EXPECT_EQ(X509_cmp(result.failedCertificate.get(), c.failed->certificate.get()), 0);
            continue;
        }
        ASSERT_EQ(result.chain.size(), c.chain.size());
        for (std::size_t i = 0; i < c.chain.size(); ++i)
            EXPECT_EQ(X509_cmp(result.chain[i].get(), c.chain[i]->certificate.get()), 0) << i;
    }
}

TEST_F(ChainVerify, TheResultOutlivesTheObjectsItCameFrom)
{
    ChainVerification result;
    {
        const auto store = storeOf({root});
        const auto copy = sharedCertificate(leaf->certificate.get());
        X509* intermediates[] = {intermediate->certificate.get()};
        // Verifying a day after expiry makes the call fail, so failedCertificate is filled, and
        // the chain is expected as well. The store and the handle in copy end with this block, so
        // result needs its own hold on what it returns.
        result = verifyChain(copy.get(), intermediates, store.get(), {true, "leaf.test", start + 31 * day, false});
    }
    ASSERT_NE(result.failedCertificate, nullptr);
    ASSERT_FALSE(result.chain.empty());
    EXPECT_EQ(X509_cmp(result.failedCertificate.get(), leaf->certificate.get()), 0);
    EXPECT_EQ(X509_cmp(result.chain.back().get(), root->certificate.get()), 0);
}

TEST_F(ChainVerify, AHostNameTheLibraryRefusesIsASetupFailure)
{
    const auto store = storeOf({root});
    // The length 14 keeps the inner NUL and the four letters after it. The name is refused whole
    // and not cut to leaf.test, which would match.
    const auto result = verifyChain(leaf->certificate.get(), {}, store.get(),
                                    {true, std::string("leaf.test\0evil", 14), during, false});
    EXPECT_EQ(result.setupFailure, VerifySetupFailure::hostName);
    EXPECT_FALSE(result.trusted);
    EXPECT_EQ(ERR_peek_error(), 0u);
}

TEST(IPAddressText, TellsAddressesFromNames)
{
    for (const char* address : {"127.0.0.1", "::1", "2001:db8::7"})
        EXPECT_TRUE(isIPAddress(address)) << address;
    // 127.0.0 has only three parts and g is no hex digit, so both count as names, as does the
    // empty text.
    for (const char* name : {"leaf.test", "", "127.0.0", "localhost", "::g"})
        EXPECT_FALSE(isIPAddress(name)) << name;
}

} // namespace
