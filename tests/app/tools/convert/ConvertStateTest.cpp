// The Convert tool's state over a scripted engine: format adjustment, option checks, detection
// cached by input, passphrase prompts, failures and refreshes that were overtaken.
#include "tools/convert/ConvertState.h"

#include "app/core/AppEnvironment.h"
#include "app/core/FakeServices.h"
#include "tools/convert/ConvertOutputRows.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vantrel::app {
namespace {

using protocol::EngineFailure;
using protocol::EngineRequest;
using protocol::EngineResponse;
using Format = ConvertState::Format;
using Code = EngineFailure::Code;

// Inputs the scripted engine knows by their bytes. "CERT…" and "KEY…" are not PEM and not DER.
const QByteArray convertDER("\x30\x03\x02\x01\x01", 5);
const QByteArray convertPEM("-----BEGIN CERTIFICATE-----\nMAMCAQE=\n-----END CERTIFICATE-----\n");
const QByteArray convertChainPEM = convertPEM + convertPEM;
const QByteArray convertLocked("LOCKED");
const QByteArray convertKey("KEY");
const QByteArray convertPKCS1Key("-----BEGIN RSA PRIVATE KEY-----\nMAMCAQE=\n-----END RSA PRIVATE KEY-----\n");
const QByteArray convertEncryptedKey("-----BEGIN ENCRYPTED PRIVATE KEY-----\nMAMCAQE=\n-----END ENCRYPTED PRIVATE KEY-----\n");

protocol::InspectedObject convertCertificate(std::uint8_t mark)
{
    certificates::CertificateInfo info;
    info.fingerprintSHA256 = Bytes(32, mark);
    return protocol::InspectedObject(std::in_place_index<0>, coding::Case<"certificate", certificates::CertificateInfo> { info });
}

protocol::InspectedObject convertPrivateKey()
{
    return protocol::InspectedObject(std::in_place_index<1>, coding::Case<"privateKey", certificates::KeyInfo> {});
}

EngineResult<EngineResponse> convertFailure(Code code, std::string message)
{
    return Failure { EngineCallError { EngineCallError::Kind::failure, EngineFailure(code, std::move(message), {}) } };
}

QByteArray asBytes(const Bytes& data)
{
    return QByteArray(reinterpret_cast<const char*>(data.data()), qsizetype(data.size()));
}

// The engine's answers: a certificate for any input but the key and the locked one; the locked one
// needs the passphrase "right"; a conversion gives one file per input.
EngineResult<EngineResponse> convertAnswer(const EngineRequest& request)
{
    if (const auto* inspect = std::get_if<protocol::request::Inspect>(&request)) {
        const QByteArray data = asBytes(inspect->value.data);
        std::vector<protocol::InspectedObject> objects;
        if (data == convertKey) {
            objects.push_back(convertPrivateKey());
        } else if (data == convertLocked) {
            if (!inspect->value.passphrase)
                return convertFailure(Code::passphraseRequired, "The key is encrypted.");
            if (*inspect->value.passphrase != "right")
                return convertFailure(Code::wrongPassphrase, "Wrong passphrase.");
            objects.push_back(convertPrivateKey());
        } else {
            objects.push_back(convertCertificate(std::uint8_t(data.size())));
            if (data == convertChainPEM)
                objects.push_back(convertCertificate(0xCC));
        }
        return EngineResponse(protocol::response::Inspected { objects });
    }
    if (const auto* convert = std::get_if<protocol::request::Convert>(&request)) {
        protocol::ConversionResult result;
        for (std::size_t i = 0; i < convert->value.inputs.size(); ++i)
            result.files.push_back({ "out" + std::to_string(i) + ".pem", Bytes { 1, 2, 3 }, "public.data" });
        result.certificateCount = 1;
        return EngineResponse(protocol::response::Converted { result });
    }
    return convertFailure(Code::internalError, "not scripted");
}

class ConvertStateTest : public ::testing::Test
{
protected:
    ConvertStateTest()
    {
        fake = std::make_shared<testing::FakeEngineService>();
        fake->answer = [](const testing::FakeEngineService::Asked& asked) { return convertAnswer(asked.request); };
        services.engine = fake;
    }

