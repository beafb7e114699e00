#include "tools/match/MatchState.h"

#include "tools/match/MatchCommands.h"

#include "core/EngineService.h"
#include "core/InputFiles.h"
#include "core/QtBytes.h"
#include "core/QtText.h"
#include "reports/RevocationReports.h"

#include <utility>
#include <variant>

namespace vantrel::app {

namespace {

using protocol::EngineFailure;

std::optional<Bytes> slotBytes(const std::optional<SlotInput>& input)
{
    if (!input)
        return std::nullopt;
    return app::bytesOf(input->data);
}

// What a failed round trip shows. A cancelled call has nothing to show.
std::optional<EngineFailure> failureOf(const EngineCallError& error)
{
    if (error.isCancellation())
        return std::nullopt;
    return error.failure;
}

// The slot an input goes to, judged by the first object the engine read in it.
enum class Slot { certificate, privateKey, request, none };

Slot slotFor(const std::vector<protocol::InspectedObject>& objects)
{
    if (objects.empty())
        return Slot::none;
    switch (objects.front().index()) {
    case 0:
        return Slot::certificate;
    case 1:
        return Slot::privateKey;
    case 2:
        return Slot::request;
    default:
        return Slot::none;
    }
}

EngineFailure notAnInput(const QString& name)
{
    return EngineFailure(EngineFailure::Code::invalidInput,
        (QStringLiteral("\u201c") + name + QStringLiteral("\u201d is not a certificate, private key or request."))
            .toStdString(),
        {});
}

} // namespace

QString matchSummary(const protocol::MatchResult& result)
{
    int mismatches = 0;
    for (const auto* verdict : { &result.certificateKey, &result.requestKey, &result.certificateRequest }) {
        if (*verdict && !(*verdict)->matches)
            ++mismatches;
    }
    if (mismatches == 0)
        return QStringLiteral("Everything matches");
    return QString::number(mismatches) + (mismatches == 1 ? QStringLiteral(" mismatch") : QStringLiteral(" mismatches"));
}

MatchState::MatchState(const AppServices& services, QObject* parent)
    : ToolState(parent)
    , m_engine(services.engine)
{
    refreshStatus();
}

MatchState::~MatchState() = default;

void MatchState::setCertificate(std::optional<SlotInput> input)
{
    const bool changed = input != m_certificate;
    m_certificate = std::move(input);
    if (changed)
        emit certificateChanged();
    run();
}

void MatchState::setPrivateKey(std::optional<SlotInput> input)
{
    const bool changed = input != m_privateKey;
    m_privateKey = std::move(input);
    if (changed)
        emit privateKeyChanged();
    setKeyPassphrase(std::nullopt);
    run();
}

void MatchState::setRequest(std::optional<SlotInput> input)
{
    const bool changed = input != m_request;
    m_request = std::move(input);
    if (changed)
        emit requestChanged();
    run();
}

void MatchState::setKeyPassphrase(std::optional<QString> passphrase)
{
    ToolState::assign(m_keyPassphrase, std::move(passphrase), &MatchState::keyPassphraseChanged);
}

void MatchState::setPassphrasePrompt(std::optional<PassphrasePrompt> prompt)
{
    m_passphrasePrompt = std::move(prompt);
    emit passphrasePromptChanged();
}

void MatchState::setResult(std::optional<protocol::MatchResult> result)
{
    ToolState::assign(m_result, std::move(result), &MatchState::resultChanged, &ToolState::reportChanged);
}

void MatchState::setFailure(std::optional<EngineFailure> failure)
{
    ToolState::assign(m_failure, std::move(failure), &MatchState::failureChanged);
}

void MatchState::setRunning(bool running)
{
    ToolState::assign(m_running, running, &ToolState::runningChanged);
}

int MatchState::providedCount() const
{
    return int(m_certificate.has_value()) + int(m_privateKey.has_value()) + int(m_request.has_value());
}

bool MatchState::canRun() const
{
    return providedCount() >= 2;
}

bool MatchState::isRunning() const
{
    return m_running;
}

void MatchState::run()
{
    setResult(std::nullopt);
    setFailure(std::nullopt);
    const std::int64_t generation = ++m_generation;
    refreshStatus();
    if (providedCount() < 2) {
        setRunning(false);
        return;
    }
    protocol::MatchRequest request;
    request.certificate = slotBytes(m_certificate);
    request.privateKey = slotBytes(m_privateKey);
    if (m_keyPassphrase)
        request.privateKeyPassphrase = m_keyPassphrase->toStdString();
    request.certificateRequest = slotBytes(m_request);
    setRunning(true);
    matchTask(std::move(request), generation);
}

QCoro::Task<> MatchState::matchTask(protocol::MatchRequest request, std::int64_t generation)
{
    const auto alive = m_lifetime.watch();
    const std::shared_ptr<EngineService> engine = m_engine;
    auto pending = engine->match(std::move(request));
    auto reply = co_await std::move(pending);
    if (!alive || m_generation != generation)
        co_return;
    setRunning(false);
    if (reply.ok()) {
        setResult(std::move(reply).value());
        setPassphrasePrompt(std::nullopt);
        co_return;
    }
    const auto failure = failureOf(reply.error());
    if (!failure)
        co_return;
    if (failure->code == EngineFailure::Code::passphraseRequired
        || failure->code == EngineFailure::Code::wrongPassphrase) {
        setPassphrasePrompt(PassphrasePrompt { QUuid::createUuid(), qtText(failure->message),
            failure->code == EngineFailure::Code::wrongPassphrase });
        co_return;
    }
    setPassphrasePrompt(std::nullopt);
    setFailure(*failure);
}

void MatchState::assign(QList<SlotInput> inputs)
{
    const std::int64_t generation = ++m_assignGeneration;
    assignTask(std::move(inputs), generation);
}

QCoro::Task<> MatchState::assignTask(QList<SlotInput> inputs, std::int64_t generation)
{
    const auto alive = m_lifetime.watch();
    const std::shared_ptr<EngineService> engine = m_engine;
    for (const SlotInput& input : inputs) {
        Bytes data = bytesOf(input.data);
        std::optional<std::string> noPassphrase;
        auto pending = engine->inspect(std::move(data), std::move(noPassphrase));
        auto reply = co_await std::move(pending);
        if (!alive || m_assignGeneration != generation)
            co_return;
        if (reply.ok()) {
            switch (slotFor(*reply)) {
            case Slot::certificate:
                setCertificate(input);
                break;
            case Slot::privateKey:
                setPrivateKey(input);
                break;
            case Slot::request:
                setRequest(input);
                break;
            case Slot::none:
                setFailure(notAnInput(input.name));
                break;
            }
            continue;
        }
        const auto failure = failureOf(reply.error());
        if (!failure)
            continue;
        // An input the engine cannot read without a passphrase is taken for an encrypted key.
        if (failure->code == EngineFailure::Code::passphraseRequired)
            setPrivateKey(input);
        else
            setFailure(inputs.size() > 1 ? failureNamingInput(*failure, input.name) : *failure);
    }
}

void MatchState::clear()
{
    ++m_assignGeneration;
    setCertificate(std::nullopt);
    setPrivateKey(std::nullopt);
    setRequest(std::nullopt);
    setResult(std::nullopt);
    setFailure(std::nullopt);
}

void MatchState::submitPassphrase(const QString& passphrase)
{
    setKeyPassphrase(passphrase);
    run();
}

void MatchState::cancelPassphrase()
{
    setPassphrasePrompt(std::nullopt);
    setPrivateKey(std::nullopt);
}

QString MatchState::statusText() const
{
    if (!m_result) {
        if (providedCount() >= 2)
            return QStringLiteral("Checking\u2026");
        return QStringLiteral("Provide at least two of: certificate, private key, request");
    }
    return matchSummary(*m_result);
}

std::optional<reports::ReportDocument> MatchState::report() const
{
    if (!m_result)
        return std::nullopt;
    return reports::TextReport::document(*m_result);
}

ToolState::FileInput MatchState::fileInput() const
{
    return FileInput::eachFile;
}

void MatchState::receiveInputs(QList<SlotInput> inputs)
{
    assign(std::move(inputs));
}

void MatchState::receiveUnreadableFile(const QString& name, const QString& reason)
{
    // Reached only for input the engine could never take (too large, too many files); an
    // unreadable file among several is left out before this state sees the batch.
    setFailure(EngineFailure(EngineFailure::Code::invalidInput, unreadableInputText(name, reason).toStdString(), {}));
}

TerminalCommand MatchState::terminalCommand() const
{
    return matchCommands(*this);
}

} // namespace vantrel::app
