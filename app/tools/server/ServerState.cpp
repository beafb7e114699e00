#include "tools/server/ServerState.h"

#include "core/Clock.h"
#include "core/EngineService.h"
#include "core/Formatting.h"
#include "core/InputFiles.h"
#include "core/QtBytes.h"
#include "core/QtText.h"
#include "tools/server/ServerCommands.h"
#include "tools/server/ServerReport.h"

#include <QPointer>
#include <QTimer>

#include <charconv>
#include <string>

namespace vantrel::app {

namespace {

using Inputs = WindowState::AdvancedServerState;
using certificates::CertificateInfo;
using protocol::EngineFailure;
using protocol::STARTTLSProtocol;

// Spaces and tabs at both ends; line breaks stay.
std::string_view serverTrimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

std::optional<std::uint16_t> serverPortNumber(std::string_view text)
{
    text = serverTrimmed(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return std::nullopt;
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value > 65535 || (negative && value != 0))
        return std::nullopt;
    return std::uint16_t(value);
}

std::string serverPortText(std::uint16_t port)
{
    return std::to_string(port);
}

// Whether a result of the run may still be stored: the state is there, no newer run began and
// the run was not stopped.
bool serverRunIsCurrent(const LifetimeGuard::Watch& alive, const RunControl::Ticket& ticket)
{
    return alive && ticket.isCurrent() && !ticket.stopToken().stop_requested();
}

// The failure to show for an engine call that went wrong; none when it was stopped.
std::optional<EngineFailure> serverFailureOf(const EngineCallError& error)
{
    if (error.isCancellation())
        return std::nullopt;
    return error.failure;
}

const CertificateInfo* serverCertificateIn(const protocol::InspectedObject& object)
{
    if (const auto* c = std::get_if<0>(&object))
        return &c->value;
    return nullptr;
}

const certificates::KeyInfo* serverKeyIn(const protocol::InspectedObject& object)
{
    if (const auto* k = std::get_if<1>(&object))
        return &k->value;
    return nullptr;
}

// The time verdicts and reports are judged at: the services' clock, else the system's.
Date currentDate(const AppServices& services)
{
    if (!services.clock)
        return Date::now();
    return Date { std::chrono::duration<double>(services.clock->now().time_since_epoch()).count() };
}

} // namespace

ToolKind toolKind(ServerState::Kind kind)
{
    switch (kind) {
    case ServerState::Kind::standard:
        return ToolKind::server;
    case ServerState::Kind::advanced:
        return ToolKind::serverAdvanced;
    case ServerState::Kind::clientAuth:
        return ToolKind::clientAuth;
    }
    return ToolKind::server;
}

// --- Identity ---

std::optional<CertificateInfo> ServerState::Identity::matchingCertificate() const
{
    for (const CertificateInfo& certificate : certificates) {
        if (certificate.publicKey.spkiSHA256 == key.publicKey.spkiSHA256)
            return certificate;
    }
    return std::nullopt;
}

std::optional<std::string> ServerState::Identity::identityPEM() const
{
    const auto matching = matchingCertificate();
    if (!matching)
        return std::nullopt;
    std::string pem = matching->pem;
    for (const CertificateInfo& certificate : certificates) {
        if (certificate.fingerprintSHA256 != matching->fingerprintSHA256)
            pem += certificate.pem;
    }
    return pem + key.pem;
}

// --- Construction and fields ---

ServerState::ServerState(Kind kind, const AppServices& services, QObject* parent)
    : ToolState(parent)
    , m_kind(kind)
    , m_services(services)
{
    m_inputs.port = std::to_string(services.settings.defaultPort());
    m_inputs.checkRevocation = false;
    if (kind == Kind::clientAuth)
        m_inputs.path = std::string();
    // The report reads nearly every field; the status line names the host while a check runs.
    QObject::connect(this, &ServerState::changed, this, &ToolState::reportChanged);
    // An edit of the form overrides a favourite replay still reading its anchor.
    QObject::connect(this, &ToolState::inputsSet, this, [this] { ++m_replayGeneration; });
    QObject::connect(this, &ServerState::hostChanged, this, [this] {
        if (m_isRunning)
            emit statusTextChanged();
    });
}

ServerState::~ServerState() = default;

template <class T, class Signal> void ServerState::assign(T& field, T value, Signal signal)
{
    if (field == value)
        return;
    field = std::move(value);
    emit(this->*signal)();
    emit changed();
}

template <class Signal>
void ServerState::setInput(std::string Inputs::*field, const QString& value, Signal signal)
{
    assign(m_inputs.*field, value.toStdString(), signal);
    emit inputsSet();
}

void ServerState::setHost(const QString& host)
{
    setInput(&Inputs::host, host, &ServerState::hostChanged);
}

void ServerState::setPort(const QString& port)
{
    setInput(&Inputs::port, port, &ServerState::portChanged);
}

void ServerState::setServerName(const QString& name)
{
    setInput(&Inputs::serverName, name, &ServerState::serverNameChanged);
}

void ServerState::setConnectAddress(const QString& address)
{
    setInput(&Inputs::connectAddress, address, &ServerState::connectAddressChanged);
}

void ServerState::setStarttls(std::optional<STARTTLSProtocol> protocol)
{
    assign(m_inputs.starttls, protocol, &ServerState::starttlsProtocolChanged);
    emit inputsSet();
}

void ServerState::setCompareWithoutSNI(bool compare)
{
    assign(m_inputs.compareWithoutSNI, compare, &ServerState::compareWithoutSNIChanged);
    emit inputsSet();
}

void ServerState::setCheckRevocation(bool check)
{
    assign(m_inputs.checkRevocation, std::optional<bool>(check), &ServerState::checkRevocationChanged);
    emit inputsSet();
}

void ServerState::setPath(const QString& path)
{
    assign(m_inputs.path, std::optional<std::string>(path.toStdString()), &ServerState::pathChanged);
    emit inputsSet();
}

void ServerState::setSelectedFingerprint(std::optional<Fingerprint> fingerprint)
{
    assign(m_selectedFingerprint, std::move(fingerprint), &ServerState::selectedFingerprintChanged);
}

void ServerState::setRunning(bool running)
{
    if (m_isRunning == running)
        return;
    m_isRunning = running;
    emit runningChanged();
    emit statusTextChanged();
    emit changed();
}

void ServerState::setReportValue(std::optional<protocol::TLSSessionReport> report)
{
    if (m_report == report)
        return;
    m_report = std::move(report);
    emit sessionReportChanged();
    emit statusTextChanged();
    emit changed();
}

void ServerState::setFailure(std::optional<EngineFailure> failure)
{
    if (m_failure == failure)
        return;
    m_failure = std::move(failure);
    emit failureChanged();
    emit statusTextChanged();
    emit changed();
}

void ServerState::setProblem(const QString& problem)
{
    if (m_problem == problem)
        return;
    m_problem = problem;
    emit statusTextChanged();
}

// --- Trust anchor ---

QCoro::Task<bool> ServerState::loadAnchor(QByteArray data, QString name)
{
    co_return co_await loadAnchorIf(std::move(data), std::move(name), {});
}

QCoro::Task<bool> ServerState::loadAnchorIf(QByteArray data, QString name, std::function<bool()> wanted)
{
    const auto alive = m_lifetime.watch();
    assign(m_anchorProblem, std::optional<QString>(), &ServerState::anchorProblemChanged);
    const std::shared_ptr<EngineService> engine = m_services.engine;
    Bytes bytes = bytesOf(data);
    std::optional<std::string> noPassphrase;
    auto pending = engine->inspect(std::move(bytes), std::move(noPassphrase));
    auto reply = co_await std::move(pending);
    if (!alive || (wanted && !wanted()))
        co_return false;
    if (!reply.ok()) {
        assign(m_anchorProblem, std::optional<QString>(qtText(reply.error().message())),
            &ServerState::anchorProblemChanged);
        co_return false;
    }
    for (const protocol::InspectedObject& object : *reply) {
        if (const CertificateInfo* certificate = serverCertificateIn(object)) {
            assign(m_anchor, std::optional<SlotInput>(SlotInput { QUuid::createUuid(), name, data }),
                &ServerState::anchorChanged);
            assign(m_anchorInfo, std::optional<CertificateInfo>(*certificate), &ServerState::anchorInfoChanged);
            co_return true;
        }
    }
    assign(m_anchorProblem,
        std::optional<QString>(QStringLiteral("\u201C%1\u201D holds no certificate.").arg(name)),
        &ServerState::anchorProblemChanged);
    co_return false;
}

void ServerState::startLoadingAnchor(const QByteArray& data, const QString& name)
{
    ++m_replayGeneration;
    loadAnchor(data, name);
}

void ServerState::setAnchorProblem(std::optional<QString> problem)
{
    assign(m_anchorProblem, std::move(problem), &ServerState::anchorProblemChanged);
}

void ServerState::clearAnchor()
{
    ++m_replayGeneration;
    assign(m_anchor, std::optional<SlotInput>(), &ServerState::anchorChanged);
    assign(m_anchorInfo, std::optional<CertificateInfo>(), &ServerState::anchorInfoChanged);
    assign(m_anchorProblem, std::optional<QString>(), &ServerState::anchorProblemChanged);
}

// --- Client identity ---

void ServerState::dropIdentity(const QList<QUrl>& files)
{
    QList<SlotInput> inputs;
    for (const QUrl& file : files) {
        auto read = readInputFile(file);
        if (read.ok())
            inputs.append(std::move(*read));
    }
    startLoadingIdentity(std::move(inputs));
}

void ServerState::startLoadingIdentity(QList<SlotInput> inputs)
{
    assign(m_identityProblem, std::optional<QString>(), &ServerState::identityProblemChanged);
    loadIdentity(std::move(inputs), std::nullopt);
}

QCoro::Task<> ServerState::loadIdentity(QList<SlotInput> inputs, std::optional<QString> passphrase)
{
    const auto alive = m_lifetime.watch();
    const std::shared_ptr<EngineService> engine = m_services.engine;
    for (const SlotInput& input : inputs) {
        Bytes bytes = bytesOf(input.data);
        std::optional<std::string> secret;
        if (passphrase)
            secret = passphrase->toStdString();
        auto pending = engine->inspect(std::move(bytes), std::move(secret));
        auto reply = co_await std::move(pending);
        if (!alive)
            co_return;
        if (reply.ok()) {
            auto certificates = m_identityCertificates;
            std::optional<certificates::KeyInfo> key = m_identityKey;
            for (const protocol::InspectedObject& object : *reply) {
                if (const CertificateInfo* certificate = serverCertificateIn(object)) {
                    const bool known = std::any_of(certificates.begin(), certificates.end(),
                        [&](const CertificateInfo& c) { return c.fingerprintSHA256 == certificate->fingerprintSHA256; });
                    if (!known)
                        certificates.push_back(*certificate);
                } else if (const auto* privateKey = serverKeyIn(object)) {
                    key = *privateKey;
                }
            }
            assign(m_identityCertificates, std::move(certificates), &ServerState::identityCertificatesChanged);
            assign(m_identityKey, std::move(key), &ServerState::identityKeyChanged);
            assign(m_identityName, m_identityName.isEmpty() ? input.name : m_identityName + QStringLiteral(", ") + input.name,
                &ServerState::identityNameChanged);
            continue;
        }
        const EngineCallError& error = reply.error();
        using Code = EngineFailure::Code;
        if (!error.isCancellation()
            && (error.failure.code == Code::passphraseRequired || error.failure.code == Code::wrongPassphrase)) {
            assign(m_pendingIdentitySecret, std::optional<SlotInput>(input), &ServerState::pendingIdentitySecretChanged);
            assign(m_passphrasePrompt,
                std::optional<PassphrasePrompt>(PassphrasePrompt { QUuid::createUuid(),
                    QStringLiteral("\u201C%1\u201D: %2").arg(input.name, qtText(error.failure.message)),
                    error.failure.code == Code::wrongPassphrase }),
                &ServerState::passphrasePromptChanged);
            co_return;
        }
        assign(m_identityProblem, std::optional<QString>(qtText(error.message())), &ServerState::identityProblemChanged);
    }
    finishIdentity();
}

void ServerState::finishIdentity()
{
    assign(m_pendingIdentitySecret, std::optional<SlotInput>(), &ServerState::pendingIdentitySecretChanged);
    assign(m_passphrasePrompt, std::optional<PassphrasePrompt>(), &ServerState::passphrasePromptChanged);
    auto problem = [this](const QString& text) {
        assign(m_identityProblem, std::optional<QString>(text), &ServerState::identityProblemChanged);
    };
    if (!m_identityKey) {
        problem(m_identityCertificates.empty()
                ? QStringLiteral("No certificate or key found.")
                : QStringLiteral("The private key is missing: drop it too (or a PKCS#12 / JKS holding both)."));
        return;
    }
    if (m_identityCertificates.empty()) {
        problem(QStringLiteral("The certificate is missing: drop it too."));
        return;
    }
    Identity candidate { m_identityName, m_identityCertificates, *m_identityKey };
    if (!candidate.matchingCertificate()) {
        problem(QStringLiteral("The private key does not belong to any of the certificates."));
        return;
    }
    assign(m_identity, std::optional<Identity>(std::move(candidate)), &ServerState::identityChanged);
    assign(m_identityCertificates, std::vector<CertificateInfo>(), &ServerState::identityCertificatesChanged);
    assign(m_identityKey, std::optional<certificates::KeyInfo>(), &ServerState::identityKeyChanged);
    assign(m_identityName, QString(), &ServerState::identityNameChanged);
}

void ServerState::submitIdentityPassphrase(const QString& passphrase)
{
    if (!m_pendingIdentitySecret)
        return;
    assign(m_passphrasePrompt, std::optional<PassphrasePrompt>(), &ServerState::passphrasePromptChanged);
    assign(m_identityProblem, std::optional<QString>(), &ServerState::identityProblemChanged);
    loadIdentity({ *m_pendingIdentitySecret }, passphrase);
}

void ServerState::cancelIdentityPassphrase()
{
    assign(m_passphrasePrompt, std::optional<PassphrasePrompt>(), &ServerState::passphrasePromptChanged);
    assign(m_pendingIdentitySecret, std::optional<SlotInput>(), &ServerState::pendingIdentitySecretChanged);
}

void ServerState::clearIdentity()
{
    assign(m_identity, std::optional<Identity>(), &ServerState::identityChanged);
    assign(m_identityProblem, std::optional<QString>(), &ServerState::identityProblemChanged);
    assign(m_identityKey, std::optional<certificates::KeyInfo>(), &ServerState::identityKeyChanged);
    assign(m_pendingIdentitySecret, std::optional<SlotInput>(), &ServerState::pendingIdentitySecretChanged);
    assign(m_passphrasePrompt, std::optional<PassphrasePrompt>(), &ServerState::passphrasePromptChanged);
    assign(m_identityCertificates, std::vector<CertificateInfo>(), &ServerState::identityCertificatesChanged);
    assign(m_identityName, QString(), &ServerState::identityNameChanged);
}

// --- Running ---

bool ServerState::canConnect() const
{
    return !m_isRunning && !serverTrimmed(m_inputs.host).empty() && portNumber().has_value();
}

void ServerState::connect()
{
    if (protocol::ServerAddress::looksLikeAddress(m_inputs.host)) {
        if (const auto address = protocol::ServerAddress::parse(m_inputs.host))
            apply(QString::fromStdString(address->host), address->port, address->starttls, false);
    }
    if (!canConnect())
        return;
    setProblem(QString());
    const std::string host(serverTrimmed(m_inputs.host));
    setHost(QString::fromStdString(host));
    const std::uint16_t port = *portNumber();

    setRunning(true);
    setFailure(std::nullopt);
    setReportValue(std::nullopt);
    assign(m_systemTrust, std::optional<trust::TrustVerdict>(), &ServerState::systemTrustChanged);
    assign(m_systemRoot, std::optional<CertificateInfo>(), &ServerState::systemRootChanged);
    assign(m_noSNIReport, std::optional<protocol::TLSSessionReport>(), &ServerState::noSNIReportChanged);
    assign(m_noSNIFailure, std::optional<EngineFailure>(), &ServerState::noSNIFailureChanged);
    assign(m_rootRelations, RootRelations(), &ServerState::rootRelationsChanged);
    assign(m_revocations, {}, &ServerState::revocationsChanged);
    assign(m_revocationProblems, {}, &ServerState::revocationProblemsChanged);
    assign(m_dane, std::optional<zonechecks::DANECheck::Verdict>(), &ServerState::daneChanged);
    assign(m_caa, std::optional<zonechecks::CAASummary>(), &ServerState::caaChanged);
    assign(m_dnsProblem, std::optional<QString>(), &ServerState::dnsProblemChanged);
    assign(m_caaProblem, std::optional<QString>(), &ServerState::caaProblemChanged);
    assign(m_dnsRequested, m_services.settings.dnsInServer(), &ServerState::dnsRequestedChanged);
    assign(m_isCheckingDNS, false, &ServerState::isCheckingDNSChanged);
    assign(m_revocationRequested, checkRevocation(), &ServerState::revocationRequestedChanged);
    assign(m_isCheckingRevocation, false, &ServerState::isCheckingRevocationChanged);
    const RunControl::Ticket ticket = m_run.begin();
    emit probeGenerationChanged();

    protocol::TLSProbeRequest request;
    request.host = host;
    request.port = port;
    if (!m_inputs.serverName.empty())
        request.serverName = m_inputs.serverName;
    request.starttls = m_inputs.starttls;
    request.timeoutSeconds = m_services.settings.connectionTimeout();
    request.alpn = offeredALPN();
    request.classicalGroupsOnly = m_services.settings.classicalGroupsOnly();
    if (m_kind == Kind::advanced) {
        const std::string_view address = serverTrimmed(m_inputs.connectAddress);
        if (!address.empty())
            request.connectHost = std::string(address);
    }
    request.sendServerName = true;
    if (m_kind == Kind::clientAuth && m_identity)
        request.clientIdentityPEM = m_identity->identityPEM();
    request.checkClientAuth = m_kind == Kind::clientAuth;
    if (const auto path = effectivePath())
        request.httpPath = path->toStdString();

    std::optional<Bytes> anchorDER;
    if (m_kind != Kind::standard && m_anchorInfo)
        anchorDER = m_anchorInfo->der;
    const bool compare = m_kind == Kind::advanced && m_inputs.compareWithoutSNI;
    m_checkedWithAnchor = anchorDER.has_value();

    assign(m_lastRequest, std::optional<protocol::TLSProbeRequest>(request), &ServerState::lastRequestChanged);
    runCheck(ticket, std::move(request), std::move(anchorDER), host, port, compare);
}

QCoro::Task<> ServerState::runCheck(RunControl::Ticket ticket, protocol::TLSProbeRequest request,
    std::optional<Bytes> anchorDER, std::string host, std::uint16_t port, bool compareWithoutSNI)
{
    const auto alive = m_lifetime.watch();
    const std::shared_ptr<EngineService> engine = m_services.engine;
    const std::shared_ptr<const TrustEvaluator> trust = m_services.trust;
    const std::stop_token stop = ticket.stopToken();

    // 1. Trust anchors: the given anchor, else the system's.
    if (anchorDER) {
        request.anchorsDER = { *anchorDER };
    } else if (trust) {
        auto anchors = co_await trust->systemAnchorsAsync();
        request.anchorsDER = std::move(anchors);
        if (!serverRunIsCurrent(alive, ticket)) {
            endRun(this, alive, ticket);
            co_return;
        }
    }

    // 2. The probe.
    protocol::TLSProbeRequest probeRequest = request;
    auto probing = engine->probe(std::move(probeRequest), stop);
    auto probed = co_await std::move(probing);
    if (!serverRunIsCurrent(alive, ticket)) {
        endRun(this, alive, ticket);
        co_return;
    }
    if (!probed.ok()) {
        setFailure(serverFailureOf(probed.error()));
        endRun(this, alive, ticket);
        co_return;
    }

    // 3. The report and the recent server.
    const protocol::TLSSessionReport report = *probed;
    setReportValue(report);
    if (report.peerChain.empty())
        setSelectedFingerprint(std::nullopt);
    else
        setSelectedFingerprint(report.peerChain.front().fingerprintSHA256);
    if (m_services.recentHosts)
        m_services.recentHosts->add({ host, serverPortText(port), m_inputs.starttls, m_inputs.serverName });

    // 4. The system's verdict, against the anchor when one was given.
    std::vector<Bytes> chain;
    for (const CertificateInfo& certificate : report.peerChain)
        chain.push_back(certificate.der);
    if (trust) {
        std::optional<std::vector<Bytes>> anchors;
        if (anchorDER)
            anchors = std::vector<Bytes> { *anchorDER };
        std::string name = request.effectiveServerName();
        auto evaluating = trust->evaluateServerAsync(std::move(chain), std::move(name), std::move(anchors));
        auto verdict = co_await std::move(evaluating);
        if (serverRunIsCurrent(alive, ticket))
            assign(m_systemTrust, std::optional<trust::TrustVerdict>(std::move(verdict)), &ServerState::systemTrustChanged);

        // 5. Root relations.
        if (serverRunIsCurrent(alive, ticket)) {
            std::vector<CertificateInfo> peers = report.peerChain;
            auto relating = trust->rootRelationsAsync(std::move(peers));
            auto relations = co_await std::move(relating);
            if (serverRunIsCurrent(alive, ticket))
                assign(m_rootRelations, std::move(relations), &ServerState::rootRelationsChanged);
        }
    }

    // 6. The system root that completed the chain, when the server did not send it.
    if (serverRunIsCurrent(alive, ticket) && m_systemTrust && m_systemTrust->anchorDER) {
        const Bytes root = *m_systemTrust->anchorDER;
        const bool sent = std::any_of(report.peerChain.begin(), report.peerChain.end(),
            [&](const CertificateInfo& certificate) { return certificate.der == root; });
        if (!sent) {
            Bytes data = root;
            std::optional<std::string> noPassphrase;
            auto reading = engine->inspect(std::move(data), std::move(noPassphrase), stop);
            auto read = co_await std::move(reading);
            std::optional<CertificateInfo> rootInfo;
            if (read.ok()) {
                for (const protocol::InspectedObject& object : *read) {
                    if (const CertificateInfo* certificate = serverCertificateIn(object)) {
                        rootInfo = *certificate;
                        break;
                    }
                }
            }
            if (rootInfo && serverRunIsCurrent(alive, ticket)) {
                assign(m_systemRoot, rootInfo, &ServerState::systemRootChanged);
                if (trust) {
                    auto relating = awaitFuture(
                        QtConcurrent::run(blockingPool(), &TrustEvaluator::rootRelation, trust.get(), *rootInfo));
                    auto relation = co_await std::move(relating);
                    if (serverRunIsCurrent(alive, ticket)) {
                        RootRelations relations = m_rootRelations;
                        if (relation)
                            relations[rootInfo->fingerprintSHA256] = *relation;
                        else
                            relations.erase(rootInfo->fingerprintSHA256);
                        assign(m_rootRelations, std::move(relations), &ServerState::rootRelationsChanged);
                    }
                }
            }
        }
    }

    // 7. Revocation over the chain.
    if (serverRunIsCurrent(alive, ticket) && m_revocationRequested)
        co_await sweepRevocation(ticket, report);
    // 8. DANE and CAA.
    if (serverRunIsCurrent(alive, ticket) && m_dnsRequested)
        co_await lookUpDANEAndCAA(ticket, report);

    // 9. The same server without a server name.
    if (serverRunIsCurrent(alive, ticket) && compareWithoutSNI) {
        protocol::TLSProbeRequest withoutName = request;
        withoutName.sendServerName = false;
        auto probingAgain = engine->probe(std::move(withoutName), stop);
        auto second = co_await std::move(probingAgain);
        if (serverRunIsCurrent(alive, ticket)) {
            if (second.ok()) {
                assign(m_noSNIReport, std::optional<protocol::TLSSessionReport>(std::move(*second)),
                    &ServerState::noSNIReportChanged);
            } else if (const auto failure = serverFailureOf(second.error())) {
                assign(m_noSNIFailure, failure, &ServerState::noSNIFailureChanged);
            }
        }
    }

    // 10. The end.
    endRun(this, alive, ticket);
}

void ServerState::endRun(ServerState* self, const LifetimeGuard::Watch& alive, const RunControl::Ticket& ticket)
{
    if (alive && ticket.isCurrent())
        self->setRunning(false);
}

void ServerState::cancel()
{
    ++m_replayGeneration;
    m_run.cancel();
    emit probeGenerationChanged();
    setRunning(false);
    assign(m_isCheckingRevocation, false, &ServerState::isCheckingRevocationChanged);
    assign(m_isCheckingDNS, false, &ServerState::isCheckingDNSChanged);
}

QCoro::Task<> ServerState::sweepRevocation(RunControl::Ticket ticket, protocol::TLSSessionReport report)
{
    const auto alive = m_lifetime.watch();
    assign(m_isCheckingRevocation, true, &ServerState::isCheckingRevocationChanged);
    RevocationSweepInputs inputs;
    inputs.chain = report.peerChain;
    inputs.systemRoot = m_systemRoot;
    inputs.rootRelations = m_rootRelations;
    inputs.timeoutSeconds = m_services.settings.connectionTimeout();
    inputs.engine = m_services.engine;
    inputs.trust = m_services.trust;
    QPointer<ServerState> self(this);
    RevocationSweepCallbacks callbacks;
    callbacks.onResult = [self](const Bytes& fingerprint, const protocol::RevocationResult& result) {
        if (!self)
            return;
        auto results = self->m_revocations;
        results[fingerprint] = result;
        self->assign(self->m_revocations, std::move(results), &ServerState::revocationsChanged);
    };
    callbacks.onProblem = [self](const Bytes& fingerprint, const std::string& problem) {
        if (!self)
            return;
        auto problems = self->m_revocationProblems;
        problems[fingerprint] = problem;
        self->assign(self->m_revocationProblems, std::move(problems), &ServerState::revocationProblemsChanged);
    };
    co_await app::sweepRevocation(std::move(inputs), std::move(callbacks), ticket);
    if (alive && ticket.isCurrent())
        assign(m_isCheckingRevocation, false, &ServerState::isCheckingRevocationChanged);
}

QCoro::Task<> ServerState::lookUpDANEAndCAA(RunControl::Ticket ticket, protocol::TLSSessionReport report)
{
    const auto alive = m_lifetime.watch();
    assign(m_isCheckingDNS, true, &ServerState::isCheckingDNSChanged);
    ServerDNSInputs inputs;
    // The name and port that were probed, whatever the form holds now.
    inputs.request = report.request;
    inputs.chain = report.peerChain;
    inputs.timeoutSeconds = m_services.settings.dnsTimeout();
    inputs.client = m_services.dnsClient;
    QPointer<ServerState> self(this);
    ServerDNSCallbacks callbacks;
    callbacks.onDANE = [self](const zonechecks::DANECheck::Verdict& verdict) {
        if (self)
            self->assign(self->m_dane, std::optional<zonechecks::DANECheck::Verdict>(verdict), &ServerState::daneChanged);
    };
    callbacks.onCAA = [self](const zonechecks::CAASummary& summary) {
        if (self)
            self->assign(self->m_caa, std::optional<zonechecks::CAASummary>(summary), &ServerState::caaChanged);
    };
    callbacks.onProblem = [self](const std::string& problem) {
        if (self)
            self->assign(self->m_dnsProblem, std::optional<QString>(qtText(problem)), &ServerState::dnsProblemChanged);
    };
    callbacks.onCAAProblem = [self](const std::string& problem) {
        if (self)
            self->assign(self->m_caaProblem, std::optional<QString>(qtText(problem)), &ServerState::caaProblemChanged);
    };
    co_await app::lookUpDANEAndCAA(std::move(inputs), std::move(callbacks), ticket);
    if (alive && ticket.isCurrent())
        assign(m_isCheckingDNS, false, &ServerState::isCheckingDNSChanged);
}

// --- Filling the form ---

void ServerState::startApplying()
{
    assign(m_isApplyingRecent, true, &ServerState::isApplyingRecentChanged);
    QPointer<ServerState> self(this);
    QTimer::singleShot(300, this, [self] {
        if (self)
            self->assign(self->m_isApplyingRecent, false, &ServerState::isApplyingRecentChanged);
    });
}

void ServerState::apply(const QString& host, std::optional<std::uint16_t> port,
    std::optional<STARTTLSProtocol> starttls, bool asNewTarget)
{
    assign(m_isApplyingRecent, true, &ServerState::isApplyingRecentChanged);
    setHost(host);
    if (asNewTarget)
        setServerName(QString());
    if (port) {
        setPort(QString::fromStdString(serverPortText(*port)));
        setStarttls(starttls);
    } else if (asNewTarget) {
        setPort(QString::number(m_services.settings.defaultPort()));
        setStarttls(std::nullopt);
    }
    startApplying();
}

void ServerState::splitHostField(bool connectNow)
{
    if (!protocol::ServerAddress::looksLikeAddress(m_inputs.host))
        return;
    const auto address = protocol::ServerAddress::parse(m_inputs.host);
    if (!address)
        return;
    apply(QString::fromStdString(address->host), address->port, address->starttls, false);
    if (connectNow && address->port)
        connect();
}

void ServerState::apply(const RecentHosts::Entry& recent)
{
    assign(m_isApplyingRecent, true, &ServerState::isApplyingRecentChanged);
    setHost(QString::fromStdString(recent.host));
    setPort(QString::fromStdString(recent.port));
    setServerName(QString::fromStdString(recent.serverName));
    setStarttls(recent.starttls);
    connect();
    startApplying();
}

void ServerState::starttlsChanged(std::optional<STARTTLSProtocol> previous)
{
    if (m_isApplyingRecent)
        return;
    const std::string defaultPort = std::to_string(m_services.settings.defaultPort());
    const std::string previousUsual = std::to_string(previous ? protocol::usualPort(*previous) : 0);
    const bool untouched = m_inputs.port == defaultPort || m_inputs.port == previousUsual;
    const auto now = m_inputs.starttls;
    if (now && untouched)
        setPort(QString::number(protocol::usualPort(*now)));
    else if (previous && !now && m_inputs.port == previousUsual)
        setPort(QString::fromStdString(defaultPort));
}

// --- Derived values ---

QString ServerState::status() const
{
    if (m_isRunning)
        return QStringLiteral("Connecting to %1\u2026").arg(host());
    if (m_report) {
        const std::size_t count = m_report->peerChain.size();
        return qtText(m_report->protocolVersion) + QStringLiteral(" \u00B7 ") + qtText(m_report->cipherSuite)
            + QStringLiteral(" \u00B7 ") + QString::number(count) + QStringLiteral(" certificate")
            + (count == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(" \u00B7 ")
            + qtText(Formatting::milliseconds(m_report->connectMilliseconds + m_report->handshakeMilliseconds));
    }
    if (m_failure)
        return QStringLiteral("Connection failed");
    return QStringLiteral("Enter a host and press Connect");
}

QString ServerState::anchorDescription() const
{
    if (m_kind == Kind::standard || !m_anchorInfo)
        return QStringLiteral("the system trust store");
    return QStringLiteral("the given anchor");
}

std::optional<QString> ServerState::effectivePath() const
{
    if (m_kind != Kind::clientAuth)
        return std::nullopt;
    // Kept in a variable: the trimmed view must not outlive the text it looks into.
    const std::string path = m_inputs.path.value_or(std::string());
    const std::string_view trimmed = serverTrimmed(path);
    if (trimmed.empty())
        return std::nullopt;
    const QString text = qtText(trimmed);
    return text.startsWith(QLatin1Char('/')) ? text : QStringLiteral("/") + text;
}

std::vector<std::string> ServerState::offeredALPN() const
{
    if (m_inputs.starttls)
        return {};
    if (effectivePath())
        return { "http/1.1" };
    return { "h2", "http/1.1" };
}

std::optional<CertificateInfo> ServerState::selectedCertificate() const
{
    if (!m_report)
        return std::nullopt;
    const auto& chain = m_report->peerChain;
    if (m_selectedFingerprint) {
        for (const CertificateInfo& certificate : chain) {
            if (certificate.fingerprintSHA256 == *m_selectedFingerprint)
                return certificate;
        }
        if (m_services.settings.showSystemRoot() && m_systemRoot
            && m_systemRoot->fingerprintSHA256 == *m_selectedFingerprint)
            return m_systemRoot;
    }
    if (chain.empty())
        return std::nullopt;
    return chain.front();
}

std::optional<CertificateInfo> ServerState::missingIssuerTop() const
{
    if (!m_report || m_report->peerChain.empty())
        return std::nullopt;
    const CertificateInfo& top = m_report->peerChain.back();
    if (top.isSelfSigned || m_rootRelations.contains(top.fingerprintSHA256) || m_report->engineVerify.code == 0
        || !top.caIssuersURL())
        return std::nullopt;
    return top;
}

bool ServerState::systemCompletedChain() const
{
    return missingIssuerTop() && m_systemTrust && m_systemTrust->isTrusted;
}

std::optional<bool> ServerState::noSNIMatches() const
{
    if (!m_report || !m_noSNIReport || m_report->peerChain.empty() || m_noSNIReport->peerChain.empty())
        return std::nullopt;
    return m_report->peerChain.front().fingerprintSHA256 == m_noSNIReport->peerChain.front().fingerprintSHA256;
}

std::optional<std::uint16_t> ServerState::portNumber() const
{
    return serverPortNumber(m_inputs.port);
}

std::optional<QString> ServerState::revocationNote(const CertificateInfo& certificate) const
{
    const auto note = app::revocationNote(certificate, revocationOutcome());
    if (!note)
        return std::nullopt;
    return qtText(*note);
}

RevocationOutcome ServerState::revocationOutcome() const
{
    return { m_revocations, m_revocationProblems };
}

ServerDNSOutcome ServerState::dnsOutcome() const
{
    std::optional<std::string> problem;
    if (m_dnsProblem)
        problem = m_dnsProblem->toStdString();
    std::optional<std::string> caaProblem;
    if (m_caaProblem)
        caaProblem = m_caaProblem->toStdString();
    return { m_dane, m_caa, problem, caaProblem };
}

std::optional<TonedText> ServerState::revocationSummary() const
{
    const std::vector<CertificateInfo> none;
    return app::revocationSummary(m_revocationRequested, m_isCheckingRevocation,
        m_report ? m_report->peerChain : none, revocationOutcome(), currentDate(m_services));
}

std::optional<TonedText> ServerState::daneSummary() const
{
    // The probed port; the form's when no check has run.
    const std::uint16_t port = m_report ? m_report->request.port : portNumber().value_or(443);
    return app::daneSummary(m_dnsRequested, m_isCheckingDNS, dnsOutcome(), port,
        m_systemTrust && m_systemTrust->isTrusted);
}

std::optional<TonedText> ServerState::caaText() const
{
    std::optional<protocol::TLSProbeRequest> probed;
    if (m_report)
        probed = m_report->request;
    return app::caaText(m_dnsRequested, dnsOutcome(), probed);
}

protocol::EngineKind ServerState::engineKind() const
{
    if (m_report)
        return m_report->engine.kind;
    return m_services.settings.preferredEngine();
}

// --- The tool seam ---

QString ServerState::statusText() const
{
    if (!m_problem.isEmpty())
        return m_problem;
    return status();
}

std::optional<reports::ReportDocument> ServerState::report() const
{
    return serverReport(*this, currentDate(m_services));
}

bool ServerState::canSave() const
{
    return selectedCertificate().has_value();
}

std::optional<SaveSet> ServerState::saveSet() const
{
    const auto certificate = selectedCertificate();
    if (!certificate)
        return std::nullopt;
    return SaveSet { certificateFile(*certificate) };
}

ToolInputs ServerState::snapshot() const
{
    Inputs inputs = m_inputs;
    inputs.checkRevocation = checkRevocation();
    if (m_kind != Kind::advanced) {
        inputs.connectAddress.clear();
        inputs.compareWithoutSNI = false;
    }
    if (m_kind == Kind::clientAuth)
        inputs.path = inputs.path.value_or(std::string());
    else
        inputs.path.reset();
    return inputs;
}

void ServerState::restore(const ToolInputs& inputs)
{
    const auto* saved = std::get_if<Inputs>(&inputs);
    if (!saved)
        return;
    setHost(QString::fromStdString(saved->host));
    setPort(QString::fromStdString(saved->port));
    setServerName(QString::fromStdString(saved->serverName));
    setStarttls(saved->starttls);
    setCheckRevocation(saved->checkRevocation.value_or(false));
    if (m_kind == Kind::advanced) {
        setConnectAddress(QString::fromStdString(saved->connectAddress));
        setCompareWithoutSNI(saved->compareWithoutSNI);
    }
    if (m_kind == Kind::clientAuth)
        setPath(QString::fromStdString(saved->path.value_or(std::string())));
}

void ServerState::replay(const ToolInputs& inputs)
{
    cancel();
    assign(m_isApplyingRecent, true, &ServerState::isApplyingRecentChanged);
    restore(inputs);
    startApplying();
    if (canConnect())
        connect();
}

ToolState::FileInput ServerState::fileInput() const
{
    return m_kind == Kind::clientAuth ? FileInput::eachFile : FileInput::firstFile;
}

bool ServerState::opensSeveralFiles() const
{
    return true;
}

std::optional<ToolKind> ServerState::inputTool() const
{
    if (m_kind == Kind::standard)
        return ToolKind::inspect;
    return std::nullopt;
}

bool ServerState::receiveServerAddress(const protocol::ServerAddress& address)
{
    const auto problem = pastedLineProblem(QString::fromStdString(address.host), QStringLiteral("address"));
    setProblem(problem.value_or(QString()));
    if (problem)
        return true;
    apply(QString::fromStdString(address.host), address.port, address.starttls, true);
    connect();
    return true;
}

void ServerState::receiveInputs(QList<SlotInput> inputs)
{
    if (m_kind == Kind::clientAuth) {
        startLoadingIdentity(std::move(inputs));
        return;
    }
    if (m_kind == Kind::advanced && !inputs.isEmpty())
        startLoadingAnchor(inputs.front().data, inputs.front().name);
}

void ServerState::receiveUnreadableFile(const QString& name, const QString& reason)
{
    (void)reason;
    if (m_kind == Kind::advanced)
        setAnchorProblem(QStringLiteral("\u201C%1\u201D could not be read.").arg(name));
}

QString ServerState::reportBaseName() const
{
    const QString text = host();
    return (text.isEmpty() ? QStringLiteral("server") : text) + QStringLiteral(" TLS report");
}

TerminalCommand ServerState::terminalCommand() const
{
    return serverCommands(*this);
}

} // namespace vantrel::app
