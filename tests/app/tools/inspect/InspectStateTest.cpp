// The Inspect tool's state over an engine whose replies the test hands out one by one.
#include "tools/inspect/InspectState.h"

#include "app/core/AppEnvironment.h"
#include "app/core/FakeServices.h"
#include "core/ContentTypes.h"
#include "reports/ReportDocument.h"

#include <QSignalSpy>
#include <gtest/gtest.h>
#include <memory>

namespace vantrel::app {
namespace {

using protocol::EngineFailure;
using protocol::InspectedObject;
using Code = protocol::EngineFailure::Code;

// The engine's answers the test hands out.
EngineResult<protocol::EngineResponse> inspected(std::vector<InspectedObject> objects)
{
    return EngineResult<protocol::EngineResponse>(protocol::response::Inspected { std::move(objects) });
}

EngineResult<protocol::EngineResponse> failed(EngineFailure failure)
{
    return Failure { EngineCallError { EngineCallError::Kind::failure, std::move(failure) } };
}

InspectedObject inspectCertificate(const std::string& name, std::uint8_t id, bool isCA = false)
{
    certificates::CertificateInfo c;
    c.subject.components.push_back({ "2.5.4.3", "CN", "commonName", name, 0 });
    c.subject.oneLine = "CN=" + name;
    c.isCA = isCA;
    c.fingerprintSHA256 = Bytes(32, id);
    c.der = Bytes { 0x30, id };
    c.pem = "-----BEGIN CERTIFICATE-----\n" + name + "\n-----END CERTIFICATE-----\n";
    return coding::Case<"certificate", certificates::CertificateInfo> { c };
}

InspectedObject inspectKey()
{
    certificates::KeyInfo k;
    k.publicKey.algorithmName = "EC";
    k.pem = "-----BEGIN PRIVATE KEY-----\nMIGH\n-----END PRIVATE KEY-----\n";
    k.text = "Private-Key: (256 bit)\npriv:\n    00:11:22:33\n";
    return coding::Case<"privateKey", certificates::KeyInfo> { k };
}

EngineFailure inspectFailure(Code code, std::string message)
{
    return EngineFailure(code, std::move(message), { "error:1" });
}

class InspectStateTest : public ::testing::Test
{
protected:
    InspectStateTest()
    {
        // Every inspect request waits until the test answers it, in any order.
        engine->hold = true;
        services = testing::fakeServices();
        services.engine = engine;
        state = std::make_unique<InspectState>(services);
    }

    const protocol::InspectRequest& asked(std::size_t index) const
    {
        return std::get<protocol::request::Inspect>(engine->asked.at(index).request).value;
    }

