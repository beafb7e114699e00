// The window's issuer fetch over an engine that serves made-up downloads, handing them to the
// window's Chain tool.
#include "core/IssuerFetch.h"

#include "ChainTesting.h"
#include "app/core/ModelTesting.h"
#include "core/WindowModel.h"
#include "tools/chain/ChainState.h"

#include <gtest/gtest.h>

namespace vantrel::app {
namespace {

using certificates::CertificateInfo;
using FetchDestination = IssuerFetchPrompt::Destination;
using testing::chainTestCertificate;

protocol::FetchedResource issuerFetchResource(const std::string& url, const std::string& body, std::int64_t status = 200,
    bool truncated = false)
{
    return { url, status, std::nullopt, Bytes(body.begin(), body.end()), truncated };
}

class IssuerFetchTest : public ::testing::Test
{
protected:
    IssuerFetchTest()
    {
        services = testing::fakeServices();
        services.engine = engine;
        pki.teach(*script);
        script->resources[intermediateURL] = issuerFetchResource(intermediateURL, "intermediate");
        script->resources[rootURL] = issuerFetchResource(rootURL, "root");
        model = std::make_unique<WindowModel>(services, std::nullopt, testing::stateTools());
        chain = model->stateAs<ChainState>(ToolKind::chain);
    }

    void fetch()
    {
        model->fetchIssuer();
        ASSERT_TRUE(testing::processEventsUntil([&] { return !model->issuerFetchBusy(); }));
    }
    std::vector<std::string> steps() const { return testing::chainNames(chain->steps()); }

