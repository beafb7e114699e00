// Root relations over a PKI made with openssl and an injected trust bundle.
#include "core/TrustEvaluator.h"

#include "../../platform/trust/TestPKI.h"

#include <gtest/gtest.h>

namespace vantrel::app {
namespace {

using vantrel::testing::TestPKI;

certificates::CertificateInfo info(const Bytes& der, std::string cn, std::string issuerCN, bool isCA, bool selfSigned,
                                   std::uint8_t fingerprint)
{
    certificates::CertificateInfo c;
    c.der = der;
    c.subject.components.push_back({"2.5.4.3", "CN", "commonName", cn, 0});
    c.subject.oneLine = "CN=" + cn;
    c.issuer.components.push_back({"2.5.4.3", "CN", "commonName", issuerCN, 0});
    c.issuer.oneLine = "CN=" + issuerCN;
    c.isCA = isCA;
    c.isSelfSigned = selfSigned;
    c.fingerprintSHA256 = Bytes(32, fingerprint);
    return c;
}

class TrustEvaluatorTest : public vantrel::testing::TestPKISuite
{
protected:
    static TrustEvaluator over(const std::vector<std::string>& roots)
    {
        static int n = 0;
        return TrustEvaluator(std::make_shared<trust::TrustStore>(trust::TrustStore::Options{
            trust::StoreLocation{pki->bundle("app" + std::to_string(++n) + ".pem", roots), ""}, std::nullopt}));
    }
};

TEST_F(TrustEvaluatorTest, RelationOfEachCertificate)
{
    const TrustEvaluator evaluator = over({"root", "oldRoot"});
    struct Case
    {
        const char* name;
        certificates::CertificateInfo certificate;
        std::optional<RootRelation> expected;
    };
    const Case cases[] = {
        {"the trusted root itself", info(pki->root, "Vantrel Test Root", "Vantrel Test Root", true, true, 1),
         RootRelation{RootRelation::SystemRoot{"Vantrel Test Root"}}},
        {"cross-signed by a trusted root", info(pki->crossRoot, "Vantrel Test Root", "Vantrel Old Root", true, false, 2),
         RootRelation{RootRelation::CrossSignedRoot{"Vantrel Test Root", "Vantrel Old Root", "Vantrel Old Root",
                                                    pki->oldRoot}}},
        {"cross-signed by an unknown root",
         info(pki->crossByOther, "Vantrel Test Root", "Vantrel Other Root", true, false, 3),
         RootRelation{RootRelation::CrossSignedRoot{"Vantrel Test Root", "Vantrel Other Root", std::nullopt,
                                                    std::nullopt}}},
        {"root's DER but not a CA", info(pki->root, "Vantrel Test Root", "Vantrel Test Root", false, true, 4),
         std::nullopt},
        {"self-signed CA outside the store", info(pki->otherRoot, "Vantrel Other Root", "Vantrel Other Root", true, true, 5),
         std::nullopt},
        {"intermediate", info(pki->intermediate, "Vantrel Test Intermediate", "Vantrel Test Root", true, false, 6),
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(evaluator.rootRelation(c.certificate), c.expected);
    }
}

TEST_F(TrustEvaluatorTest, ExplanationsAndLines)
{
    const RootRelation system{RootRelation::SystemRoot{"Vantrel Test Root"}};
    EXPECT_EQ(system.explanation(), "This exact certificate is in the system trust store as “Vantrel Test Root”.");
    const std::string second =
        "Servers send such a cross-signed copy for older clients that lack “R”; the system ignores it and trusts “R” "
        "directly. Both are the same authority, so either can be considered the real root.";
    EXPECT_EQ((RootRelation{RootRelation::CrossSignedRoot{"R", "Old", "Old", Bytes{1}}}).explanation(),
              "Same name and public key as the system trusted root “R”, but signed by “Old”, itself a system trusted "
              "root. " + second);
    EXPECT_EQ((RootRelation{RootRelation::CrossSignedRoot{"R", "Other", std::nullopt, std::nullopt}}).explanation(),
              "Same name and public key as the system trusted root “R”, but signed by “Other”, which the system does "
              "not know. " + second);

    const TrustEvaluator evaluator = over({"root", "oldRoot"});
    const std::vector chain = {
        info(pki->leaf, "leaf.test", "Vantrel Test Intermediate", false, false, 10),
        info(pki->intermediate, "Vantrel Test Intermediate", "Vantrel Test Root", true, false, 11),
        info(pki->crossRoot, "Vantrel Test Root", "Vantrel Old Root", true, false, 12),
    };
    const RootRelations relations = evaluator.rootRelations(chain);
    ASSERT_EQ(relations.size(), 1u);
    EXPECT_EQ(relations.begin()->first, Bytes(32, 12));
    const auto lines = TrustEvaluator::relationLines(chain, relations);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].substr(0, 52), "Vantrel Test Root: Same name and public key as the s");
}

TEST_F(TrustEvaluatorTest, IssuerNameFallsBackToTheOneLineText)
{
    const TrustEvaluator evaluator = over({"root", "oldRoot"});
    auto cross = info(pki->crossRoot, "Vantrel Test Root", "", true, false, 2);
    cross.issuer.components.clear();
    cross.issuer.oneLine = "O=Vantrel Tests";
    const auto relation = evaluator.rootRelation(cross);
    ASSERT_TRUE(relation);
    EXPECT_EQ(std::get<RootRelation::CrossSignedRoot>(relation->value).issuerName, "O=Vantrel Tests");
}

TEST_F(TrustEvaluatorTest, SystemIssuerAndVerdictsPassThrough)
{
    const TrustEvaluator evaluator = over({"root"});
    EXPECT_EQ(evaluator.systemIssuer(info(pki->intermediate, "I", "Vantrel Test Root", true, false, 1)), pki->root);
    EXPECT_EQ(evaluator.systemAnchors(), std::vector<Bytes>{pki->root});
    EXPECT_TRUE(evaluator.evaluateServer({pki->leaf, pki->intermediate}, "leaf.test", std::nullopt).isTrusted);
    EXPECT_FALSE(evaluator.evaluateChain({pki->leaf}).isTrusted);
}

} // namespace
} // namespace vantrel::app
