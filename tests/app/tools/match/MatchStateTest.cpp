// The Match tool's state over a scripted engine: sorting inputs into slots, running the match on
// every slot change, passphrase prompts, and answers that arrive for a run or drop already replaced.
#include "app/core/FakeServices.h"
#include "app/tools/match/MatchScript.h"
#include "tools/match/MatchState.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace vantrel::app {
namespace {

using protocol::EngineFailure;
using testing::matchInput;
using testing::ScriptedEngine;

const QString provideTwo = QStringLiteral("Provide at least two of: certificate, private key, request");
const QString checking = QStringLiteral("Checking\u2026");

// Every test gets a fresh engine and state. Unless a test sets hold, the engine answers within the
// call, so results can be checked right after a setter or assign() without an event loop. The
// state is declared last and so destroyed first, while the services and the engine still exist.
class MatchStateTest : public ::testing::Test
{
protected:
    MatchStateTest()
    {
        services = testing::fakeServices();
        // Has to happen before the state is built, since the state is given the services in its
        // constructor.
        services.engine = engine;
        state = std::make_unique<MatchState>(services);
    }

    // An empty slot reads as "-", so one list comparison checks all three slots, the empty ones
    // included.
    static QString nameIn(const std::optional<SlotInput>& slot) { return slot ? slot->name : QStringLiteral("-"); }
    QStringList slotNames() const
    {
        return { nameIn(state->certificate()), nameIn(state->privateKey()), nameIn(state->request()) };
    }
    // No failure gives an empty string, which equals the {} in the tables below.
    QString failureText() const
    {
        return state->failure() ? QString::fromStdString(state->failure()->message) : QString();
    }

    std::shared_ptr<ScriptedEngine> engine = testing::matchEngine();
    AppServices services;
    std::unique_ptr<MatchState> state;
};

// assign() inspects each input and picks the slot from the first object found. A match goes out
// only when a slot changes and at least two are filled. With request, key and certificate in that
// order, the first sends nothing, the second sends one match and the third another, hence the 2 in
// that row.
TEST_F(MatchStateTest, InputsAreSortedByTheFirstObjectRead)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<const char*, const char*>> inputs; // name, content
        QStringList filled; // certificate, private key, request
        QString failure;
        std::size_t matchesSent;
    };
    // The failure text depends on how many inputs came together: a bad file among several is
    // introduced by its name, while a bad file alone shows the engine's message unchanged. An
    // input that was read but holds no usable object is named in either case.
    const Case cases[] = {
        { "certificate then its key in one file fills only the certificate slot",
            { { "both.pem", "certificate+privateKey" } }, { "both.pem", "-", "-" }, {}, 0 },
        { "a public key is refused by name", { { "key.pub", "publicKey" } }, { "-", "-", "-" },
            QStringLiteral("\u201ckey.pub\u201d is not a certificate, private key or request."), 0 },
        { "an input without objects is refused", { { "empty.pem", "nothing" } }, { "-", "-", "-" },
            QStringLiteral("\u201cempty.pem\u201d is not a certificate, private key or request."), 0 },
        { "an input needing a passphrase is taken for a key", { { "enc.key", "locked" } }, { "-", "enc.key", "-" },
            {}, 0 },
        { "certificate and request: the second fills and sends the pair",
            { { "leaf.crt", "certificate" }, { "leaf.csr", "certificateRequest" } }, { "leaf.crt", "-", "leaf.csr" },
            {}, 1 },
        { "all three in any order", { { "r.csr", "certificateRequest" }, { "k.pem", "privateKey" }, { "c.pem", "certificate" } },
            { "c.pem", "k.pem", "r.csr" }, {}, 2 },
        { "a later input replaces an earlier one of the same kind",
            { { "old.pem", "certificate" }, { "new.pem", "certificate" } }, { "new.pem", "-", "-" }, {}, 0 },
        { "a bad file among several is named and keeps what the others filled",
            { { "c.pem", "certificate" }, { "k.pem", "privateKey" }, { "junk.bin", "junk" } }, { "c.pem", "k.pem", "-" },
            QStringLiteral("\u201Cjunk.bin\u201D could not be read: No certificate or key found."), 1 },
        { "a bad file alone keeps the engine's words", { { "junk.bin", "junk" } }, { "-", "-", "-" },
            QStringLiteral("No certificate or key found."), 0 },
        { "a later recognised input clears an earlier input's failure",
            { { "junk.bin", "junk" }, { "c.pem", "certificate" } }, { "c.pem", "-", "-" }, {}, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The state is cleared before the engine's record. Clearing after the row with three
        // filled slots sends a match of its own, which would otherwise be counted for the next
        // row.
        state->clear();
        engine->clear();
        QList<SlotInput> inputs;
        for (const auto& [name, content] : c.inputs)
            inputs << matchInput(QString::fromUtf8(name), content);
        state->assign(inputs);
        EXPECT_EQ(slotNames(), c.filled);
        EXPECT_EQ(failureText(), c.failure);
        EXPECT_EQ(matchRequests(*engine).size(), c.matchesSent);
        // One inspection per input, also for those that follow a refused one: a failure does not
        // end the drop.
        EXPECT_EQ(engine->count<protocol::request::Inspect>(), c.inputs.size());
    }
}

