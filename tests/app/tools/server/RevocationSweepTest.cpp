// The revocation sweep over a made-up chain, with a scripted engine: which certificates are
// checked, against which issuer, and what is delivered when.
#include "tools/server/RevocationSweep.h"

#include "ServerChecksTesting.h"
#include "app/core/AppEnvironment.h"
#include "app/core/FakeServices.h"
#include "reports/LocalDates.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace vantrel::app {
namespace {

using certificates::CertificateInfo;
using protocol::RevocationResult;
using protocol::RevocationStatus;
using reports::Tone;

// Stands in for DER, fingerprints and downloads alike. The bytes are plain text that nothing here
// parses, so tests can compare them by their readable content.
Bytes sweepBytes(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

certificates::DistinguishedName sweepName(const std::string& commonName)
{
    certificates::DistinguishedName name;
    name.components.push_back({ "2.5.4.3", "CN", "commonName", commonName, 0 });
    name.oneLine = "CN=" + commonName;
    return name;
}

// The defaults name both an OCSP responder and a CRL but no CA-issuers address, so an issuer that
// is not otherwise known cannot be fetched unless a test asks for it.
struct SweepAddresses
{
    bool ocsp = true;
    bool crl = true;
    std::optional<std::string> caIssuers;
};

// A certificate named `subject`, issued under `issuer`, naming the addresses asked for. Its DER
// and fingerprint are made from its names, so two certificates differ when their names do.
CertificateInfo sweepCertificate(const std::string& subject, const std::string& issuer, SweepAddresses addresses = {})
{
    using certificates::GeneralName;
    CertificateInfo c;
    c.subject = sweepName(subject);
    c.issuer = sweepName(issuer);
    // Self-signed means here that the two names are equal; no signature exists.
    // sweepCertificate("root", "root") is therefore self-signed, and ("cross", "old root") is not.
    c.isSelfSigned = subject == issuer;
    c.isCA = subject != "leaf";
    // For a leaf under intermediate this gives "DER of leaf by intermediate". The fingerprint is
    // the key of results and problems, so two certificates of one test need different names or
    // they would share an entry.
    c.der = sweepBytes("DER of " + subject + " by " + issuer);
    c.fingerprintSHA256 = sweepBytes("SHA-256 of " + subject + " by " + issuer);
    std::vector<certificates::AccessDescription> access;
    if (addresses.ocsp)
        access.push_back({ { "1.3.6.1.5.5.7.48.1", "OCSP" }, { GeneralName::Kind::uri, "http://127.0.0.1/ocsp" } });
    if (addresses.caIssuers)
        access.push_back({ { "1.3.6.1.5.5.7.48.2", "CA Issuers" }, { GeneralName::Kind::uri, *addresses.caIssuers } });
    // With neither address the extension is left out altogether, as in a certificate that has
    // none, instead of being present and empty.
    if (!access.empty())
        c.extensions.push_back({ "1.3.6.1.5.5.7.1.1", "Authority Information Access", false,
                                 certificates::ext::AuthorityInfoAccess { access }, {}, {} });
    if (addresses.crl) {
        certificates::CRLDistributionPoint point;
        point.names.push_back({ GeneralName::Kind::uri, "http://127.0.0.1/" + issuer + ".crl" });
        c.extensions.push_back({ "2.5.29.31", "X509v3 CRL Distribution Points", false,
                                 certificates::ext::CRLDistributionPoints { { point } }, {}, {} });
    }
    return c;
}

// Despite its name, the result is good only with the default argument; false makes the same
// verified, current OCSP answer say revoked. The CRL part stays unset, which is why the summaries
// built from it mention OCSP alone.
RevocationResult sweepGood(bool ocsp = true)
{
    RevocationResult result;
    result.issuerMatches = true;
    protocol::OCSPResult answer;
    answer.url = "http://127.0.0.1/ocsp";
    answer.status = ocsp ? RevocationStatus::good : RevocationStatus::revoked;
    answer.signatureVerified = true;
    answer.isCurrent = true;
    result.ocsp = answer;
    return result;
}

// Runs the event loop until the task is over.
void sweepFinish(QCoro::Task<> task)
{
    bool done = false;
    // pending and flag are parameters so that they live in the coroutine's frame; the lambda
    // object itself is gone after this statement. The flag is set once the awaited sweep has
    // returned, after its last callback.
    auto run = [](QCoro::Task<> pending, bool& flag) -> QCoro::Task<> {
        co_await std::move(pending);
        flag = true;
    }(std::move(task), done);
    ASSERT_TRUE(testing::processEventsUntil([&] { return done; }));
}

// Each test scripts the fake engine through onCheck and aiaObjects, runs sweep(), then reads what
// was asked (checks, fetched) and what was delivered (outcome). These members pile up over several
// sweeps, so tests that loop clear them at the start of each round.
class RevocationSweepTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        engine = std::make_shared<testing::FakeEngineService>();
        // Answers by the type of the request. A revocation check is recorded before it is
        // answered, so checks also counts those that onCheck fails or cancels.
        engine->answer = [this](const testing::FakeEngineService::Asked& asked) -> EngineResult<protocol::EngineResponse> {
            if (const auto* check = std::get_if<protocol::request::CheckRevocation>(&asked.request)) {
                checks.push_back(check->value);
                if (onCheck)
                    return onCheck(check->value);
                // Without a script the answer is good, so a test that cares just about the issuers
                // or the number of checks need not set onCheck.
                return protocol::EngineResponse(protocol::response::Revocation { sweepGood() });
            }
            if (const auto* fetch = std::get_if<protocol::request::Fetch>(&asked.request)) {
                fetched.push_back(fetch->url);
                protocol::FetchedResource resource;
                resource.url = fetch->url;
                resource.status = 200;
                resource.data = sweepBytes("fetched");
                return protocol::EngineResponse(protocol::response::Fetched { resource });
            }
            // The inspected objects do not depend on the bytes sent: whatever was fetched, the
            // sweep sees aiaObjects. An empty list plays an address that gives no certificate.
            if (std::get_if<protocol::request::Inspect>(&asked.request))
                return protocol::EngineResponse(protocol::response::Inspected { aiaObjects });
            // A request of any other kind fails, so a sweep that began to need one would show up
            // in the tests as a problem instead of passing unnoticed.
            return Failure { EngineCallError { EngineCallError::Kind::failure, {} } };
        };
    }