    const std::string intermediateURL = "http://127.0.0.1:9/ca/intermediate.cer";
    const std::string rootURL = "http://127.0.0.1:9/root";
    std::shared_ptr<testing::ChainScript> script = std::make_shared<testing::ChainScript>();
    std::shared_ptr<testing::ScriptedEngine> engine = testing::chainEngine(script);
    AppServices services;
    testing::ChainTestPKI pki { intermediateURL, rootURL };
    const CertificateInfo& root = pki.root;
    const CertificateInfo& leaf = pki.leaf;
    std::unique_ptr<WindowModel> model;
    ChainState* chain = nullptr;
};

TEST_F(IssuerFetchTest, ClimbsToTheRootAndCloses)
{
    ASSERT_TRUE(chain);
    model->requestIssuerFetch(root, FetchDestination::chain);
    EXPECT_FALSE(model->issuerFetch()) << "a certificate without an address opens no sheet";

    chain->add(testing::chainDrops({ "leaf" }));
    model->requestIssuerFetch(leaf, FetchDestination::chain);
    ASSERT_TRUE(model->issuerFetch());
    EXPECT_EQ(model->issuerFetch()->url, QString::fromStdString(intermediateURL));

    std::vector<QString> progress;
    QObject::connect(&model->issuerFetcher(), &IssuerFetch::progressChanged, [&] {
        if (model->issuerFetchProgress())
            progress.push_back(*model->issuerFetchProgress());
    });
    model->fetchIssuer();
    model->fetchIssuer(); // a second click while busy starts nothing
    ASSERT_TRUE(testing::processEventsUntil([&] { return !model->issuerFetchBusy(); }));

    EXPECT_EQ(steps(), (std::vector<std::string> { "leaf.test", "Intermediate" }));
    ASSERT_TRUE(chain->droppedRoot());
    EXPECT_FALSE(model->issuerFetch()) << "success closes the sheet";
    EXPECT_FALSE(model->issuerFetchProblem());
    EXPECT_FALSE(model->issuerFetchProgress());
    EXPECT_EQ(engine->count<protocol::request::Fetch>(), 2u);
    EXPECT_EQ(progress, (std::vector<QString> { QStringLiteral("Fetching \u201CIntermediate\u201D\u2026"),
                            QStringLiteral("Fetching \u201CRoot\u201D\u2026") }));
    EXPECT_EQ(chain->setAside().size(), 0u);
    const auto names = chain->pendingDrops();
    EXPECT_TRUE(names.empty());
}

// Downloads that are not a whole answer never reach the chain, and a download that does not extend
// the chain is no success.
TEST_F(IssuerFetchTest, UnusableDownloadsAreProblems)
{
    struct Case
    {
        const char* name;
        protocol::FetchedResource resource;
        QString problem;
    };
    const std::string url = intermediateURL;
    const Case cases[] = {
        { "not found", issuerFetchResource(url, "intermediate", 404),
            QStringLiteral("The server at %1 answered with HTTP status 404, so nothing was downloaded.")
                .arg(QString::fromStdString(url)) },
        { "cut at the limit", issuerFetchResource(url, "intermediate", 200, true),
            QStringLiteral("The file at %1 is larger than the download limit, so it was not used.")
                .arg(QString::fromStdString(url)) },
        { "not the issuer", issuerFetchResource(url, "stranger"),
            QStringLiteral("The file downloaded from %1 did not extend the chain.").arg(QString::fromStdString(url)) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        chain->clear();
        chain->add(testing::chainDrops({ "leaf" }));
        script->resources[url] = c.resource;
        model->requestIssuerFetch(leaf, FetchDestination::chain);
        fetch();
        EXPECT_EQ(model->issuerFetchProblem(), c.problem);
        EXPECT_TRUE(model->issuerFetch()) << "the sheet stays open";
        EXPECT_EQ(steps(), (std::vector<std::string> { "leaf.test" }));
    }

    script->resources.erase(url);
    fetch();
    EXPECT_EQ(model->issuerFetchProblem(), QStringLiteral("No HTTP response from the test host."));
    model->setIssuerFetch(std::nullopt);
    EXPECT_FALSE(model->issuerFetch());
}

TEST_F(IssuerFetchTest, StopsWhenAnAddressComesRoundAgain)
{
    // The intermediate served names its own address as its issuer's.
    const CertificateInfo looping = chainTestCertificate("Intermediate", "Root", true, intermediateURL);
    script->know("looping", { testing::object(looping) });
    script->resources[intermediateURL] = issuerFetchResource(intermediateURL, "looping");
    chain->add(testing::chainDrops({ "leaf" }));
    model->requestIssuerFetch(leaf, FetchDestination::chain);
    fetch();
    EXPECT_EQ(engine->count<protocol::request::Fetch>(), 1u);
    EXPECT_EQ(steps(), (std::vector<std::string> { "leaf.test", "Intermediate" }));
    EXPECT_FALSE(model->issuerFetch()) << "the chain grew, so the fetch succeeded";
}

TEST_F(IssuerFetchTest, ServerDestinationRebuildsTheChain)
{
    chain->add(testing::chainDrops({ "stranger" }));
    script->know(leaf.pem, { testing::object(leaf) });
    ASSERT_EQ(model->tool(), ToolKind::server);
    model->requestIssuerFetch(leaf, FetchDestination::server, { leaf });
    fetch();
    EXPECT_EQ(model->tool(), ToolKind::chain);
    EXPECT_EQ(steps(), (std::vector<std::string> { "leaf.test", "Intermediate" }));
    EXPECT_TRUE(chain->droppedRoot());
    EXPECT_FALSE(model->issuerFetch());
}

TEST(IssuerFetchNames, DownloadNames)
{
    const std::pair<const char*, const char*> cases[] = {
        { "http://127.0.0.1/ca/int.cer", "int.cer" },
        { "http://127.0.0.1/a/b.crt?x=1", "b.crt" },
        { "http://127.0.0.1/", "issuer" },
        { "not an address", "issuer" },
    };
    for (const auto& [url, name] : cases)
        EXPECT_EQ(IssuerFetch::downloadName(url), QString::fromLatin1(name)) << url;
}

} // namespace
} // namespace vantrel::app
