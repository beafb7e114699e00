// The Revocation tool's state over a scripted engine whose replies can be held.
#include "tools/revocation/RevocationState.h"

#include "app/core/FakeServices.h"
#include "app/tools/revocation/RevocationScript.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace vantrel::app {
namespace {

using protocol::EngineFailure;
using protocol::RevocationStatus;
using testing::ScriptedEngine;
using testing::revocationCertificate;
using Kinds = std::vector<std::string>;

// Builds one dropped file whose bytes are the names in holds, which revocationAnswer splits at "+"
// when the engine is asked to inspect them. "inter+leaf" therefore stands for one file with two
// certificates. The id is new on each call, so two inputs with the same name still differ.
SlotInput revocationInput(const QString& name, const char* holds)
{
    return SlotInput { QUuid::createUuid(), name, QByteArray(holds) };
}

// Holds a RevocationState wired to the scripted engine. The test and the engine's answer function
// share one RevocationAnswers object, so a change made through answers shows in the next reply
// without rebuilding anything. Members are destroyed in reverse order, so the state goes before
// the services and the engine it was built with.
class RevocationStateTest : public ::testing::Test
{
protected:
    RevocationStateTest()
        : engine(testing::revocationEngine(answers))
    {
        // The settings file lies in a new temporary directory, so a test starts with no stored
        // timeout and sees the default of 10 seconds.
        services = testing::fakeServices(AppSettings(dir.filePath(QStringLiteral("settings.ini"))));
        services.engine = engine;
        state = std::make_unique<RevocationState>(services);
    }

    // Gives an empty string when there is no certificate, which lets the tables below write "" for
    // none.
    QString subjectName() const { return state->certificate() ? qtName(*state->certificate()) : QString(); }
    QString issuerName() const { return state->issuer() ? qtName(*state->issuer()) : QString(); }
    static QString qtName(const certificates::CertificateInfo& c) { return QString::fromStdString(c.displayName()); }