    // trust, systemRoot and rootRelations stay unset. Issuers then come from the chain or a
    // CA-issuers address, unless the test adds a source itself.
    RevocationSweepInputs inputs(std::vector<CertificateInfo> chain)
    {
        RevocationSweepInputs in;
        in.chain = std::move(chain);
        in.timeoutSeconds = 7;
        in.engine = engine;
        return in;
    }

    // Sweeps with a fresh ticket and keeps what is delivered.
    void sweep(RevocationSweepInputs in)
    {
        RevocationSweepCallbacks callbacks;
        callbacks.onResult = [this](const Bytes& fingerprint, const RevocationResult& result) {
            // emplace keeps the first result for a fingerprint and ignores a later one; this is
            // also why outcome has to be reset between two sweeps over the same certificates.
            outcome.results.emplace(fingerprint, result);
            order.push_back(fingerprint);
        };
        callbacks.onProblem = [this](const Bytes& fingerprint, const std::string& problem) {
            outcome.problems.emplace(fingerprint, problem);
            order.push_back(fingerprint);
        };
        // begin() makes a new ticket for each sweep, so a cancel() in an earlier round does not
        // stop this one. control is a member, which lets onCheck make the ticket stale in the
        // middle of a check.
        sweepFinish(sweepRevocation(std::move(in), std::move(callbacks), control.begin()));
    }

    // The issuers' DER in the order the engine was asked, which shows both the source chosen for
    // each certificate and the order of the sweep.
    std::vector<Bytes> issuersAsked() const
    {
        std::vector<Bytes> out;
        for (const auto& check : checks)
            out.push_back(check.issuer);
        return out;
    }

    std::shared_ptr<testing::FakeEngineService> engine;
    std::function<EngineResult<protocol::EngineResponse>(const protocol::RevocationRequest&)> onCheck;
    std::vector<protocol::InspectedObject> aiaObjects;
    std::vector<protocol::RevocationRequest> checks;
    std::vector<std::string> fetched;
    RunControl control;
    RevocationOutcome outcome;
    std::vector<Bytes> order;
};