// The status comes from the slots and the result. In the row with two mismatches the key's digest
// differs from both others, while certificate and request share theirs, so two of three verdicts
// are false.
TEST_F(MatchStateTest, TheStatusLineCountsMismatches)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<const char*, const char*>> inputs;
        QString status;
    };
    const Case cases[] = {
        { "nothing", {}, provideTwo },
        { "one slot sends nothing", { { "c", "certificate" } }, provideTwo },
        { "a matching pair", { { "c", "certificate" }, { "k", "privateKey" } }, "Everything matches" },
        { "one false verdict", { { "c", "certificate" }, { "k", "privateKey-other" } }, "1 mismatch" },
        { "two false verdicts",
            { { "c", "certificate" }, { "k", "privateKey-other" }, { "r", "certificateRequest" } }, "2 mismatches" },
        { "a failed run still checks", { { "c", "certificate" }, { "k", "broken" } }, checking },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine->clear();
        state->clear();
        for (const auto& [name, content] : c.inputs) {
            const QString slotName = QString::fromUtf8(name);
            // The setters place an input without inspecting it. That is how "broken" gets into the
            // key slot; through assign() it would be refused as an unknown kind.
            if (slotName == "c")
                state->setCertificate(matchInput(slotName, content));
            else if (slotName == "k")
                state->setPrivateKey(matchInput(slotName, content));
            else
                state->setRequest(matchInput(slotName, content));
        }
        EXPECT_EQ(state->statusText(), c.status);
        // A report exists exactly when there is a result, also after the failed run.
        EXPECT_EQ(state->report().has_value(), state->result().has_value());
    }
    // These two checks rely on the "broken" row being the last in the table.
    EXPECT_EQ(failureText(), QStringLiteral("The key is damaged."));
    EXPECT_FALSE(state->isRunning());
}

// The summary counts verdicts that are present and false. An absent verdict is no mismatch, so a
// result without any reads the same as one where all pairs match.
TEST_F(MatchStateTest, SummaryOfResultsWithoutVerdicts)
{
    EXPECT_EQ(matchSummary(protocol::MatchResult {}), QStringLiteral("Everything matches"));
    protocol::MatchResult three;
    three.certificateKey = protocol::MatchVerdict { false, "a" };
    three.requestKey = protocol::MatchVerdict { false, "b" };
    three.certificateRequest = protocol::MatchVerdict { false, "c" };
    EXPECT_EQ(matchSummary(three), QStringLiteral("3 mismatches"));
}

TEST_F(MatchStateTest, SettingASlotToWhatItHoldsRunsAgainWithoutAnnouncingIt)
{
    // Kept in a variable because the second call has to pass the same input, id included.
    const SlotInput certificate = matchInput("c.pem", "certificate");
    state->setCertificate(certificate);
    state->setPrivateKey(matchInput("k.pem", "privateKey"));
    ASSERT_EQ(matchRequests(*engine).size(), 1u);
    QSignalSpy changed(state.get(), &MatchState::certificateChanged);
    const auto generation = state->generation();
    // Setting an equal input is still a request to run: the generation goes up by one and a second
    // match is sent, but there is no change signal because the slot's content is the same.
    state->setCertificate(certificate);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(state->generation(), generation + 1);
    EXPECT_EQ(matchRequests(*engine).size(), 2u);
    EXPECT_TRUE(state->result().has_value());
}