    QTemporaryDir dir;
    // Must stay declared before engine: members are initialised in declaration order, and the
    // constructor passes this pointer to revocationEngine.
    std::shared_ptr<testing::RevocationAnswers> answers = std::make_shared<testing::RevocationAnswers>();
    std::shared_ptr<ScriptedEngine> engine;
    AppServices services;
    std::unique_ptr<RevocationState> state;
};

// The outer optional says whether the source has an entry in the result at all, the inner one
// whether that entry carries a status. std::nullopt leaves ocsp or crl out, an empty
// std::optional<RevocationStatus> gives an entry without a status ("no answer"), and a plain
// status fills both levels. The certificates are leaf and inter whatever the state has loaded.
protocol::RevocationResult revocationResult(std::optional<std::optional<RevocationStatus>> ocsp,
    std::optional<std::optional<RevocationStatus>> crl)
{
    protocol::RevocationResult result;
    result.certificate = revocationCertificate("leaf");
    result.issuer = revocationCertificate("inter");
    result.issuerMatches = true;
    if (ocsp) {
        result.ocsp.emplace();
        result.ocsp->status = *ocsp;
    }
    if (crl) {
        result.crl.emplace();
        result.crl->status = *crl;
    }
    return result;
}

TEST_F(RevocationStateTest, StatusLineFollowsSubjectWorkAndResult)
{
    EXPECT_EQ(state->statusText(), QStringLiteral("Drop a certificate to check"));
    EXPECT_FALSE(state->canCheck());
    EXPECT_FALSE(state->effectiveOCSPURL());
    EXPECT_FALSE(state->effectiveCRLURL());
    EXPECT_FALSE(state->report());

    // This overload takes certificates that are already parsed. No input name exists, so
    // certificateName falls back to the certificate's display name.
    state->load(revocationCertificate("leaf"), revocationCertificate("inter"));
    EXPECT_EQ(state->certificateName(), QStringLiteral("Test leaf"));
    EXPECT_EQ(state->statusText(), QStringLiteral("Test leaf \u00b7 press Check"));
    EXPECT_TRUE(state->canCheck());

    // A source without an entry is left out of the line, and one without a status reads "no
    // answer". The last row has neither source: the line is empty, yet the result still counts and
    // report() has a value.
    const struct
    {
        std::optional<std::optional<RevocationStatus>> ocsp;
        std::optional<std::optional<RevocationStatus>> crl;
        const char* line;
    } cases[] = {
        { RevocationStatus::good, std::nullopt, "OCSP: good" },
        { std::optional<RevocationStatus>(), RevocationStatus::good, "OCSP: no answer \u00b7 CRL: good" },
        { RevocationStatus::revoked, RevocationStatus::revoked, "OCSP: revoked \u00b7 CRL: revoked" },
        { RevocationStatus::unknown, std::optional<RevocationStatus>(), "OCSP: unknown \u00b7 CRL: no answer" },
        { std::nullopt, std::nullopt, "" },
    };
    for (const auto& c : cases) {
        // Holding the reply keeps the check in flight, so that the "Checking" line and the blocked
        // canCheck can be seen before the answer arrives.
        engine->hold = true;
        answers->revocation = revocationResult(c.ocsp, c.crl);
        state->check();
        EXPECT_EQ(state->statusText(), QStringLiteral("Checking\u2026"));
        EXPECT_FALSE(state->canCheck());
        EXPECT_TRUE(state->isRunning());
        // The engine is not cleared between rows, so asked grows by one with each check, the
        // issuer being loaded already. The newest request is the last one: index 0 in the first
        // row, index 4 in the fifth.
        engine->release(engine->asked.size() - 1);
        EXPECT_EQ(state->statusText(), QString::fromUtf8(c.line));
        EXPECT_FALSE(state->isWorking());
        EXPECT_TRUE(state->report());
    }
}

TEST_F(RevocationStateTest, EffectiveAddressesPreferTypedTextThatIsMoreThanSpaces)
{
    state->load(revocationCertificate("aia-leaf"), std::nullopt);
    // Blank text, including a no-break space and an em space, falls back to the address in the
    // certificate's extensions. Other text wins and comes back exactly as typed, with its leading
    // space; the trimming happens when a check is sent.
    const struct
    {
        const char* typed;
        const char* ocsp;
        const char* crl;
    } cases[] = {
        { "", "http://127.0.0.1:9/ocsp", "http://127.0.0.1:9/inter.crl" },
        { " \t\u00a0\u2003", "http://127.0.0.1:9/ocsp", "http://127.0.0.1:9/inter.crl" },
        { " http://127.0.0.2/x", " http://127.0.0.2/x", " http://127.0.0.2/x" },
        // Line breaks are not spaces: the text counts as typed.
        { "\n", "\n", "\n" },
    };
    for (const auto& c : cases) {
        state->setOcspURL(QString::fromUtf8(c.typed));
        state->setCrlURL(QString::fromUtf8(c.typed));
        EXPECT_EQ(state->effectiveOCSPURL(), QString::fromUtf8(c.ocsp)) << c.typed;
        EXPECT_EQ(state->effectiveCRLURL(), QString::fromUtf8(c.crl)) << c.typed;
    }
    // The last row left a line break as typed text, which would still win. Emptying it makes the
    // lookup reach the certificate, and "leaf" names no OCSP address.
    state->setOcspURL({});
    state->load(revocationCertificate("leaf"), std::nullopt);
    EXPECT_FALSE(state->effectiveOCSPURL());
}

TEST_F(RevocationStateTest, EqualWritesNotifyNobody)
{
    // The spies are attached before the first load, so the counts below include that first, real
    // change.
    QSignalSpy certificate(state.get(), &RevocationState::certificateChanged);
    QSignalSpy issuer(state.get(), &RevocationState::issuerChanged);
    QSignalSpy ocsp(state.get(), &RevocationState::ocspURLChanged);
    QSignalSpy generation(state.get(), &RevocationState::generationChanged);
    state->load(revocationCertificate("leaf"), revocationCertificate("inter"));
    state->load(revocationCertificate("leaf"), revocationCertificate("inter"));
    EXPECT_EQ(certificate.count(), 1);
    EXPECT_EQ(issuer.count(), 1);
    // The generation moves on with each load, even one that brings the same certificates, so
    // replies to work begun before it can be told apart as out of date.
    EXPECT_EQ(generation.count(), 2);
    state->setOcspURL(QStringLiteral("http://127.0.0.1/"));
    state->setOcspURL(QStringLiteral("http://127.0.0.1/"));
    EXPECT_EQ(ocsp.count(), 1);
}

TEST_F(RevocationStateTest, ClearAndRemoveIssuerKeepWhatTheySay)
{
    state->setCheckCRL(true);
    state->setOcspURL(QStringLiteral("http://127.0.0.1/ocsp"));
    state->setCrlURL(QStringLiteral("http://127.0.0.1/crl"));
    state->load(revocationCertificate("leaf"), revocationCertificate("inter"));
    answers->revocation = revocationResult(RevocationStatus::good, std::nullopt);
    // With hold off the scripted reply arrives before check() returns, so the result can be
    // asserted on the next line.
    state->check();
    ASSERT_TRUE(state->result());

    // Taking the issuer away takes the result with it and leaves the subject alone. clear() below
    // removes the subject too, but the CRL switch and both typed addresses survive it.
    state->removeIssuer();
    EXPECT_EQ(subjectName(), QStringLiteral("Test leaf"));
    EXPECT_FALSE(state->issuer());
    EXPECT_FALSE(state->issuerName());
    EXPECT_FALSE(state->result());

    state->clear();
    EXPECT_FALSE(state->certificate());
    EXPECT_FALSE(state->certificateName());
    EXPECT_TRUE(state->checkCRL());
    EXPECT_EQ(state->ocspURL(), QStringLiteral("http://127.0.0.1/ocsp"));
    EXPECT_EQ(state->crlURL(), QStringLiteral("http://127.0.0.1/crl"));
    EXPECT_EQ(state->statusText(), QStringLiteral("Drop a certificate to check"));
}

// --- Drops ---

struct DropCase
{
    const char* what;
    std::vector<std::pair<const char*, const char*>> inputs; // name, holds
    const char* subject; // "" for none
    // The name of the input that held the subject, expected from certificateName(). It is the
    // file's name, not the certificate's.
    const char* subjectInput;
    const char* issuer;
    const char* problem;
    // How many CheckIssued requests the drop may cost. It is 0 when nothing in the drop names
    // another of its certificates as issuer.
    std::size_t issuerChecks;
};

TEST_F(RevocationStateTest, DropsSortSubjectAndIssuer)
{
    // The order in the drop does not decide the roles when one certificate issued another. In
    // "root+leaf+inter", leaf is the subject because it issued neither of the others, and inter is
    // the issuer because leaf names it; root is passed over without a question to the engine. When
    // no certificate issued another, as in "leaf+other", the first is the subject and there is no
    // issuer.
    const DropCase cases[] = {
        { "nothing", {}, "", "", "", "No certificate in the drop.", 0 },
        { "only a key", { { "k.pem", "key" } }, "", "", "", "No certificate in the drop.", 0 },
        { "one certificate", { { "leaf.pem", "leaf" } }, "Test leaf", "leaf.pem", "", "", 0 },
        { "leaf then issuer", { { "a.pem", "leaf" }, { "b.pem", "inter" } }, "Test leaf", "a.pem", "Test inter", "", 1 },
        { "issuer then leaf", { { "b.pem", "inter" }, { "a.pem", "leaf" } }, "Test leaf", "a.pem", "Test inter", "", 1 },
        { "both in one file", { { "chain.pem", "inter+leaf" } }, "Test leaf", "chain.pem", "Test inter", "", 1 },
        { "unreadable and a certificate", { { "x.bin", "bad" }, { "leaf.pem", "leaf" } }, "Test leaf", "leaf.pem", "",
            "Not a certificate.", 0 },
        { "root, leaf, intermediate", { { "c.pem", "root+leaf+inter" } }, "Test leaf", "c.pem", "Test inter", "", 1 },
        { "intermediate and root", { { "r.pem", "root" }, { "i.pem", "inter" } }, "Test inter", "i.pem", "Test root",
            "", 1 },
        { "one self-signed CA", { { "o.pem", "other" } }, "Test other", "o.pem", "", "", 0 },
        { "a self-signed CA twice", { { "o.pem", "other+other" } }, "Test other", "o.pem", "", "", 0 },
        { "leaf with a stranger", { { "a.pem", "leaf+other" } }, "Test leaf", "a.pem", "", "", 0 },
    };
    for (const DropCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A new state for each row, because a single certificate dropped on a loaded subject is
        // taken as a candidate issuer and not as a new subject. The engine is shared, so its
        // record is cleared for the request count.
        state = std::make_unique<RevocationState>(services);
        engine->clear();
        QList<SlotInput> inputs;
        for (const auto& [name, holds] : c.inputs)
            inputs.append(revocationInput(QString::fromUtf8(name), holds));
        state->load(inputs);
        EXPECT_EQ(subjectName(), QString::fromUtf8(c.subject));
        EXPECT_EQ(state->certificateName().value_or(QString()), QString::fromUtf8(c.subjectInput));
        EXPECT_EQ(issuerName(), QString::fromUtf8(c.issuer));
        EXPECT_FALSE(state->issuerFetched());
        // An unreadable input is reported here even when another input in the same drop supplied
        // the subject.
        EXPECT_EQ(state->problem().value_or(QString()), QString::fromUtf8(c.problem));
        EXPECT_EQ(engine->requests<protocol::request::CheckIssued>().size(), c.issuerChecks);
        EXPECT_FALSE(state->isWorking());
        // Whatever goes wrong in a drop is told through problem(); failure() stays empty.
        EXPECT_FALSE(state->failure());
    }
}

TEST_F(RevocationStateTest, OneCertificateDroppedOnALoadedSubjectIsACandidateIssuer)
{
    state->load({ revocationInput(QStringLiteral("leaf.pem"), "leaf") });
    // The line names the certificate, not the file it came in.
    EXPECT_EQ(state->certificateName(), QStringLiteral("leaf.pem"));
    EXPECT_EQ(state->statusText(), QStringLiteral("Test leaf \u00b7 press Check"));
    // Root stands above leaf in the chain but did not issue it directly: leaf's issuer name is
    // "Test inter", so the engine says no. The message joins both display names with the engine's
    // own detail.
    state->load({ revocationInput(QStringLiteral("root.pem"), "root") });
    EXPECT_EQ(subjectName(), QStringLiteral("Test leaf"));
    EXPECT_FALSE(state->issuer());
    EXPECT_EQ(state->problem(),
        QStringLiteral("\u201cTest root\u201d did not issue \u201cTest leaf\u201d. Its name is not the certificate's issuer."));

    // An accepted candidate fills the issuer and also clears the problem left by the rejected one.
    state->load({ revocationInput(QStringLiteral("inter.pem"), "inter") });
    EXPECT_EQ(issuerName(), QStringLiteral("Test inter"));
    EXPECT_EQ(state->issuerName(), QStringLiteral("inter.pem"));
    EXPECT_FALSE(state->problem());

    // A rejected candidate leaves the issuer in place.
    state->load({ revocationInput(QStringLiteral("other.pem"), "other") });
    EXPECT_EQ(issuerName(), QStringLiteral("Test inter"));
    EXPECT_TRUE(state->problem());

    // The subject itself is asked about like any other candidate.
    engine->clear();
    state->load({ revocationInput(QStringLiteral("leaf.pem"), "leaf") });
    ASSERT_EQ(engine->requests<protocol::request::CheckIssued>().size(), 1u);
    // A made-up certificate's DER is just its name in bytes, so this compares the request with
    // "leaf".
    EXPECT_EQ(engine->requests<protocol::request::CheckIssued>()[0].issuer, revocationCertificate("leaf").der);

    // Two certificates replace the subject and forget the issuer.
    state->load({ revocationInput(QStringLiteral("o.pem"), "other"), revocationInput(QStringLiteral("r.pem"), "root") });
    EXPECT_EQ(subjectName(), QStringLiteral("Test other"));
    EXPECT_FALSE(state->issuer());
}

TEST_F(RevocationStateTest, OnlyTheNewestDropLands)
{
    // Requests are numbered as they are asked: 0 reads the old drop, 1 reads the new one, and 2 is
    // the issuer check that releasing 1 sets off.
    engine->hold = true;
    state->load({ revocationInput(QStringLiteral("old.pem"), "other") });
    state->load({ revocationInput(QStringLiteral("new.pem"), "leaf+inter") });
    engine->release(1); // the new read
    engine->release(2); // its issuer check
    engine->release(0); // the old read, late
    EXPECT_EQ(subjectName(), QStringLiteral("Test leaf"));
    EXPECT_EQ(state->certificateName(), QStringLiteral("new.pem"));
    EXPECT_EQ(issuerName(), QStringLiteral("Test inter"));
    // The late reply to the old read must not lead to a further request either, so the count stays
    // at three.
    EXPECT_EQ(engine->asked.size(), 3u);
}

TEST_F(RevocationStateTest, UnreadableFileFromTheWindowIsAProblem)
{
    state->receiveUnreadableFile(QStringLiteral("big.pem"), QStringLiteral("it is larger than 16 MB."));
    EXPECT_EQ(state->problem(), QStringLiteral("\u201c" "big.pem\u201d could not be read: it is larger than 16 MB."));
    // Pasted text goes through the same reading as a file, with pastedTextName in place of a file
    // name.
    state->receiveText(QStringLiteral("leaf"));
    EXPECT_EQ(state->certificateName(), pastedTextName);
}

// --- Checks ---

TEST_F(RevocationStateTest, CheckSendsTrimmedAddressesAndTheSettingsTimeout)
{
    // An absent setting or 0 gives the default of 10 seconds; other values are kept between 1 and
    // 120, so 0.5 becomes 1, 500 becomes 120 and 7.5 stays. The row without a setting has to come
    // first, since nothing removes the stored value once a later row has written it.
    const struct
    {
        std::optional<double> setting;
        double seconds;
        const char* ocsp;
        const char* crl;
        std::optional<std::string> sentOCSP;
        std::optional<std::string> sentCRL;
    } cases[] = {
        { std::nullopt, 10, "", "", std::nullopt, std::nullopt },
        { 0, 10, " \t", "\u00a0", std::nullopt, std::nullopt },
        { 0.5, 1, " http://127.0.0.1:8/ocsp\t", "http://127.0.0.1:8/c.crl  ", "http://127.0.0.1:8/ocsp",
            "http://127.0.0.1:8/c.crl" },
        { 500, 120, "", "", std::nullopt, std::nullopt },
        { 7.5, 7.5, "", "", std::nullopt, std::nullopt },
    };
    state->load(revocationCertificate("leaf"), revocationCertificate("inter"));
    for (const auto& c : cases) {
        if (c.setting)
            services.settings.setValue(AppSettings::connectionTimeoutKey, *c.setting);
        state->setOcspURL(QString::fromUtf8(c.ocsp));
        state->setCrlURL(QString::fromUtf8(c.crl));
        // Ties the CRL switch to the row's setting, so that both off and on are sent over the
        // course of the table.
        state->setCheckCRL(c.setting.has_value());
        engine->clear();
        state->check();
        const auto sent = engine->requests<protocol::request::CheckRevocation>();
        ASSERT_EQ(sent.size(), 1u);
        const protocol::RevocationRequest& r = sent[0].value;
        EXPECT_EQ(r.certificate, revocationCertificate("leaf").der);
        EXPECT_EQ(r.issuer, revocationCertificate("inter").der);
        EXPECT_TRUE(r.checkOCSP);
        EXPECT_EQ(r.checkCRL, c.setting.has_value());
        // Blank text is sent as no address at all, not as an empty string, and typed addresses
        // lose the spaces around them.
        EXPECT_EQ(r.ocspURL, c.sentOCSP);
        EXPECT_EQ(r.crlURL, c.sentCRL);
        EXPECT_DOUBLE_EQ(r.timeoutSeconds, c.seconds);
        // The wait for the whole round trip is longer than the timeout inside the request: 10
        // seconds there allow 65 here, and 7.5 allow 50.
        EXPECT_DOUBLE_EQ(engine->asked[0].timeoutSeconds, 6 * c.seconds + 5);
    }
}

TEST_F(RevocationStateTest, CheckWithoutIssuerOrAddressAsksNothing)
{
    state->load(revocationCertificate("leaf"), std::nullopt);
    QSignalSpy working(state.get(), &RevocationState::workingChanged);
    state->check();
    EXPECT_TRUE(engine->asked.empty());
    EXPECT_FALSE(state->isWorking());
    // The check does start and then ends at once: working goes on and off again, which makes two
    // signals, although no request was sent.
    EXPECT_EQ(working.count(), 2);
    EXPECT_EQ(state->problem(),
        QStringLiteral("The issuer is needed to verify the responder's answer: drop it too. The certificate names no "
                       "URL to fetch it from."));
    EXPECT_EQ(state->statusText(), QStringLiteral("Test leaf \u00b7 press Check"));
}

// The body holds certificate names, as a dropped file does, because the state sends it to the
// engine to be inspected. The defaults describe a complete, successful download.
protocol::FetchedResource revocationFetched(const char* holds, std::int64_t status = 200, bool truncated = false)
{
    const std::string body(holds);
    return protocol::FetchedResource { "http://127.0.0.1:9/ca/inter.der", status, "application/pkix-cert",
        Bytes(body.begin(), body.end()), truncated };
}

TEST_F(RevocationStateTest, CheckFetchesAMissingIssuerFromTheAIAAddress)
{
    state->load(revocationCertificate("aia-leaf"), std::nullopt);
    answers->fetched = revocationFetched("inter");
    answers->revocation = revocationResult(RevocationStatus::good, std::nullopt);
    state->check();
    // A missing issuer is downloaded, read and confirmed as the issuer before the revocation check
    // is asked for. Each step starts from the reply to the one before it.
    EXPECT_EQ(engine->kinds(), (Kinds { "fetch", "inspect", "checkIssued", "checkRevocation" }));
    EXPECT_EQ(engine->requests<protocol::request::Fetch>()[0].url, "http://127.0.0.1:9/ca/inter.der");
    // The download has its own allowance: four times the default timeout of 10 seconds plus 5, so
    // 45 seconds.
    EXPECT_DOUBLE_EQ(engine->asked[0].timeoutSeconds, 4 * 10 + 5);
    EXPECT_EQ(issuerName(), QStringLiteral("Test inter"));
    // The issuer is named after the last part of the address's path, as a dropped one is named
    // after its file.
    EXPECT_EQ(state->issuerName(), QStringLiteral("inter.der"));
    EXPECT_TRUE(state->issuerFetched());
    EXPECT_TRUE(state->result());
    EXPECT_FALSE(state->isWorking());
}

TEST_F(RevocationStateTest, AFetchThatGoesWrongEndsTheCheckWithItsReason)
{
    const QString cut = QStringLiteral("The issuer could not be downloaded from the AIA URL: the answer was cut off at "
                                       "the download's size limit.");
    // Errors reported by the engine end up in failure(), while an answer the state itself turns
    // down ends up in problem(). The asked column shows how far the chain got: a 404 or a cut body
    // is never inspected, and a wrong issuer never reaches checkRevocation. In the first row
    // nothing is set to fetch, so the script's "Nothing to fetch." comes back with the address in
    // front and a small first letter.
    const struct
    {
        const char* what;
        std::optional<protocol::FetchedResource> fetched;
        const char* problem;
        const char* failure;
        Kinds asked;
    } cases[] = {
        { "network failure", std::nullopt, "",
            "The issuer could not be downloaded from the AIA URL http://127.0.0.1:9/ca/inter.der: nothing to fetch.",
            { "fetch" } },
        { "HTTP 404", revocationFetched("inter", 404), "The issuer could not be downloaded from the AIA URL: the server "
                                                       "answered with HTTP status 404.",
            "", { "fetch" } },
        { "body cut at the limit", revocationFetched("inter", 200, true), "", "", { "fetch" } },
        { "unreadable body", revocationFetched("bad"), "", "Not a certificate.", { "fetch", "inspect" } },
        { "no certificate", revocationFetched("key"), "The AIA URL did not return a certificate.", "",
            { "fetch", "inspect" } },
        { "not the issuer", revocationFetched("other"),
            "\u201cTest other\u201d did not issue \u201cTest aia-leaf\u201d. Its name is not the certificate's issuer.", "",
            { "fetch", "inspect", "checkIssued" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Loading again wipes the problem or failure of the row before and leaves the state
        // without an issuer, so the check has to fetch.
        state->load(revocationCertificate("aia-leaf"), std::nullopt);
        engine->clear();
        answers->fetched = c.fetched;
        state->check();
        EXPECT_EQ(engine->kinds(), c.asked);
        // The row for the cut body leaves its problem empty; the expected text is the string built
        // above the table.
        const QString problem = std::string_view(c.what) == "body cut at the limit" ? cut : QString::fromUtf8(c.problem);
        EXPECT_EQ(state->problem().value_or(QString()), problem);
        EXPECT_EQ(state->failure() ? state->failure()->message : std::string(), c.failure);
        EXPECT_FALSE(state->issuer());
        EXPECT_FALSE(state->result());
        EXPECT_FALSE(state->isWorking());
        EXPECT_TRUE(state->canCheck());
    }
}

TEST_F(RevocationStateTest, CheckWhileACheckRunsDoesNothing)
{
    state->load(revocationCertificate("leaf"), revocationCertificate("inter"));
    engine->hold = true;
    state->check();
    const std::int64_t generation = state->generation();
    state->check();
    EXPECT_EQ(engine->asked.size(), 1u);
    // The ignored call must leave the generation alone. Had it moved, the reply to the running
    // check would count as out of date and be dropped on release.
    EXPECT_EQ(state->generation(), generation);
    engine->release(0);
    EXPECT_TRUE(state->result());
    EXPECT_FALSE(state->isWorking());
}

// The client's own failure for a reply of the wrong kind.
TEST_F(RevocationStateTest, AFailedCheckKeepsSubjectAndIssuerForAnotherTry)
{
    auto wrongReply = std::make_shared<ScriptedEngine>();
    wrongReply->answer = [](const ScriptedEngine::Asked&) {
        return ScriptedEngine::failure(EngineFailure::Code::internalError, "The engine sent an unexpected reply.");
    };
    // The engine is replaced before the second state is built, so that state gets the failing one.
    services.engine = wrongReply;
    RevocationState other(services);
    other.load(revocationCertificate("leaf"), revocationCertificate("inter"));
    other.check();
    ASSERT_TRUE(other.failure());
    EXPECT_EQ(other.failure()->code, EngineFailure::Code::internalError);
    EXPECT_EQ(other.failure()->message, "The engine sent an unexpected reply.");
    EXPECT_FALSE(other.problem());
    EXPECT_TRUE(other.certificate());
    EXPECT_TRUE(other.issuer());
    // A failed check leaves everything in place that another try needs.
    EXPECT_TRUE(other.canCheck());

    // In a drop the same failure is a problem, never a failure.
    other.load({ revocationInput(QStringLiteral("a.pem"), "leaf") });
    EXPECT_EQ(other.problem(), QStringLiteral("The engine sent an unexpected reply."));
    EXPECT_FALSE(other.failure());
}

TEST_F(RevocationStateTest, OperationsDuringACheckDiscardItsOutcome)
{
    const struct
    {
        const char* what;
        std::function<void(RevocationState&)> interrupt;
    } cases[] = {
        { "drop", [](RevocationState& s) { s.load({ revocationInput(QStringLiteral("o.pem"), "other") }); } },
        { "hand-over", [](RevocationState& s) { s.load(revocationCertificate("other"), std::nullopt); } },
        { "clear", [](RevocationState& s) { s.clear(); } },
        { "remove issuer", [](RevocationState& s) { s.removeIssuer(); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        state = std::make_unique<RevocationState>(services);
        engine->clear();
        engine->hold = true;
        // A status of revoked would show up plainly in the result if the interrupted check still
        // landed.
        answers->revocation = revocationResult(RevocationStatus::revoked, std::nullopt);
        state->load(revocationCertificate("leaf"), revocationCertificate("inter"));
        state->check();
        ASSERT_TRUE(state->isWorking());
        c.interrupt(*state);
        // Work ends at the interruption, without waiting for the held reply. In the drop row the
        // read of the new file is itself still held here, and it does not count as working.
        EXPECT_FALSE(state->isWorking());
        engine->hold = false;
        // The count is taken before any release, because a released read can ask a follow-up. In
        // the drop row two requests are held; releasing the read adds an issuer check that is
        // answered at once and must not be released again.
        const std::size_t held = engine->asked.size();
        for (std::size_t i = 1; i < held; ++i)
            engine->release(i);
        // The check's own reply comes last, after the interrupting operation has finished, and
        // must still change nothing.
        engine->release(0);
        EXPECT_FALSE(state->result());
        EXPECT_FALSE(state->isWorking());
        EXPECT_NE(state->statusText(), QStringLiteral("Checking\u2026"));
    }
}

TEST_F(RevocationStateTest, ClearDuringTheFetchNeverPlacesTheFetchedIssuer)
{
    state->load(revocationCertificate("aia-leaf"), std::nullopt);
    answers->fetched = revocationFetched("inter");
    engine->hold = true;
    state->check();
    ASSERT_EQ(engine->kinds(), Kinds { "fetch" });
    state->clear();
    // The same certificate is loaded again, so the late download would even fit as its issuer.
    // Comparing certificates could not tell that the reply belongs to the earlier check.
    state->load(revocationCertificate("aia-leaf"), std::nullopt);
    // With hold off, a chain that wrongly went on would run to its end and show up in kinds().
    engine->hold = false;
    engine->release(0);
    EXPECT_EQ(engine->kinds(), Kinds { "fetch" });
    EXPECT_FALSE(state->issuer());
    EXPECT_FALSE(state->problem());
    EXPECT_FALSE(state->isWorking());
}

TEST_F(RevocationStateTest, AStateGoneDuringACheckIsNotTouched)
{
    state->load(revocationCertificate("aia-leaf"), std::nullopt);
    answers->fetched = revocationFetched("inter");
    engine->hold = true;
    state->check();
    // The state is destroyed while its fetch is pending; the fixture keeps the engine, which still
    // has the reply to deliver. The delivery must find nobody to continue, so no inspect follows
    // the fetch.
    state.reset();
    engine->hold = false;
    engine->release(0);
    EXPECT_EQ(engine->kinds(), Kinds { "fetch" });
}

} // namespace
} // namespace vantrel::app