// Where each certificate's issuer comes from, and which certificates are left out.
TEST_F(RevocationSweepTest, FindsEachIssuer)
{
    const auto leaf = sweepCertificate("leaf", "intermediate");
    const auto intermediate = sweepCertificate("intermediate", "root");
    const auto root = sweepCertificate("root", "root");
    const auto crossRoot = sweepCertificate("cross", "old root");

    struct Case
    {
        const char* name;
        std::vector<CertificateInfo> chain;
        std::vector<Bytes> issuers; // asked in this order
        std::size_t delivered;
    };
    // A certificate in the chain wins over the system root: with root sent, the intermediate is
    // checked against root.der; in the reversed chain, without it, against "system root DER". The
    // self-signed leaf is checked against the system's copy and not its own DER. The asking order
    // follows the chain as sent, so the reversed one asks for the intermediate first.
    const Case cases[] = {
        { "the self-signed root is left out", { leaf, intermediate, root }, { intermediate.der, root.der }, 2 },
        { "sent in reverse order", { intermediate, leaf }, { sweepBytes("system root DER"), intermediate.der }, 2 },
        { "a certificate sent twice is checked once", { leaf, intermediate, intermediate, root },
          { intermediate.der, root.der }, 2 },
        { "a self-signed leaf is checked", { root }, { sweepBytes("system root DER") }, 1 },
        { "a cross-signed root's own system root", { crossRoot }, { sweepBytes("old root DER") }, 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        checks.clear();
        outcome = {};
        auto in = inputs(c.chain);
        auto systemRoot = sweepCertificate("root", "root");
        // The system root has the same names and fingerprint as the root in the chain; the changed
        // DER is what tells in issuersAsked() which of the two was used.
        systemRoot.der = sweepBytes("system root DER");
        in.systemRoot = systemRoot;
        // The entry is keyed by the cross-signed root's fingerprint and so bears on the last case
        // alone, where the issuer's DER comes out of the relation, as "old root" is neither sent
        // nor the system root.
        in.rootRelations[crossRoot.fingerprintSHA256] = RootRelation { RootRelation::CrossSignedRoot {
            "cross", "old root", std::string("Old Root"), sweepBytes("old root DER") } };
        sweep(in);
        EXPECT_EQ(issuersAsked(), c.issuers);
        EXPECT_EQ(outcome.results.size(), c.delivered);
        EXPECT_TRUE(outcome.problems.empty());
        // Whichever source the issuer came from, the request itself has the same shape: both
        // sources on, no address of its own, and the time-out from the inputs passed through.
        for (const auto& check : checks) {
            EXPECT_TRUE(check.checkOCSP && check.checkCRL);
            EXPECT_FALSE(check.ocspURL || check.crlURL) << "the engine takes the certificate's own addresses";
            EXPECT_EQ(check.timeoutSeconds, 7);
        }
    }
}

TEST_F(RevocationSweepTest, AsksOnlyForTheSourcesTheCertificateNames)
{
    const auto intermediate = sweepCertificate("intermediate", "root");
    // Three certificates are sent but two reach the engine: leaf and other both find the
    // intermediate, while the intermediate's root is neither sent nor given and it names no
    // CA-issuers address. checks[1] therefore belongs to other.
    sweep(inputs({ sweepCertificate("leaf", "intermediate", { .ocsp = true, .crl = false }), intermediate,
                   sweepCertificate("other", "intermediate", { .ocsp = false, .crl = true }) }));
    ASSERT_EQ(checks.size(), 2u) << "the intermediate's issuer is nowhere";
    EXPECT_TRUE(checks[0].checkOCSP);
    EXPECT_FALSE(checks[0].checkCRL);
    EXPECT_FALSE(checks[1].checkOCSP);
    EXPECT_TRUE(checks[1].checkCRL);
}

// Every way a certificate ends up with a problem instead of a result; the texts of certificates
// after the leaf follow their name, so they start in lower case.
TEST_F(RevocationSweepTest, ProblemsOfLeafAndIntermediate)
{
    const std::string aia = "http://127.0.0.1/issuer.cer";
    // leaf and second get the same addresses and the same answers, so one row states both wordings
    // of a problem. checked tells whether the engine is reached at all or the sweep gives up
    // beforehand.
    struct Case
    {
        const char* name;
        SweepAddresses addresses;
        std::vector<protocol::InspectedObject> aiaObjects;
        std::optional<std::string> engineFailure;
        std::string leafProblem;
        std::string intermediateProblem;
        bool checked;
    };
    const auto stranger = sweepCertificate("stranger", "somebody");
    // The first two problems have a wording of their own for later certificates, without a full
    // stop. The last two reuse the leaf's sentence with its first letter lowered: "The AIA URL did
    // not return the issuer." becomes "the AIA URL did not return the issuer."
    const Case cases[] = {
        { "no addresses", { .ocsp = false, .crl = false }, {}, std::nullopt,
          "The certificate names no OCSP responder and no CRL: revocation cannot be checked.",
          "names no OCSP responder and no CRL: revocation cannot be checked", false },
        { "no issuer anywhere", {}, {}, std::nullopt,
          "The server did not send the issuer and the certificate names no URL to fetch it from: the answers "
          "could not be verified.",
          "the issuer was not sent and the certificate names no URL to fetch it from: the answers could not be "
          "verified",
          false },
        { "the AIA address gives another certificate", { .caIssuers = aia },
          { protocol::InspectedObject(std::in_place_index<0>, stranger) }, std::nullopt,
          "The AIA URL did not return the issuer.", "the AIA URL did not return the issuer.", false },
        { "the engine fails", { .caIssuers = aia }, {}, "The OCSP responder could not be reached.",
          "The OCSP responder could not be reached.", "the OCSP responder could not be reached.", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        checks.clear();
        outcome = {};
        aiaObjects = c.aiaObjects;
        if (c.engineFailure) {
            // The AIA address gives the right issuer; the check itself fails.
            aiaObjects = { protocol::InspectedObject(std::in_place_index<0>, sweepCertificate("orphan CA", "far root")) };
            // A copy, captured by value: onCheck is called from the sweep further down, after this
            // block and its variables have ended.
            const std::string message = *c.engineFailure;
            onCheck = [message](const protocol::RevocationRequest&) -> EngineResult<protocol::EngineResponse> {
                return Failure { EngineCallError { EngineCallError::Kind::failure,
                                                   { protocol::EngineFailure::Code::network, message, {} } } };
            };
        } else {
            // Removes a script left by an earlier round, so that the rows do not depend on their
            // order.
            onCheck = nullptr;
        }
        // The issuer "orphan CA" is not in the chain, so each round has to go to the CA-issuers
        // address or give up.
        const auto leaf = sweepCertificate("leaf", "orphan CA", c.addresses);
        // Issued by the leaf's issuer, so it sits second in the chain without being the issuer.
        auto second = sweepCertificate("second", "orphan CA", c.addresses);
        second.isCA = true;
        sweep(inputs({ leaf, second }));
        // operator[] adds an empty text when nothing was delivered, so a missing problem fails the
        // comparison and shows the expected text.
        EXPECT_EQ(outcome.problems[leaf.fingerprintSHA256], c.leafProblem);
        EXPECT_EQ(outcome.problems[second.fingerprintSHA256], c.intermediateProblem);
        EXPECT_TRUE(outcome.results.empty());
        // The check comes after the addresses and the issuer are settled: the first three rows
        // stop before the engine is asked for a revocation check, and the last row asks once for
        // each of the two certificates.
        EXPECT_EQ(checks.size(), c.checked ? 2u : 0u);
    }
}

TEST_F(RevocationSweepTest, TakesTheIssuerFromTheAIAAddress)
{
    const std::string aia = "http://127.0.0.1/issuer.cer";
    const auto issuer = sweepCertificate("far CA", "far root");
    // The stranger comes first on purpose: the sweep has to look through the returned certificates
    // for the one that matches the leaf's issuer, and taking the first would send the stranger's
    // DER.
    aiaObjects = { protocol::InspectedObject(std::in_place_index<0>, sweepCertificate("stranger", "somebody")),
                   protocol::InspectedObject(std::in_place_index<0>, issuer) };
    sweep(inputs({ sweepCertificate("leaf", "far CA", { .caIssuers = aia }) }));
    // One download for the one leaf, from the address in its own extension.
    EXPECT_EQ(fetched, std::vector<std::string> { aia });
    EXPECT_EQ(issuersAsked(), std::vector<Bytes> { issuer.der });
    EXPECT_EQ(outcome.results.size(), 1u);
}

// Cancel or a new run while a check is in flight: its late answer and everything after it are
// dropped.
TEST_F(RevocationSweepTest, StopsWhenTheRunGoesStale)
{
    const auto leaf = sweepCertificate("leaf", "intermediate");
    const auto intermediate = sweepCertificate("intermediate", "root");
    const auto root = sweepCertificate("root", "root");
    for (const bool newRun : { false, true }) {
        SCOPED_TRACE(newRun ? "a new run" : "Cancel");
        checks.clear();
        outcome = {};
        // The ticket goes stale inside the engine call and a good answer is still returned, like
        // one that arrives late. newRun is captured by reference, so the script is good for its
        // own round; the next round replaces it and it is cleared after the loop.
        onCheck = [&](const protocol::RevocationRequest&) -> EngineResult<protocol::EngineResponse> {
            if (newRun)
                control.begin();
            else
                control.cancel();
            return protocol::EngineResponse(protocol::response::Revocation { sweepGood() });
        };
        sweep(inputs({ leaf, intermediate, root }));
        // The leaf's check was sent before the ticket went stale, hence one; the intermediate,
        // whose issuer is in the chain and would otherwise be checked next, is not asked about.
        EXPECT_EQ(checks.size(), 1u);
        EXPECT_TRUE(outcome.results.empty());
        EXPECT_TRUE(outcome.problems.empty());
    }

    // A ticket that is already stale sends nothing.
    onCheck = nullptr;
    checks.clear();
    RevocationSweepCallbacks callbacks;
    // The ticket is taken first and then cancelled. The callbacks are left empty because a stale
    // sweep has nothing to deliver.
    auto ticket = control.begin();
    control.cancel();
    sweepFinish(sweepRevocation(inputs({ leaf, intermediate }), callbacks, ticket));
    EXPECT_TRUE(checks.empty());
}

TEST(RevocationSweepTexts, NoteOfARevokedCertificate)
{
    const auto leaf = sweepCertificate("leaf", "intermediate");
    const Date when { 1'700'000'000 };
    // Builds a revoked result with exactly one source filled in, OCSP or CRL, so that the source
    // named at the end of the note can come from nowhere else.
    const auto revokedBy = [&](bool ocsp, std::optional<Date> date, std::optional<std::string> reason) {
        RevocationResult result;
        result.issuerMatches = true;
        if (ocsp) {
            protocol::OCSPResult answer;
            answer.url = "http://127.0.0.1/ocsp";
            answer.status = RevocationStatus::revoked;
            answer.revokedAt = date;
            answer.reason = reason;
            answer.signatureVerified = true;
            result.ocsp = answer;
        } else {
            protocol::CRLResult answer;
            answer.url = "http://127.0.0.1/ca.crl";
            answer.status = RevocationStatus::revoked;
            answer.revokedAt = date;
            answer.reason = reason;
            answer.signatureVerified = true;
            result.crl = answer;
        }
        return result;
    };
    struct Case
    {
        const char* name;
        std::optional<RevocationResult> result;
        std::optional<std::string> note;
    };
    // The date and the reason are each left out of the note when absent: the full form is "Revoked
    // on <date> — keyCompromise (OCSP)", the bare one "Revoked (CRL)". A good result and a missing
    // one both give no note, so its absence does not prove that a certificate was checked.
    const Case cases[] = {
        { "OCSP with date and reason", revokedBy(true, when, "keyCompromise"),
          "Revoked on " + Formatting::utc(when) + " — keyCompromise (OCSP)" },
        { "CRL without date and reason", revokedBy(false, std::nullopt, std::nullopt), "Revoked (CRL)" },
        { "good", sweepGood(), std::nullopt },
        { "not checked", std::nullopt, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RevocationOutcome outcome;
        // The "not checked" row leaves the map empty, so revocationNote has to cope with a
        // certificate that has no entry.
        if (c.result)
            outcome.results[leaf.fingerprintSHA256] = *c.result;
        EXPECT_EQ(revocationNote(leaf, outcome), c.note);
    }
}

TEST(RevocationSweepTexts, LinksAndVerdictOverTheChain)
{
    const auto leaf = sweepCertificate("leaf", "intermediate");
    const auto intermediate = sweepCertificate("intermediate", "root");
    const auto root = sweepCertificate("root", "root");
    const std::vector<CertificateInfo> chain { leaf, intermediate, root };

    const Date now { 1'700'000'000 };
    RevocationOutcome outcome;
    // The links are made from the chain before anything has been found, so they can be offered
    // while a sweep is still to come.
    const auto links = revocationLinks(chain, outcome);
    ASSERT_EQ(links.size(), 2u) << "the self-signed root after the leaf has no link";
    EXPECT_EQ(links[0].name, "1. leaf");
    EXPECT_EQ(links[1].name, "2. intermediate");
    // The same root that is dropped in third place is kept in first place: being self-signed
    // excludes a certificate only after the leaf.
    EXPECT_EQ(revocationLinks({ root }, outcome).size(), 1u) << "a self-signed leaf keeps its link";

    // The first flag says whether the revocation check was asked for, the second whether it is
    // running. With an empty outcome, a finished run gives no line and a running one gives the
    // neutral progress text.
    EXPECT_EQ(revocationSummary(true, false, chain, outcome, now), std::nullopt) << "nothing found yet";
    EXPECT_EQ(revocationSummary(true, true, chain, outcome, now),
              (TonedText { "Checking the OCSP responders and the CRLs of the chain…", Tone::neutral }));

    outcome.results[leaf.fingerprintSHA256] = sweepGood();
    outcome.problems[intermediate.fingerprintSHA256] = "names no OCSP responder and no CRL: revocation cannot be checked";
    EXPECT_EQ(revocationSummary(false, false, chain, outcome, now), std::nullopt) << "not asked for";
    // A problem with one certificate lowers the whole line to a warning even though the leaf is
    // good; the problem text follows the name as it stands, which is why it starts in lower case.
    EXPECT_EQ(revocationSummary(true, false, chain, outcome, now),
              (TonedText { "Not revoked (OCSP); 2. intermediate: names no OCSP responder and no CRL: revocation "
                           "cannot be checked",
                           Tone::warning }));

    // The problem has to go before a result is put in its place, or the intermediate would have
    // both.
    outcome.problems.clear();
    outcome.results[intermediate.fingerprintSHA256] = sweepGood();
    EXPECT_EQ(revocationSummary(true, false, chain, outcome, now),
              (TonedText { "Not revoked (OCSP); 2. intermediate: not revoked (OCSP)", Tone::good }));
    // A good answer past its next update no longer vouches for the certificate.
    RevocationResult stale = sweepGood();
    stale.ocsp->isCurrent = false;
    // One hour before now: 1,700,000,000 - 3,600 = 1,699,996,400. The status stays good, so it is
    // the lapsed date alone that turns the tone into a warning and puts the due time in the text.
    stale.ocsp->nextUpdate = Date { now.secondsSince1970 - 3600 };
    outcome.results[intermediate.fingerprintSHA256] = stale;
    EXPECT_EQ(revocationSummary(true, false, chain, outcome, now),
              (TonedText { "Not revoked (OCSP); 2. intermediate: OCSP: not revoked, but the answer is past its next "
                           "update, due "
                               + Formatting::utc(*stale.ocsp->nextUpdate),
                           Tone::warning }));
    // sweepGood(false) is a revoked answer. The intermediate's stale answer is still in the
    // outcome, yet the line is expected to name the leaf's revocation alone: a bad verdict
    // outranks the warning and hides it.
    outcome.results[leaf.fingerprintSHA256] = sweepGood(false);
    EXPECT_EQ(revocationSummary(true, false, chain, outcome, now), (TonedText { "REVOKED (OCSP)", Tone::bad }));
}

} // namespace
} // namespace vantrel::app