// Follows one key through its prompts: a match without a passphrase, a wrong one, the right one,
// then another key.
TEST_F(MatchStateTest, EncryptedKeyAsksForThePassphraseUntilItIsRight)
{
    state->assign({ matchInput("c.pem", "certificate"), matchInput("enc.key", "locked") });
    // The key is placed although its inspection failed: a demand for a passphrase is taken as the
    // sign of a key. The match that follows carries no passphrase and is what opens the prompt.
    ASSERT_EQ(matchRequests(*engine).size(), 1u);
    EXPECT_FALSE(matchRequests(*engine).back().privateKeyPassphrase.has_value());
    ASSERT_TRUE(state->passphrasePrompt().has_value());
    EXPECT_FALSE(state->passphrasePrompt()->isRetry);
    EXPECT_EQ(state->passphrasePrompt()->message, QStringLiteral("The private key is encrypted."));
    // A demand for a passphrase becomes a prompt and not a failure, so the problem text stays
    // empty.
    EXPECT_FALSE(state->failure().has_value());
    EXPECT_EQ(state->statusText(), checking);

    // Setting the passphrase alone sends nothing.
    state->setKeyPassphrase(QStringLiteral("guess"));
    EXPECT_EQ(matchRequests(*engine).size(), 1u);

    // Read before submitting, because the next refusal replaces the prompt and its id.
    const QUuid firstPrompt = state->passphrasePrompt()->id;
    state->submitPassphrase(QStringLiteral("wrong"));
    ASSERT_EQ(matchRequests(*engine).size(), 2u);
    // The submitted text is sent, not the "guess" stored before it.
    EXPECT_EQ(matchRequests(*engine).back().privateKeyPassphrase, std::optional<std::string>("wrong"));
    ASSERT_TRUE(state->passphrasePrompt().has_value());
    // The retry flag tells a refused passphrase from the first question. The new id tells the
    // second prompt from the first.
    EXPECT_TRUE(state->passphrasePrompt()->isRetry);
    EXPECT_NE(state->passphrasePrompt()->id, firstPrompt);

    state->submitPassphrase(QStringLiteral("secret"));
    EXPECT_FALSE(state->passphrasePrompt().has_value());
    ASSERT_TRUE(state->result().has_value());
    EXPECT_TRUE(state->result()->privateKey->wasEncrypted);
    EXPECT_EQ(state->statusText(), QStringLiteral("Everything matches"));
    EXPECT_EQ(slotNames(), (QStringList { "c.pem", "enc.key", "-" }));

    // A new key forgets the passphrase of the old one.
    state->setPrivateKey(matchInput("other.key", "privateKey"));
    EXPECT_FALSE(state->keyPassphrase().has_value());
    // The certificate is still in place, so the new key started a run at once; the last request
    // belongs to that run.
    EXPECT_FALSE(matchRequests(*engine).back().privateKeyPassphrase.has_value());
}

// A failure that is not about the passphrase closes the prompt and is shown.
TEST_F(MatchStateTest, AFailureNotAboutThePassphraseClosesThePrompt)
{
    state->assign({ matchInput("c.pem", "certificate"), matchInput("enc.key", "locked") });
    ASSERT_TRUE(state->passphrasePrompt().has_value());
    // The script answers this text with "unsupported", not with a wrong passphrase, so asking
    // again is not the outcome.
    state->submitPassphrase(QStringLiteral("s\u00E9cret"));
    EXPECT_FALSE(state->passphrasePrompt().has_value());
    ASSERT_TRUE(state->failure().has_value());
    EXPECT_EQ(failureText(), QStringLiteral("Non-ASCII passphrases are not supported."));
    // The key stays in its slot, unlike after a cancelled prompt.
    EXPECT_EQ(slotNames(), (QStringList { "c.pem", "enc.key", "-" }));
}

// Cancelling takes the key out. One filled slot is left, which is too few for a match, so the
// status returns to its opening text.
TEST_F(MatchStateTest, CancellingThePromptEmptiesTheKeySlotOnly)
{
    state->assign({ matchInput("c.pem", "certificate"), matchInput("enc.key", "locked") });
    ASSERT_TRUE(state->passphrasePrompt().has_value());
    state->cancelPassphrase();
    EXPECT_FALSE(state->passphrasePrompt().has_value());
    EXPECT_EQ(slotNames(), (QStringList { "c.pem", "-", "-" }));
    EXPECT_EQ(state->statusText(), provideTwo);
}