    std::shared_ptr<testing::ScriptedEngine> engine = std::make_shared<testing::ScriptedEngine>();
    AppServices services;
    std::unique_ptr<InspectState> state;
};

TEST_F(InspectStateTest, LoadShowsObjectsAndStatusThroughItsSteps)
{
    EXPECT_EQ(state->statusText(), "Drop a certificate, key, request, PKCS#12 or JKS file");
    EXPECT_FALSE(state->selectedObject());
    EXPECT_FALSE(state->canSave());
    EXPECT_FALSE(state->report());

    QSignalSpy status(state.get(), &ToolState::statusTextChanged);
    state->load("-----BEGIN CERTIFICATE-----", "a.pem");
    EXPECT_TRUE(state->isLoading());
    EXPECT_EQ(state->statusText(), "Reading\u2026");
    ASSERT_EQ(engine->asked.size(), 1u);
    EXPECT_EQ(asked(0).passphrase, std::nullopt);
    EXPECT_EQ(state->pending(), (InspectState::Pending { "a.pem", "-----BEGIN CERTIFICATE-----" }));

    engine->release(0, inspected({ inspectCertificate("one", 1), inspectKey() }));
    EXPECT_FALSE(state->isLoading());
    EXPECT_EQ(state->objects().size(), 2u);
    EXPECT_EQ(state->sourceName(), "a.pem");
    EXPECT_EQ(state->sourceFormat(), certificates::ContainerFormat::pem);
    EXPECT_EQ(state->statusText(), "2 objects from a.pem");
    EXPECT_EQ(status.count(), 2);
    // The kept input stays for a later passphrase.
    EXPECT_TRUE(state->pending());

    // A failed load keeps the earlier objects beside the failure.
    state->setSelectedIndex(1);
    state->load("garbage", "b.bin");
    engine->release(1, failed(inspectFailure(Code::invalidInput, "No certificate, key or request found.")));
    ASSERT_TRUE(state->failure());
    EXPECT_EQ(state->failure()->message, "No certificate, key or request found.");
    EXPECT_EQ(state->statusText(), "2 objects from a.pem");
    EXPECT_EQ(state->selectedIndex(), 1);
    EXPECT_FALSE(state->passphrasePrompt());

    // A reading with no objects empties the list; the status goes back to the invitation.
    state->loadText("nothing here");
    EXPECT_EQ(asked(2).data, Bytes(std::string_view("nothing here").begin(),
                                                    std::string_view("nothing here").end()));
    EXPECT_FALSE(state->failure());
    engine->release(2, inspected({}));
    EXPECT_TRUE(state->objects().empty());
    EXPECT_EQ(state->sourceName(), "Pasted text");
    EXPECT_EQ(state->statusText(), "Drop a certificate, key, request, PKCS#12 or JKS file");
}

TEST_F(InspectStateTest, OnlyTheNewestLoadLandsWhateverTheOrderOfReplies)
{
    for (bool newestFirst : { false, true }) {
        SCOPED_TRACE(newestFirst);
        state->clear();
        engine->clear();
        state->load("first", "first.pem");
        state->load("second", "second.pem");
        const auto answerFirst = [&] { engine->release(0, inspected({ inspectCertificate("old", 1, true), inspectKey() })); };
        const auto answerSecond = [&] { engine->release(1, inspected({ inspectCertificate("new", 2) })); };
        if (newestFirst) {
            answerSecond();
            EXPECT_FALSE(state->isLoading());
            answerFirst();
        } else {
            answerFirst();
            EXPECT_TRUE(state->isLoading());
            EXPECT_TRUE(state->objects().empty());
            answerSecond();
        }
        ASSERT_EQ(state->objects().size(), 1u);
        EXPECT_EQ(protocol::title(state->objects()[0]), "new");
        EXPECT_EQ(state->sourceName(), "second.pem");
        EXPECT_FALSE(state->isLoading());
        EXPECT_EQ(state->statusText(), "1 object from second.pem");
    }
}

TEST_F(InspectStateTest, ClearDuringALoadDropsItsResult)
{
    state->load("x", "x.pem");
    QSignalSpy generation(state.get(), &InspectState::loadGenerationChanged);
    state->clear();
    EXPECT_EQ(generation.count(), 1);
    EXPECT_FALSE(state->isLoading());
    EXPECT_EQ(state->statusText(), "Drop a certificate, key, request, PKCS#12 or JKS file");
    EXPECT_FALSE(state->pending());
    engine->release(0, inspected({ inspectCertificate("late", 3) }));
    EXPECT_TRUE(state->objects().empty());
    EXPECT_FALSE(state->sourceName());

    // A late failure does not land either.
    state->load("y", "y.pem");
    state->clear();
    engine->release(1, failed(inspectFailure(Code::invalidInput, "late")));
    EXPECT_FALSE(state->failure());
}

TEST_F(InspectStateTest, PassphraseIsAskedRetriedAndAccepted)
{
    state->load("encrypted", "key.pem");
    engine->release(0, failed(inspectFailure(Code::passphraseRequired, "The key is encrypted.")));
    ASSERT_TRUE(state->passphrasePrompt());
    EXPECT_EQ(state->passphrasePrompt()->message, "The key is encrypted.");
    EXPECT_FALSE(state->passphrasePrompt()->isRetry);
    EXPECT_FALSE(state->failure());
    EXPECT_FALSE(state->isLoading());
    const QUuid firstId = state->passphrasePrompt()->id;

    state->answerPassphrase("wrong");
    ASSERT_EQ(engine->asked.size(), 2u);
    EXPECT_EQ(asked(1).passphrase, "wrong");
    EXPECT_EQ(asked(1).data, Bytes(std::string_view("encrypted").begin(),
                                                    std::string_view("encrypted").end()));
    engine->release(1, failed(inspectFailure(Code::wrongPassphrase, "Wrong passphrase.")));
    ASSERT_TRUE(state->passphrasePrompt());
    EXPECT_TRUE(state->passphrasePrompt()->isRetry);
    EXPECT_NE(state->passphrasePrompt()->id, firstId);

    state->answerPassphrase("right");
    engine->release(2, inspected({ inspectKey() }));
    EXPECT_FALSE(state->passphrasePrompt());
    EXPECT_EQ(state->objects().size(), 1u);
    EXPECT_EQ(state->sourceName(), "key.pem");

    // Cancelling forgets the input: a later answer has nothing to read.
    state->load("encrypted", "key.pem");
    engine->release(3, failed(inspectFailure(Code::passphraseRequired, "again")));
    state->cancelPassphrase();
    EXPECT_FALSE(state->passphrasePrompt());
    EXPECT_FALSE(state->pending());
    state->answerPassphrase("late");
    EXPECT_EQ(engine->asked.size(), 4u);
}

// A failure that is not about the passphrase closes the prompt and is shown; the input stays.
TEST_F(InspectStateTest, AFailureNotAboutThePassphraseClosesThePrompt)
{
    state->load("encrypted", "key.pem");
    engine->release(0, failed(inspectFailure(Code::passphraseRequired, "The key is encrypted.")));
    ASSERT_TRUE(state->passphrasePrompt());
    state->answerPassphrase(QStringLiteral("s\u00E9cret"));
    ASSERT_EQ(engine->asked.size(), 2u);
    engine->release(1, failed(inspectFailure(Code::unsupported, "Non-ASCII passphrases are not supported.")));
    EXPECT_FALSE(state->passphrasePrompt());
    ASSERT_TRUE(state->failure());
    EXPECT_EQ(state->failure()->message, "Non-ASCII passphrases are not supported.");
    EXPECT_FALSE(state->isLoading());
    ASSERT_TRUE(state->pending());
    EXPECT_EQ(state->pending()->name, "key.pem");
}

TEST_F(InspectStateTest, UnreadableFileAndClientFailuresBecomeFailures)
{
    state->receiveUnreadableFile("gone.pem", "No such file or directory");
    ASSERT_TRUE(state->failure());
    EXPECT_EQ(state->failure()->code, Code::invalidInput);
    EXPECT_EQ(state->failure()->message, "\u201Cgone.pem\u201D could not be read: No such file or directory");
    EXPECT_TRUE(engine->asked.empty());

    // Opened and pasted inputs: only the first is read.
    state->receiveInputs({ SlotInput { QUuid::createUuid(), "one.pem", "1" }, SlotInput { QUuid::createUuid(), "two.pem", "2" } });
    ASSERT_EQ(engine->asked.size(), 1u);
    EXPECT_EQ(state->pending()->name, "one.pem");
    EXPECT_FALSE(state->failure());
    // A time-out of the engine client takes the road of the engine's own failures.
    engine->release(0, failed(inspectFailure(Code::internalError, "The engine did not answer within 60 seconds.")));
    EXPECT_EQ(state->failure()->message, "The engine did not answer within 60 seconds.");
}

TEST_F(InspectStateTest, SelectionFollowsTheIndexWithinRange)
{
    state->load("x", "x.pem");
    engine->release(0, inspected({ inspectCertificate("a", 1), inspectCertificate("b", 2), inspectKey() }));
    struct Case
    {
        std::int64_t index;
        std::string title;
    };
    for (const Case& c : { Case { 1, "b" }, Case { 2, "EC private key" }, Case { 3, "a" }, Case { -1, "a" } }) {
        SCOPED_TRACE(c.index);
        state->setSelectedIndex(c.index);
        ASSERT_TRUE(state->selectedObject());
        EXPECT_EQ(protocol::title(*state->selectedObject()), c.title);
    }

    // The same bytes read again notify no change of the objects but select the first again.
    state->setSelectedIndex(2);
    QSignalSpy objects(state.get(), &InspectState::objectsChanged);
    state->load("x", "x.pem");
    engine->release(1, inspected({ inspectCertificate("a", 1), inspectCertificate("b", 2), inspectKey() }));
    EXPECT_EQ(objects.count(), 0);
    EXPECT_EQ(state->selectedIndex(), 0);
}

TEST_F(InspectStateTest, SaveGivesTheSelectedObjectsPemAndMarksKeys)
{
    state->load("x", "x.pem");
    engine->release(0, inspected({ inspectCertificate("*.example.org", 1), inspectKey() }));
    ASSERT_TRUE(state->canSave());
    const auto certificate = std::get<FileToSave>(*state->saveSet());
    EXPECT_EQ(certificate.suggestedName, "wildcard.example.org.pem");
    EXPECT_EQ(certificate.contentType, certificateType);
    EXPECT_TRUE(certificate.data.startsWith("-----BEGIN CERTIFICATE-----"));
    EXPECT_EQ(state->reportBaseName(), "*.example.org report");

    state->setSelectedIndex(1);
    const auto key = std::get<FileToSave>(*state->saveSet());
    EXPECT_EQ(key.suggestedName, "EC private key.pem");
    EXPECT_EQ(key.contentType, privateKeyType);
    EXPECT_TRUE(key.data.startsWith("-----BEGIN PRIVATE KEY-----"));

    state->clear();
    EXPECT_FALSE(state->saveSet());
    EXPECT_EQ(state->reportBaseName(), "certificate report");
}

TEST_F(InspectStateTest, ReportCarriesKeyTextOnlyWhenRawOutputIsOn)
{
    state->load("x", "x.pem");
    engine->release(0, inspected({ inspectKey() }));
    const auto hasKeyText = [&] { return state->report()->text().find("00:11:22:33") != std::string::npos; };
    ASSERT_TRUE(state->report());
    EXPECT_FALSE(hasKeyText());
    QSignalSpy report(state.get(), &ToolState::reportChanged);
    state->setIncludesPrivateKeyText(true);
    EXPECT_EQ(report.count(), 1);
    EXPECT_TRUE(hasKeyText());
    // The key's PEM is never part of it.
    EXPECT_EQ(state->report()->text().find("MIGH"), std::string::npos);
    state->setIncludesPrivateKeyText(false);
    EXPECT_FALSE(hasKeyText());
}

} // namespace
} // namespace vantrel::app