    std::unique_ptr<ConvertState> makeState() { return std::make_unique<ConvertState>(services); }

    template <class Case> std::size_t count() const
    {
        return std::size_t(std::count_if(fake->asked.begin(), fake->asked.end(),
            [](const auto& a) { return std::holds_alternative<Case>(a.request); }));
    }
    const protocol::ConversionRequest& lastConversion() const
    {
        for (auto it = fake->asked.rbegin(); it != fake->asked.rend(); ++it) {
            if (const auto* c = std::get_if<protocol::request::Convert>(&it->request))
                return c->value;
        }
        throw std::runtime_error("no conversion asked");
    }

    QTemporaryDir dir;
    AppServices services = testing::fakeServices(AppSettings(dir.filePath(QStringLiteral("settings.ini"))));
    std::shared_ptr<testing::FakeEngineService> fake;
};

SlotInput input(const QByteArray& data, const QString& name = QStringLiteral("input"))
{
    return { QUuid::createUuid(), name, data };
}

TEST_F(ConvertStateTest, AddedInputsMoveTheFormatAwayFromTheirOwn)
{
    struct Case
    {
        const char* name;
        std::vector<QByteArray> inputs;
        Format before;
        Format after;
    };
    const Case cases[] = {
        { "single DER while DER", { convertDER }, Format::der, Format::pem },
        { "single PEM block while PEM", { convertPEM }, Format::pem, Format::der },
        { "single PKCS#1 key while PEM", { convertPKCS1Key }, Format::pem, Format::pem },
        { "single encrypted key while PEM", { convertEncryptedKey }, Format::pem, Format::pem },
        { "PEM chain while PEM", { convertChainPEM }, Format::pem, Format::pem },
        { "DER and PEM together", { convertDER, convertPEM }, Format::der, Format::der },
        { "single DER while PKCS#12", { convertDER }, Format::pkcs12, Format::pkcs12 },
        { "unknown bytes while PEM", { convertKey }, Format::pem, Format::pem },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto state = makeState();
        state->setFormat(c.before);
        QList<SlotInput> inputs;
        for (const QByteArray& data : c.inputs)
            inputs.append(input(data));
        const auto before = state->refreshGeneration();
        state->setInputs(inputs);
        EXPECT_EQ(state->format(), c.after);
        // One refresh either way: through the format change, or the inputs' own.
        EXPECT_EQ(state->refreshGeneration(), before + 1);
        EXPECT_EQ(state->adjustFormat(), false) << "a second adjustment finds nothing to move";
    }
}

TEST_F(ConvertStateTest, OptionProblemsBlockTheConversion)
{
    struct Case
    {
        const char* name;
        Format format;
        QString passphrase;
        QString confirm;
        std::optional<QString> problem;
    };
    const QString sixAccented = QString(QStringLiteral("e\u0301")).repeated(6);
    const Case cases[] = {
        { "PKCS#12 without passphrase", Format::pkcs12, {}, {}, QStringLiteral("A passphrase is required for PKCS#12.") },
        { "JKS without passphrase", Format::jks, {}, {}, QStringLiteral("A passphrase is required for JKS.") },
        { "JKS with five characters", Format::jks, QStringLiteral("abcde"), QStringLiteral("abcde"),
            QStringLiteral("keytool wants at least six characters.") },
        { "JKS counts what a reader sees, not code units", Format::jks, sixAccented.left(10), sixAccented.left(10),
            QStringLiteral("keytool wants at least six characters.") },
        { "JKS with six combined characters", Format::jks, sixAccented, sixAccented, std::nullopt },
        { "JKS six characters, other confirmation", Format::jks, QStringLiteral("abcdef"), QStringLiteral("abcdeg"),
            QStringLiteral("The passphrases do not match.") },
        { "PKCS#12 with five characters", Format::pkcs12, QStringLiteral("abcde"), QStringLiteral("abcde"), std::nullopt },
        { "PEM ignores the bundle passphrase", Format::pem, {}, QStringLiteral("x"), std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto state = makeState();
        state->setFormat(c.format);
        state->setPkcs12Passphrase(c.passphrase);
        state->setPkcs12Confirm(c.confirm);
        fake->asked.clear();
        state->setInputs({ input(convertKey) });
        EXPECT_EQ(state->outputProblem(), c.problem);
        EXPECT_EQ(count<protocol::request::Inspect>(), 1u);
        EXPECT_EQ(count<protocol::request::Convert>(), c.problem ? 0u : 1u);
        if (c.problem) {
            EXPECT_EQ(state->statusText(), QStringLiteral("Choose the output format"));
        }
    }
}

TEST_F(ConvertStateTest, KeyPassphraseIsCheckedOnlyForADetectedKey)
{
    struct Case
    {
        const char* name;
        QByteArray data;
        QString passphrase;
        QString confirm;
        std::optional<QString> problem;
    };
    const Case cases[] = {
        { "no key among the inputs", QByteArray("CERT"), {}, {}, std::nullopt },
        { "key without passphrase", convertKey, {}, {}, QStringLiteral("Enter a passphrase for the private key.") },
        { "key, confirmation differs", convertKey, QStringLiteral("a"), QStringLiteral("b"),
            QStringLiteral("The passphrases do not match.") },
        { "key, passphrases agree", convertKey, QStringLiteral("a"), QStringLiteral("a"), std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto state = makeState();
        state->setEncryptKey(true);
        state->setKeyPassphrase(c.passphrase);
        state->setKeyPassphraseConfirm(c.confirm);
        fake->asked.clear();
        state->setInputs({ input(c.data) });
        EXPECT_EQ(state->keyPassphraseProblem(), c.problem);
        EXPECT_EQ(count<protocol::request::Convert>(), c.problem ? 0u : 1u);
        if (!c.problem) {
            // Encryption on: the request carries the key passphrase, empty or not.
            const auto* pem = std::get_if<0>(&lastConversion().output);
            ASSERT_TRUE(pem);
            EXPECT_EQ(pem->value.keyPassphrase, c.passphrase.toStdString());
        }
    }
}

TEST_F(ConvertStateTest, OutputFormatCarriesTheOptionsOfItsFormat)
{
    auto state = makeState();
    state->setCombineChain(false);
    state->setAppendKey(true);
    state->setKeyPassphrase(QStringLiteral("k"));
    state->setEncryptKey(false);
    auto pem = std::get<0>(state->outputFormat()).value;
    EXPECT_EQ(pem.keyPassphrase, std::nullopt) << "no encryption, no key passphrase";
    EXPECT_FALSE(pem.appendKey) << "appending needs the combined file";
    state->setCombineChain(true);
    EXPECT_TRUE(std::get<0>(state->outputFormat()).value.appendKey);

    state->setFormat(Format::pkcs12);
    state->setPkcs12Passphrase(QStringLiteral("secret"));
    state->setLegacy(true);
    state->setIncludeChain(false);
    auto p12 = std::get<2>(state->outputFormat()).value;
    EXPECT_EQ(p12.passphrase, "secret");
    EXPECT_EQ(p12.friendlyName, std::nullopt) << "an empty name is no name";
    EXPECT_TRUE(p12.legacy);
    EXPECT_FALSE(p12.includeChain);

    state->setFormat(Format::jks);
    state->setFriendlyName(QStringLiteral("tomcat"));
    auto jks = std::get<3>(state->outputFormat()).value;
    EXPECT_EQ(jks.passphrase, "secret");
    EXPECT_EQ(jks.alias, "tomcat");
    EXPECT_EQ(state->outputFormat().index(), 3u);
    state->setFormat(Format::der);
    EXPECT_EQ(state->outputFormat().index(), 1u);
}

TEST_F(ConvertStateTest, AnOptionChangeConvertsWithoutReadingAgain)
{
    auto state = makeState();
    state->setFormat(Format::jks);
    state->setPkcs12Passphrase(QStringLiteral("secret1"));
    state->setPkcs12Confirm(QStringLiteral("secret1"));
    state->setInputs({ input(convertKey), input(convertChainPEM) });
    ASSERT_TRUE(state->result());
    EXPECT_EQ(count<protocol::request::Inspect>(), 2u);
    EXPECT_EQ(state->detected().size(), 3u);
    EXPECT_TRUE(state->hasSeveralCertificates());

    fake->asked.clear();
    state->setFriendlyName(QStringLiteral("alias"));
    EXPECT_EQ(count<protocol::request::Inspect>(), 0u);
    ASSERT_EQ(count<protocol::request::Convert>(), 1u);
    EXPECT_EQ(std::get<3>(lastConversion().output).value.alias, "alias");
    EXPECT_EQ(lastConversion().inputs.size(), 2u);

    // Removing an input changes the ids: the rest is read again.
    fake->asked.clear();
    state->removeInput(state->inputs().front().id);
    EXPECT_EQ(count<protocol::request::Inspect>(), 1u);
    EXPECT_EQ(state->detected().size(), 2u);
    EXPECT_EQ(state->kinds(state->inputs().front().id),
        (std::set<ConvertState::ObjectKind> { ConvertState::ObjectKind::certificate }));
    EXPECT_TRUE(state->kinds(QUuid::createUuid()).empty());
}

TEST_F(ConvertStateTest, AssigningAnUnchangedOptionStillRefreshes)
{
    auto state = makeState();
    state->setInputs({ input(convertKey) });
    QSignalSpy changed(state.get(), &ConvertState::changed);
    const auto before = state->refreshGeneration();
    fake->asked.clear();
    state->setLegacy(state->legacy());
    EXPECT_EQ(state->refreshGeneration(), before + 1);
    EXPECT_EQ(count<protocol::request::Convert>(), 1u);
}

TEST_F(ConvertStateTest, StatusLineFollowsTheState)
{
    auto state = makeState();
    EXPECT_EQ(state->statusText(), QStringLiteral("Add the files to convert"));

    struct Case
    {
        const char* name;
        Format format;
        std::int64_t certificates;
        std::int64_t chain;
        bool key;
        std::size_t files;
        const char* expected;
    };
    const Case cases[] = {
        { "bundle", Format::pkcs12, 1, 2, true, 1, "PKCS#12: 3 certificates, 1 private key \u2192 1 file" },
        { "one certificate, two files", Format::pem, 1, 0, false, 2, "PEM: 1 certificate \u2192 2 files" },
        { "key alone", Format::der, 0, 0, true, 1, "DER: 0 certificates, 1 private key \u2192 1 file" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state->setFormat(c.format);
        protocol::ConversionResult result;
        result.certificateCount = c.certificates;
        result.chainCount = c.chain;
        result.hasPrivateKey = c.key;
        result.files.resize(c.files);
        state->setResult(result);
        EXPECT_EQ(state->statusText(), QString::fromUtf8(c.expected));
    }

    fake->answer = [](const auto&) { return convertFailure(Code::invalidInput, "Nothing to convert."); };
    QSignalSpy status(state.get(), &ToolState::statusTextChanged);
    state->setInputs({ input(convertKey) });
    ASSERT_TRUE(state->failure());
    EXPECT_EQ(state->failure()->message, "Nothing to convert.");
    EXPECT_EQ(state->statusText(), QStringLiteral("Cannot convert"));
    EXPECT_GE(status.count(), 1);
}

// Among several files, the one the engine cannot read is named; alone, it keeps the engine's words.
TEST_F(ConvertStateTest, AFileThatCannotBeReadIsNamedAmongSeveral)
{
    fake->answer = [](const testing::FakeEngineService::Asked& asked) {
        const auto* inspect = std::get_if<protocol::request::Inspect>(&asked.request);
        if (inspect && asBytes(inspect->value.data) == "JUNK")
            return convertFailure(Code::invalidInput, "Not a known kind of file.");
        return convertAnswer(asked.request);
    };
    struct Case
    {
        const char* name;
        QList<SlotInput> inputs;
        std::string failure;
    };
    const Case cases[] = {
        { "second of two", { input(convertPEM, QStringLiteral("leaf.pem")), input("JUNK", QStringLiteral("notes.txt")) },
            "\u201Cnotes.txt\u201D could not be read: Not a known kind of file." },
        { "first of two", { input("JUNK", QStringLiteral("a.txt")), input(convertPEM, QStringLiteral("leaf.pem")) },
            "\u201Ca.txt\u201D could not be read: Not a known kind of file." },
        { "alone", { input("JUNK", QStringLiteral("notes.txt")) }, "Not a known kind of file." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto state = makeState();
        state->setInputs(c.inputs);
        ASSERT_TRUE(testing::processEventsUntil([&] { return state->failure().has_value(); }));
        EXPECT_EQ(state->failure()->message, c.failure);
        EXPECT_EQ(state->failure()->code, Code::invalidInput);
    }
}

TEST_F(ConvertStateTest, RemovingTheLastInputEmptiesEverything)
{
    auto state = makeState();
    state->setInputs({ input(convertKey) });
    state->setInputPassphrase(QStringLiteral("pw"));
    state->setFailure(EngineFailure(Code::invalidInput, "x", {}));
    ASSERT_FALSE(state->detected().empty());
    state->removeInput(state->inputs().front().id);
    EXPECT_EQ(state->inputPassphrase(), std::nullopt);
    EXPECT_EQ(state->result(), std::nullopt);
    EXPECT_EQ(state->failure(), std::nullopt);
    EXPECT_TRUE(state->detected().empty());
    EXPECT_EQ(state->statusText(), QStringLiteral("Add the files to convert"));
    EXPECT_FALSE(state->canSave());
}

TEST_F(ConvertStateTest, EncryptedInputAsksUntilThePassphraseIsRight)
{
    auto state = makeState();
    QSignalSpy prompts(state.get(), &ConvertState::passphrasePromptSet);
    state->setInputs({ input(convertLocked) });
    ASSERT_TRUE(state->passphrasePrompt());
    EXPECT_FALSE(state->passphrasePrompt()->isRetry);
    EXPECT_EQ(state->passphrasePrompt()->message, QStringLiteral("The key is encrypted."));
    EXPECT_EQ(state->failure(), std::nullopt) << "a passphrase question is not a failure";
    const QUuid first = state->passphrasePrompt()->id;

    state->setInputPassphrase(QStringLiteral("wrong"));
    state->refresh();
    ASSERT_TRUE(state->passphrasePrompt());
    EXPECT_TRUE(state->passphrasePrompt()->isRetry);
    EXPECT_NE(state->passphrasePrompt()->id, first);

    state->setInputPassphrase(QStringLiteral("right"));
    state->refresh();
    EXPECT_EQ(state->passphrasePrompt(), std::nullopt);
    ASSERT_TRUE(state->result());
    EXPECT_EQ(lastConversion().inputPassphrase, "right");
    EXPECT_GE(prompts.count(), 3);
}

// A failure that is not about the passphrase closes the prompt and is shown.
TEST_F(ConvertStateTest, AFailureNotAboutThePassphraseClosesThePrompt)
{
    fake->answer = [](const testing::FakeEngineService::Asked& asked) {
        const auto* inspect = std::get_if<protocol::request::Inspect>(&asked.request);
        if (inspect && inspect->value.passphrase == "s\u00E9cret")
            return convertFailure(Code::unsupported, "Non-ASCII passphrases are not supported.");
        return convertAnswer(asked.request);
    };
    auto state = makeState();
    state->setInputs({ input(convertLocked) });
    ASSERT_TRUE(state->passphrasePrompt());
    state->setInputPassphrase(QStringLiteral("s\u00E9cret"));
    state->refresh();
    EXPECT_EQ(state->passphrasePrompt(), std::nullopt);
    ASSERT_TRUE(state->failure());
    EXPECT_EQ(state->failure()->message, "Non-ASCII passphrases are not supported.");
}

TEST_F(ConvertStateTest, CancellingThePromptDropsTheInputs)
{
    auto state = makeState();
    state->setInputs({ input(convertDER), input(convertLocked) });
    ASSERT_TRUE(state->passphrasePrompt());
    state->clear();
    EXPECT_EQ(state->passphrasePrompt(), std::nullopt);
    EXPECT_TRUE(state->inputs().isEmpty());
    EXPECT_EQ(state->statusText(), QStringLiteral("Add the files to convert"));
}

TEST_F(ConvertStateTest, OpenedFilesArriveOneAtATimeAndSaveAsTheEngineNamedThem)
{
    auto state = makeState();
    state->receiveInputs({ input(convertKey, QStringLiteral("a.key")), input(convertPEM + "x"),
        input(convertChainPEM) });
    EXPECT_EQ(state->inputs().size(), 3);
    EXPECT_EQ(count<protocol::request::Inspect>(), 1u + 2u + 3u) << "each append reads the new list";
    state->receiveText(QStringLiteral("-----BEGIN CERTIFICATE-----"));
    ASSERT_EQ(state->inputs().size(), 4);
    EXPECT_EQ(state->inputs().back().name, QStringLiteral("Pasted text"));

    ASSERT_TRUE(state->canSave());
    const auto set = state->saveSet();
    ASSERT_TRUE(set);
    const auto* files = std::get_if<std::vector<FileToSave>>(&*set);
    ASSERT_TRUE(files);
    ASSERT_EQ(files->size(), 4u);
    EXPECT_EQ(files->front().suggestedName, QStringLiteral("out0.pem"));
    EXPECT_EQ(state->snapshot().index(), 0u) << "nothing goes into the session file";
}

TEST_F(ConvertStateTest, OptionsStartFromTheSettings)
{
    for (const bool on : { false, true }) {
        services.settings.setValue(AppSettings::pkcs12LegacyKey, on);
        services.settings.setValue(AppSettings::encryptPEMKeysKey, on);
        auto state = makeState();
        EXPECT_EQ(state->legacy(), on);
        EXPECT_EQ(state->encryptKey(), on);
        EXPECT_TRUE(state->includeChain());
        EXPECT_EQ(state->format(), Format::pem);
    }
}

TEST_F(ConvertStateTest, AReplyOfAnotherKindIsAnInternalError)
{
    fake->answer = [](const auto&) {
        return EngineResult<EngineResponse>(protocol::response::SignatureVerified { true });
    };
    auto state = makeState();
    state->setInputs({ input(convertKey) });
    ASSERT_TRUE(state->failure());
    EXPECT_EQ(state->failure()->code, Code::internalError);
    EXPECT_EQ(state->failure()->message, "The engine sent an unexpected reply.");
}

// --- Refreshes that overlap ---

class ConvertOverlapTest : public ::testing::Test
{
protected:
    ConvertOverlapTest()
    {
        // Every reply waits until the test releases it, in any order.
        engine->hold = true;
        engine->answer = [](const testing::ScriptedEngine::Asked& asked) { return convertAnswer(asked.request); };
        services.engine = engine;
        state = std::make_unique<ConvertState>(services);
    }
    // Replies still waiting are answered, so no task is left suspended.
    void TearDown() override
    {
        engine->releaseAll();
    }

    bool isInspect(std::size_t index) const
    {
        return std::holds_alternative<protocol::request::Inspect>(engine->asked.at(index).request);
    }

    std::shared_ptr<testing::ScriptedEngine> engine = std::make_shared<testing::ScriptedEngine>();
    AppServices services = testing::fakeServices();
    std::unique_ptr<ConvertState> state;
};

TEST_F(ConvertOverlapTest, OnlyTheLastOfThreeDropsLands)
{
    state->receiveInputs({ input(convertKey), input(convertPEM + "a"), input(convertPEM + "bb") });
    // Three refreshes, each waiting on the first input's reading.
    ASSERT_EQ(engine->asked.size(), 3u);
    // Released in the order asked (each release may ask the next): the first two read on to
    // their end but land nothing; only the third converts.
    std::size_t conversions = 0;
    for (std::size_t i = 0; i < engine->asked.size(); ++i) {
        engine->release(i);
        conversions += isInspect(i) ? 0 : 1;
    }
    EXPECT_EQ(engine->asked.size(), 1u + 2u + 3u + 1u);
    EXPECT_EQ(conversions, 1u);
    EXPECT_EQ(state->detected().size(), 3u);
    EXPECT_TRUE(state->result());
}

TEST_F(ConvertOverlapTest, ASlowReadingForOldInputsNeverLands)
{
    state->setInputs({ input(convertKey) });
    ASSERT_EQ(engine->asked.size(), 1u);
    state->setInputs({ input(convertPEM + "x") });
    ASSERT_EQ(engine->asked.size(), 2u);
    engine->release(1); // the new input's reading, then its conversion
    ASSERT_EQ(engine->asked.size(), 3u);
    engine->release(2);
    ASSERT_TRUE(state->result());
    engine->release(0); // the old input's key
    EXPECT_FALSE(state->detectedPrivateKey());
    EXPECT_EQ(state->detected().size(), 1u);
    EXPECT_TRUE(state->result()) << "the old refresh clears nothing";
    EXPECT_EQ(engine->asked.size(), 3u) << "and converts nothing";
}

TEST_F(ConvertOverlapTest, AnOverlappedReadingOfTheSameInputsStillLandsItsDetection)
{
    state->setInputs({ input(convertKey) });
    state->setFriendlyName(QStringLiteral("name")); // same ids, nothing recorded yet: reads again
    ASSERT_EQ(engine->asked.size(), 2u);
    engine->release(0);
    EXPECT_TRUE(state->detectedPrivateKey()) << "the same inputs: the first reading counts";
    EXPECT_EQ(engine->asked.size(), 2u) << "but the first refresh converts nothing";
    engine->release(1);
    ASSERT_EQ(engine->asked.size(), 3u);
    EXPECT_FALSE(isInspect(2));
}

TEST_F(ConvertOverlapTest, AConversionOvertakenByAnOptionChangeIsDropped)
{
    state->setInputs({ input(convertKey) });
    engine->release(0);
    ASSERT_EQ(engine->asked.size(), 2u);
    state->setIncludeChain(false); // a new conversion, no new reading
    ASSERT_EQ(engine->asked.size(), 3u);
    EXPECT_FALSE(isInspect(2));
    engine->release(1);
    EXPECT_FALSE(state->result()) << "the older conversion's answer is dropped";
    engine->release(2);
    EXPECT_TRUE(state->result());
}

TEST_F(ConvertOverlapTest, AReplyAfterTheStateIsGoneTouchesNothing)
{
    state->setInputs({ input(convertKey) });
    state.reset();
    engine->release(0);
    EXPECT_EQ(engine->asked.size(), 1u);
}

} // namespace
} // namespace vantrel::app