TEST_F(MatchStateTest, AnAnswerForAReplacedRunNeverLands)
{
    // With hold set, requests wait in asked until release() is given their index. A released entry
    // keeps its place, so the indices stay valid in whatever order they are answered.
    engine->hold = true;
    state->setCertificate(matchInput("c.pem", "certificate"));
    state->setPrivateKey(matchInput("k.pem", "privateKey-other"));
    state->setPrivateKey(matchInput("k2.pem", "privateKey"));
    // The certificate alone sent nothing; each of the two keys sent one match, the mismatching one
    // at index 0.
    ASSERT_EQ(engine->asked.size(), 2u);
    EXPECT_TRUE(state->isRunning());

    // The newer run is answered first. Were the older answer accepted afterwards, the status would
    // turn to "1 mismatch".
    engine->release(1);
    EXPECT_EQ(state->statusText(), QStringLiteral("Everything matches"));
    EXPECT_FALSE(state->isRunning());
    engine->release(0); // the mismatching key's late answer
    EXPECT_EQ(state->statusText(), QStringLiteral("Everything matches"));
    EXPECT_TRUE(state->result()->certificateKey->matches);
}

TEST_F(MatchStateTest, ASecondDropStopsTheFirstAtItsNextAnswer)
{
    engine->hold = true;
    state->assign({ matchInput("a.pem", "certificate"), matchInput("b.pem", "privateKey") });
    state->assign({ matchInput("c.csr", "certificateRequest") });
    // One inspection from each drop: inputs are read one at a time, so b.pem waits for the answer
    // about a.pem.
    ASSERT_EQ(engine->asked.size(), 2u);

    engine->release(0); // a.pem is read, but its drop was replaced: b.pem is never asked about
    EXPECT_EQ(slotNames(), (QStringList { "-", "-", "-" }));
    EXPECT_EQ(engine->asked.size(), 2u);
    engine->release(1);
    EXPECT_EQ(slotNames(), (QStringList { "-", "-", "c.csr" }));
}

TEST_F(MatchStateTest, ClearDropsTheAnswerOfTheRunItStartsOnTheWay)
{
    state->setCertificate(matchInput("c.pem", "certificate"));
    state->setPrivateKey(matchInput("k.pem", "privateKey"));
    state->setRequest(matchInput("r.csr", "certificateRequest"));
    ASSERT_TRUE(state->result().has_value());

    engine->hold = true;
    // Empties the record after the three setters, so that index 0 is the inspection of late.pem
    // and index 1 the match sent by clear().
    engine->clear();
    state->assign({ matchInput("late.pem", "certificate") });
    state->clear();
    // Emptying the certificate first sends the key and request; emptying the key replaces that run.
    ASSERT_EQ(engine->asked.size(), 2u);
    ASSERT_EQ(matchRequests(*engine).size(), 1u);
    EXPECT_FALSE(matchRequests(*engine).front().certificate.has_value());
    engine->release(1);
    // If this answer were accepted, late.pem would fill the certificate slot after everything had
    // been cleared.
    engine->release(0); // the drop's reading, stopped by clear()
    EXPECT_EQ(slotNames(), (QStringList { "-", "-", "-" }));
    EXPECT_FALSE(state->result().has_value());
    EXPECT_FALSE(state->failure().has_value());
    EXPECT_EQ(state->statusText(), provideTwo);
}

TEST_F(MatchStateTest, ClearLeavesAnOpenPromptOpen)
{
    state->assign({ matchInput("c.pem", "certificate"), matchInput("enc.key", "locked") });
    ASSERT_TRUE(state->passphrasePrompt().has_value());
    // The prompt is separate from the slots: clear() empties all three and leaves it open, where
    // cancelPassphrase() would close it.
    state->clear();
    EXPECT_TRUE(state->passphrasePrompt().has_value());
    EXPECT_EQ(state->providedCount(), 0);
}

TEST_F(MatchStateTest, OpenAndPasteReachTheSlots)
{
    EXPECT_EQ(state->fileInput(), ToolState::FileInput::eachFile);
    EXPECT_TRUE(state->opensSeveralFiles());
    state->receiveInputs({ matchInput("c.pem", "certificate") });
    // Pasted text is sorted like a file: its content picks the key slot, and the fixed name stands
    // in for a file name.
    state->receiveText(QStringLiteral("privateKey"));
    EXPECT_EQ(slotNames(), (QStringList { "c.pem", "Pasted text", "-" }));
    // The snapshot holds nothing even with two slots filled.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(state->snapshot()));

    // A file too large for the engine is named; the slots stay.
    state->receiveUnreadableFile(QStringLiteral("huge.pem"), QStringLiteral("The file is too large."));
    // The file is named although it came alone, in the same form as a bad file among several.
    EXPECT_EQ(failureText(), QStringLiteral("\u201chuge.pem\u201d could not be read: The file is too large."));
    EXPECT_EQ(state->providedCount(), 2);
}

} // namespace
} // namespace vantrel::app
