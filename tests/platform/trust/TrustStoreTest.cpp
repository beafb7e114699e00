#include "trust/TrustStore.h"

#include "TestPKI.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <thread>

namespace vantrel::trust {
namespace {

using vantrel::testing::TestPKI;

class TrustStoreTest : public vantrel::testing::TestPKISuite
{
protected:

    // A store whose only trusted roots are the named ones.
    static TrustStore storeOf(const std::vector<std::string>& roots, std::optional<std::int64_t> at = std::nullopt)
    {
        static int count = 0;
        const auto file = pki->bundle("bundle" + std::to_string(++count) + ".pem", roots);
        return TrustStore({StoreLocation{file, ""}, at});
    }

};

TEST_F(TrustStoreTest, ServerVerdicts)
{
    const auto inTenDays = static_cast<std::int64_t>(std::time(nullptr)) + 10 * 86400;
    struct Case
    {
        const char* name;
        std::vector<TestPKI::Der> chain;
        std::string host;
        std::optional<std::vector<TestPKI::Der>> anchors;
        std::optional<std::int64_t> at;
        bool trusted;
        std::string message;
        std::optional<TestPKI::Der> anchor;
    };
    const Case cases[] = {
        {"leaf and intermediate under a trusted root", {pki->leaf, pki->intermediate}, "leaf.test", std::nullopt,
         std::nullopt, true, "Trusted by the system — 3-certificate chain to “Vantrel Test Root”", pki->root},
        {"host name checked case-insensitively", {pki->leaf, pki->intermediate}, "LEAF.test", std::nullopt,
         std::nullopt, true, "Trusted by the system — 3-certificate chain to “Vantrel Test Root”", pki->root},
        {"IP address in the alternative names", {pki->leaf, pki->intermediate}, "127.0.0.1", std::nullopt,
         std::nullopt, true, "Trusted by the system — 3-certificate chain to “Vantrel Test Root”", pki->root},
        {"wrong host", {pki->leaf, pki->intermediate}, "other.test", std::nullopt, std::nullopt, false,
         "Not trusted by the system: The certificate is not valid for the host name “other.test”.", std::nullopt},
        {"wrong address", {pki->leaf, pki->intermediate}, "127.0.0.2", std::nullopt, std::nullopt, false,
         "Not trusted by the system: The certificate is not valid for the address “127.0.0.2”.", std::nullopt},
        {"intermediate missing", {pki->leaf}, "leaf.test", std::nullopt, std::nullopt, false,
         "Not trusted by the system: The issuer of “leaf.test” is not a trusted root and was not sent.",
         std::nullopt},
        {"expired leaf", {pki->leaf, pki->intermediate}, "leaf.test", std::nullopt, inTenDays, false,
         "Not trusted by the system: “leaf.test” has expired.", std::nullopt},
        {"client certificate offered as a server's", {pki->clientLeaf, pki->intermediate}, "client.test",
         std::nullopt, std::nullopt, false, "Not trusted by the system: “client.test” may not be used for a TLS server.",
         std::nullopt},
        {"given anchor that issued nothing here", {pki->leaf, pki->intermediate}, "leaf.test",
         std::vector<TestPKI::Der>{pki->otherRoot}, std::nullopt, false,
         "Not trusted by the given anchor: The issuer of “Vantrel Test Intermediate” is not a trusted root and "
         "was not sent.",
         std::nullopt},
        {"given anchor that is an intermediate", {pki->leaf, pki->intermediate}, "leaf.test",
         std::vector<TestPKI::Der>{pki->intermediate}, std::nullopt, true,
         "Trusted by the given anchor — 2-certificate chain to “Vantrel Test Intermediate”", pki->intermediate},
        {"given anchors skip unreadable entries", {pki->leaf, pki->intermediate}, "leaf.test",
         std::vector<TestPKI::Der>{TestPKI::Der{1, 2, 3}, pki->root}, std::nullopt, true,
         "Trusted by the given anchor — 3-certificate chain to “Vantrel Test Root”", pki->root},
        {"nothing readable", {TestPKI::Der{0x30, 0x03, 1, 2, 3}}, "leaf.test", std::nullopt, std::nullopt, false,
         "No certificate to evaluate.", std::nullopt},
        {"empty chain", {}, "leaf.test", std::nullopt, std::nullopt, false, "No certificate to evaluate.",
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TrustStore store = storeOf({"root"}, c.at);
        const TrustVerdict verdict = store.evaluateServer(c.chain, c.host, c.anchors);
        EXPECT_EQ(verdict.isTrusted, c.trusted);
        EXPECT_EQ(verdict.message, c.message);
        EXPECT_EQ(verdict.anchorDER, c.anchor);
    }
}

TEST_F(TrustStoreTest, UnreadableEntriesOfTheChainAreSkipped)
{
    const TrustStore store = storeOf({"root"});
    auto withTrailingByte = pki->intermediate;
    withTrailingByte.push_back(0);
    const auto verdict = store.evaluateServer({TestPKI::Der{9, 9}, pki->leaf, withTrailingByte, pki->intermediate},
                                              "leaf.test");
    EXPECT_TRUE(verdict.isTrusted) << verdict.message;
}

TEST_F(TrustStoreTest, DroppedChainVerdicts)
{
    struct Case
    {
        const char* name;
        std::vector<TestPKI::Der> chain;
        bool trusted;
        std::string message;
        std::optional<std::string> rootName;
        std::optional<TestPKI::Der> rootDER;
    };
    const Case cases[] = {
        {"completed by a system root", {pki->leaf, pki->intermediate}, true,
         "Trusted by the system through the system root “Vantrel Test Root”.", "Vantrel Test Root", pki->root},
        {"root provided and trusted", {pki->leaf, pki->intermediate, pki->root}, true,
         "Trusted by the system; the root you provided is itself trusted.", std::nullopt, std::nullopt},
        {"the root alone", {pki->root}, true, "Trusted by the system; the root you provided is itself trusted.",
         std::nullopt, std::nullopt},
        {"no purpose is checked", {pki->clientLeaf, pki->intermediate}, true,
         "Trusted by the system through the system root “Vantrel Test Root”.", "Vantrel Test Root", pki->root},
        {"cross-signed copy: the system root wins", {pki->intermediate, pki->crossRoot}, true,
         "Trusted by the system through the system root “Vantrel Test Root”.", "Vantrel Test Root", pki->root},
        {"issuer missing", {pki->leaf}, false, "The issuer of “leaf.test” is not a trusted root and was not sent.",
         std::nullopt, std::nullopt},
        {"unknown self-signed root", {pki->otherRoot}, false,
         "The chain ends at the self-signed certificate “Vantrel Other Root”, which is not a trusted root.",
         std::nullopt, std::nullopt},
        {"nothing readable", {TestPKI::Der{}}, false, "No certificate to evaluate.", std::nullopt, std::nullopt},
    };
    const TrustStore store = storeOf({"root"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ChainVerdict verdict = store.evaluateChain(c.chain);
        EXPECT_EQ(verdict.isTrusted, c.trusted);
        EXPECT_EQ(verdict.message, c.message);
        EXPECT_EQ(verdict.systemRootName, c.rootName);
        EXPECT_EQ(verdict.systemRootDER, c.rootDER);
    }
}

TEST_F(TrustStoreTest, AnchorsComeInBundleOrderWithoutDuplicates)
{
    EXPECT_EQ(storeOf({"oldRoot", "root", "oldRoot"}).anchors(), (std::vector<TestPKI::Der>{pki->oldRoot, pki->root}));

    // A folder of PEM files, as /etc/ssl/certs holds them; files that are no certificates are ignored.
    const auto folder = pki->dir() / "folder";
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(pki->pemPath("root"), folder / "b.pem", std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(pki->pemPath("oldRoot"), folder / "a.pem",
                               std::filesystem::copy_options::overwrite_existing);
    std::ofstream(folder / "c.txt") << "not a certificate\n";
    const TrustStore fromFolder({StoreLocation{"", folder.string()}, std::nullopt});
    EXPECT_EQ(fromFolder.anchors(), (std::vector<TestPKI::Der>{pki->oldRoot, pki->root}));
    EXPECT_TRUE(fromFolder.evaluateServer({pki->leaf, pki->intermediate}, "leaf.test").isTrusted);

    const TrustStore missing({StoreLocation{(pki->dir() / "absent.pem").string(), ""}, std::nullopt});
    EXPECT_TRUE(missing.anchors().empty());
    EXPECT_EQ(missing.evaluateChain({pki->leaf, pki->intermediate}).isTrusted, false);
}

TEST_F(TrustStoreTest, AnchorIndexLookups)
{
    const TrustStore store = storeOf({"oldRoot", "root"});
    const auto& index = store.anchorIndex();
    ASSERT_EQ(index.size(), 2u);
    EXPECT_EQ(index[0].name, "Vantrel Old Root");
    EXPECT_EQ(index[1].der, pki->root);

    EXPECT_EQ(store.systemIssuer(pki->intermediate), pki->root);
    EXPECT_EQ(store.systemIssuer(pki->crossRoot), pki->oldRoot);
    EXPECT_EQ(store.systemIssuer(pki->leaf), std::nullopt);
    EXPECT_EQ(store.systemIssuer({1, 2, 3}), std::nullopt);

    ASSERT_TRUE(store.anchorWithDER(pki->root));
    EXPECT_EQ(store.anchorWithDER(pki->root)->name, "Vantrel Test Root");
    EXPECT_FALSE(store.anchorWithDER(pki->crossRoot));
    const auto sameKey = store.anchorWithSameSubjectAndKey(pki->crossRoot);
    ASSERT_TRUE(sameKey);
    EXPECT_EQ(sameKey->der, pki->root);
    EXPECT_FALSE(store.anchorWithSameSubjectAndKey(pki->intermediate));
    EXPECT_FALSE(store.anchorWithSameSubjectAndKey(pki->otherRoot));
}

TEST_F(TrustStoreTest, IndexIsBuiltOnceForConcurrentCallers)
{
    const TrustStore store = storeOf({"root"});
    std::vector<const std::vector<AnchorEntry>*> seen(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] { seen[i] = &store.anchorIndex(); });
    for (auto& t : threads)
        t.join();
    for (const auto* p : seen)
        EXPECT_EQ(p, seen.front());
    EXPECT_EQ(seen.front()->size(), 1u);
}

TEST_F(TrustStoreTest, SubjectSummaries)
{
    EXPECT_EQ(subjectSummary(pki->leaf), "leaf.test");
    EXPECT_EQ(subjectSummary(pki->root), "Vantrel Test Root");
    EXPECT_EQ(subjectSummary({0x30, 0x00}), std::nullopt);
}

TEST(TrustStoreSystem, DefaultLocationReadsTheSystemBundle)
{
    const auto location = StoreLocation::systemDefault();
    if (!std::filesystem::exists(location.file) && !std::filesystem::exists(location.directory))
        GTEST_SKIP() << "no system certificate bundle on this computer";
    EXPECT_FALSE(TrustStore::system()->anchors().empty());
    EXPECT_EQ(TrustStore::system().get(), TrustStore::system().get());
}

} // namespace
} // namespace vantrel::trust
