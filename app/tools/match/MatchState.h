#pragma once

#include "core/Services.h"
#include "core/Tasks.h"
#include "core/ToolInputs.h"
#include "core/ToolState.h"
#include "protocol/Conversion.h"
#include "protocol/EngineKind.h"

#include <QList>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

namespace vantrel::app {

class EngineService;

// The Match tool: whether a certificate, a private key and a certificate request belong together.
// Three slots, filled by the user directly or sorted by what the engine reads first in each input;
// every write to a slot runs the match again once two are filled. An encrypted key opens a
// passphrase prompt whose answer runs the match with it. Nothing is kept between launches.
class MatchState final : public ToolState
{
    Q_OBJECT

public:
    explicit MatchState(const AppServices& services, QObject* parent = nullptr);
    ~MatchState() override;

    const std::optional<SlotInput>& certificate() const { return m_certificate; }
    const std::optional<SlotInput>& privateKey() const { return m_privateKey; }
    const std::optional<SlotInput>& request() const { return m_request; }
    // Each write runs the match, also when the value is the one held; a private key also forgets
    // its passphrase first.
    void setCertificate(std::optional<SlotInput> input);
    void setPrivateKey(std::optional<SlotInput> input);
    void setRequest(std::optional<SlotInput> input);

    // Sent with the next match; writing it starts nothing.
    const std::optional<QString>& keyPassphrase() const { return m_keyPassphrase; }
    void setKeyPassphrase(std::optional<QString> passphrase);

    const std::optional<protocol::MatchResult>& result() const { return m_result; }
    const std::optional<protocol::EngineFailure>& failure() const { return m_failure; }
    const std::optional<PassphrasePrompt>& passphrasePrompt() const { return m_passphrasePrompt; }
    // Announced on every write.
    void setPassphrasePrompt(std::optional<PassphrasePrompt> prompt);

    std::int64_t generation() const { return m_generation; }
    std::int64_t assignGeneration() const { return m_assignGeneration; }

    // How many slots are filled, 0 to 3.
    int providedCount() const;

    // Starts a match of the filled slots; with fewer than two it only clears the result and failure.
    void run() override;
    bool canRun() const override;
    // A match was sent and its answer has not come back.
    bool isRunning() const override;

    // Sorts the inputs into the slots, one after another, by the first object the engine reads in
    // each. A newer assignment or clear() stops this one at its next answer.
    void assign(QList<SlotInput> inputs);
    // Empties the slots, the result and the failure; an open prompt stays.
    void clear();

    // The passphrase sheet: Unlock runs the match with the passphrase; Cancel closes the prompt and
    // empties the key slot.
    void submitPassphrase(const QString& passphrase);
    void cancelPassphrase();

    QString statusText() const override;
    TerminalCommand terminalCommand() const override;
    std::optional<reports::ReportDocument> report() const override;

    FileInput fileInput() const override;
    void receiveInputs(QList<SlotInput> inputs) override;
    void receiveUnreadableFile(const QString& name, const QString& reason) override;

signals:
    void certificateChanged();
    void privateKeyChanged();
    void requestChanged();
    void keyPassphraseChanged();
    void resultChanged();
    void failureChanged();
    void passphrasePromptChanged();

private:
    QCoro::Task<> matchTask(protocol::MatchRequest request, std::int64_t generation);
    QCoro::Task<> assignTask(QList<SlotInput> inputs, std::int64_t generation);
    void setResult(std::optional<protocol::MatchResult> result);
    void setFailure(std::optional<protocol::EngineFailure> failure);
    void setRunning(bool running);

    std::shared_ptr<EngineService> m_engine;
    std::optional<SlotInput> m_certificate;
    std::optional<SlotInput> m_privateKey;
    std::optional<SlotInput> m_request;
    std::optional<QString> m_keyPassphrase;
    std::optional<protocol::MatchResult> m_result;
    std::optional<protocol::EngineFailure> m_failure;
    std::optional<PassphrasePrompt> m_passphrasePrompt;
    std::int64_t m_generation = 0;
    std::int64_t m_assignGeneration = 0;
    bool m_running = false;
    LifetimeGuard m_lifetime;
};

// "Everything matches", or the number of verdicts that do not match: "1 mismatch", "2 mismatches".
QString matchSummary(const protocol::MatchResult& result);

} // namespace vantrel::app
