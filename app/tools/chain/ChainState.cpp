#include "tools/chain/ChainState.h"

#include "tools/chain/ChainCommands.h"

#include "certificates/PEMScanner.h"
#include "core/Clock.h"
#include "core/ContentTypes.h"
#include "core/EngineService.h"
#include "core/QtBytes.h"
#include "core/QtText.h"
#include "core/FilePanels.h"
#include "core/InputFiles.h"
#include "core/SafeFileName.h"
#include "core/WindowModel.h"
#include "reports/ReportBuilder.h"

#include <QStringList>
#include <QUuid>

#include <algorithm>
#include <chrono>

namespace vantrel::app {

namespace {

using certificates::CertificateInfo;

QString chainCertificateCount(std::size_t count)
{
    return QString::number(count) + (count == 1 ? QStringLiteral(" certificate") : QStringLiteral(" certificates"));
}

QString chainIssuerName(const CertificateInfo& certificate)
{
    if (const auto cn = certificate.issuer.commonName())
        return qtText(*cn);
    return qtText(certificate.issuer.oneLine);
}

QString chainQuoted(const QString& text)
{
    return QStringLiteral("\u201C") + text + QStringLiteral("\u201D");
}

} // namespace

ChainState::ChainState(const AppServices& services, QObject* parent)
    : ToolState(parent)
    , m_services(services)
{
    refreshStatus();
}

ChainState::~ChainState() = default;

// --- Fields: a write announces only a change of value ---

void ChainState::announce()
{
    emit changed();
    emit reportChanged();
    refreshStatus();
}

void ChainState::setSteps(std::vector<CertificateInfo> steps)
{
    if (steps == m_steps)
        return;
    m_steps = std::move(steps);
    announce();
}

void ChainState::setStage(ChainStage stage)
{
    if (stage == m_stage)
        return;
    m_stage = std::move(stage);
    announce();
}

void ChainState::setVerdict(std::optional<trust::ChainVerdict> verdict)
{
    if (verdict == m_verdict)
        return;
    m_verdict = std::move(verdict);
    announce();
}

void ChainState::setSystemRootDER(std::optional<Bytes> der)
{
    if (der == m_systemRootDER)
        return;
    m_systemRootDER = std::move(der);
    announce();
    if (!m_systemRootDER)
        setSystemRoot(std::nullopt);
    else if (!m_systemRoot || m_systemRoot->der != *m_systemRootDER)
        decodeSystemRoot(*m_systemRootDER);
}

void ChainState::setSystemRoot(std::optional<CertificateInfo> root)
{
    if (root == m_systemRoot)
        return;
    m_systemRoot = std::move(root);
    announce();
}

void ChainState::setDroppedRoot(std::optional<CertificateInfo> root)
{
    if (root == m_droppedRoot)
        return;
    m_droppedRoot = std::move(root);
    announce();
}

void ChainState::setDroppedRootInSystemStore(bool inStore)
{
    if (inStore == m_droppedRootInSystemStore)
        return;
    m_droppedRootInSystemStore = inStore;
    announce();
}

void ChainState::setSetAside(std::vector<CertificateInfo> certificates)
{
    if (certificates == m_setAside)
        return;
    m_setAside = std::move(certificates);
    announce();
}

void ChainState::setRootRelations(RootRelations relations)
{
    if (relations == m_rootRelations)
        return;
    m_rootRelations = std::move(relations);
    announce();
}

void ChainState::setRejection(std::optional<QString> rejection)
{
    if (rejection == m_rejection)
        return;
    m_rejection = std::move(rejection);
    announce();
}

void ChainState::setFailure(std::optional<protocol::EngineFailure> failure)
{
    if (failure == m_failure)
        return;
    m_failure = std::move(failure);
    announce();
}

void ChainState::setWorking(bool working)
{
    if (working == m_isWorking)
        return;
    m_isWorking = working;
    emit workingChanged();
    announce();
}

void ChainState::setIncludeRoot(bool include)
{
    if (include == m_includeRoot)
        return;
    m_includeRoot = include;
    announce();
}

void ChainState::setPassphrasePrompt(std::optional<PassphrasePrompt> prompt)
{
    m_passphrasePrompt = std::move(prompt);
    emit passphrasePromptChanged();
}

void ChainState::setPrivateKey(std::optional<SlotInput> key)
{
    if (key == m_privateKey)
        return;
    m_privateKey = std::move(key);
    announce();
}

void ChainState::setPrivateKeyPassphrase(std::optional<QString> passphrase)
{
    if (passphrase == m_privateKeyPassphrase)
        return;
    m_privateKeyPassphrase = std::move(passphrase);
    announce();
}

void ChainState::setKeyInfo(std::optional<certificates::KeyInfo> key)
{
    if (key == m_keyInfo)
        return;
    m_keyInfo = std::move(key);
    announce();
}

void ChainState::setPendingSecrets(std::vector<PendingSecret> secrets)
{
    if (secrets == m_pendingSecrets)
        return;
    m_pendingSecrets = std::move(secrets);
    announce();
}

void ChainState::setBundleSheet(std::optional<BundleKind> kind)
{
    if (kind == m_bundleSheet)
        return;
    m_bundleSheet = kind;
    emit bundleSheetChanged();
}

void ChainState::setExportNote(std::optional<QString> note)
{
    if (note == m_exportNote)
        return;
    m_exportNote = std::move(note);
    announce();
}

void ChainState::raiseGeneration()
{
    ++m_generation;
    emit changed();
}

Date ChainState::now() const
{
    const auto time = m_services.clock ? m_services.clock->now() : std::chrono::system_clock::now();
    return Date { std::chrono::duration<double>(time.time_since_epoch()).count() };
}

// --- Derived values ---

std::optional<CertificateInfo> ChainState::root() const
{
    return m_droppedRoot ? m_droppedRoot : m_systemRoot;
}

std::optional<Bytes> ChainState::rootDER() const
{
    if (m_droppedRoot)
        return m_droppedRoot->der;
    return m_systemRootDER;
}

std::optional<CertificateInfo> ChainState::issuerHint() const
{
    if (m_stage.kind != ChainStage::Kind::needIssuer || m_steps.empty() || !m_steps.back().caIssuersURL())
        return std::nullopt;
    return m_steps.back();
}

bool ChainState::canStartOver() const
{
    return !m_steps.empty() || !m_setAside.empty() || m_keyInfo || !m_pendingSecrets.empty() || m_failure
        || m_rejection;
}

std::optional<bool> ChainState::keyMatchesLeaf() const
{
    if (!m_keyInfo || m_steps.empty())
        return std::nullopt;
    return m_keyInfo->publicKey.spkiSHA256 == m_steps.front().publicKey.spkiSHA256;
}

QString ChainState::pemBundle() const
{
    QString text;
    for (const CertificateInfo& step : m_steps)
        text += qtText(step.pem);
    if (m_includeRoot) {
        if (const auto der = rootDER())
            text += qtText(certificates::PEMScanner::encode(*der, "CERTIFICATE"));
    }
    return text;
}

std::optional<protocol::ConversionRequest> ChainState::bundleRequest(
    BundleKind kind, const QString& passphrase, bool legacy, const std::optional<QString>& alias) const
{
    if (keyMatchesLeaf() != true)
        return std::nullopt;
    protocol::ConversionRequest request;
    for (const CertificateInfo& step : m_steps)
        request.inputs.emplace_back(step.pem.begin(), step.pem.end());
    if (m_includeRoot) {
        if (const auto der = rootDER())
            request.inputs.push_back(*der);
    }
    request.inputs.emplace_back(m_keyInfo->pem.begin(), m_keyInfo->pem.end());
    if (kind == BundleKind::pkcs12) {
        protocol::ConversionRequest::PKCS12Options options;
        options.passphrase = passphrase.toStdString();
        options.friendlyName = m_steps.front().displayName();
        options.legacy = legacy;
        options.includeChain = true;
        request.output = coding::Case<"pkcs12", protocol::ConversionPKCS12Options> { options };
    } else {
        protocol::ConversionRequest::JKSOptions options;
        options.passphrase = passphrase.toStdString();
        if (alias)
            options.alias = alias->toStdString();
        request.output = coding::Case<"jks", protocol::ConversionJKSOptions> { options };
    }
    return request;
}

QString bundleFileName(const QString& displayName, BundleKind kind)
{
    return safeFileName(displayName) + (kind == BundleKind::jks ? QStringLiteral(".jks") : QStringLiteral(".p12"));
}

std::optional<CertificateInfo> ChainState::pickLeaf(
    const std::vector<CertificateInfo>& list, const std::vector<CertificateInfo>& others)
{
    for (const CertificateInfo& candidate : list) {
        if (!candidate.isCA)
            return candidate;
    }
    for (const CertificateInfo& candidate : list) {
        const bool issuesOne = std::any_of(others.begin(), others.end(), [&](const CertificateInfo& other) {
            return other.fingerprintSHA256 != candidate.fingerprintSHA256 && other.issuer == candidate.subject;
        });
        if (!issuesOne)
            return candidate;
    }
    return std::nullopt;
}

// --- Status line, report and saving ---

QString ChainState::statusText() const
{
    using Kind = ChainStage::Kind;
    if (m_isWorking)
        return QStringLiteral("Checking\u2026");
    const QString count = chainCertificateCount(m_steps.size());
    switch (m_stage.kind) {
    case Kind::needLeaf:
        return QStringLiteral("Drop the server certificate to start");
    case Kind::completeWithRoot:
        return QStringLiteral("Complete: a self-signed certificate");
    case Kind::needIssuer:
        return count + QStringLiteral(" \u00B7 missing ") + chainQuoted(m_stage.name);
    case Kind::completeViaSystem:
        return QStringLiteral("Complete: ") + count + QStringLiteral(" + system root ") + chainQuoted(m_stage.name);
    case Kind::completeWithDroppedRoot:
        return QStringLiteral("Complete: ") + count + QStringLiteral(" + root ") + chainQuoted(m_stage.name)
            + (m_stage.inSystemStore ? QStringLiteral(" (in") : QStringLiteral(" (not in"))
            + QStringLiteral(" the system trust store)");
    }
    return {};
}

std::optional<reports::ReportDocument> ChainState::report() const
{
    using Kind = ChainStage::Kind;
    using reports::ReportTone;
    if (m_steps.empty())
        return std::nullopt;
    reports::ReportBuilder builder("Certificate chain");
    std::vector<reports::ReportTableRow> rows;
    const Date date = now();
    for (std::size_t i = 0; i < m_steps.size(); ++i) {
        const CertificateInfo& step = m_steps[i];
        const auto validity = step.validity(date, certificates::expiringSoonDays);
        std::string store;
        if (const auto found = m_rootRelations.find(step.fingerprintSHA256); found != m_rootRelations.end())
            store = std::holds_alternative<RootRelation::SystemRoot>(found->second.value) ? "system trusted root"
                                                                                           : "cross-signed root";
        reports::ReportTableRow row;
        row.cells = { std::to_string(i + 1), step.displayName(), chainIssuerName(step).toStdString(), validity.text(),
            store };
        if (validity.kind == certificates::ValidityStatus::Kind::expired
            || validity.kind == certificates::ValidityStatus::Kind::notYetValid)
            row.tone = ReportTone::bad;
        rows.push_back(std::move(row));
    }
    builder.table({ "#", "Certificate", "Issued by", "Validity", "Trust store" }, rows);

    const std::string name = m_stage.name.toStdString();
    switch (m_stage.kind) {
    case Kind::needLeaf:
        break;
    case Kind::needIssuer:
        builder.row("Chain", "Incomplete: the certificate of \u201C" + name + "\u201D is missing.", ReportTone::bad);
        break;
    case Kind::completeViaSystem:
        builder.row("Chain",
            "Completed by the system root \u201C" + name + "\u201D" + (m_includeRoot ? " (included below)" : "") + ".",
            ReportTone::good);
        break;
    case Kind::completeWithDroppedRoot:
        builder.row("Chain",
            "Root \u201C" + name + "\u201D was given; it is " + (m_stage.inSystemStore ? "" : "NOT ")
                + "in the system trust store" + (m_includeRoot ? " (included below)" : " (not included)") + ".",
            m_stage.inSystemStore ? ReportTone::good : ReportTone::warning);
        break;
    case Kind::completeWithRoot:
        builder.row("Chain", "The certificate is self-signed: the chain is just that.", ReportTone::good);
        break;
    }
    if (m_verdict)
        builder.row("System", m_verdict->message, m_verdict->isTrusted ? ReportTone::good : ReportTone::warning);
    for (const std::string& line : TrustEvaluator::relationLines(m_steps, m_rootRelations))
        builder.row("Root", line, ReportTone::good);
    if (m_keyInfo) {
        const bool matches = keyMatchesLeaf() == true;
        builder.row("Private key",
            m_keyInfo->publicKey.summary() + " \u2014 "
                + (matches ? "matches the server certificate" : "does NOT match the server certificate"),
            matches ? ReportTone::good : ReportTone::bad);
    }
    builder.verbatim(pemBundle().toStdString());
    return builder.document();
}

std::optional<SaveSet> ChainState::saveSet() const
{
    if (m_steps.empty())
        return std::nullopt;
    const QString base = safeFileName(qtText(m_steps.front().displayName()));
    return FileToSave { pemBundle().toUtf8(), base + QStringLiteral("-fullchain.pem"), QString::fromLatin1(certificateType) };
}

QString ChainState::reportBaseName() const
{
    const QString base = m_steps.empty() ? QString() : qtText(m_steps.front().displayName());
    return (base.isEmpty() ? QStringLiteral("certificate") : base) + QStringLiteral(" chain report");
}

void ChainState::receiveInputs(QList<SlotInput> inputs)
{
    std::vector<ChainDrop> drops;
    for (SlotInput& input : inputs)
        drops.push_back({ std::move(input.data), std::move(input.name), std::nullopt });
    add(std::move(drops));
}

void ChainState::receiveUnreadableFile(const QString& name, const QString& reason)
{
    setFailure(protocol::EngineFailure(
        protocol::EngineFailure::Code::invalidInput, unreadableInputText(name, reason).toStdString(), {}));
}

// --- The issuer fetch's view ---

std::optional<QString> ChainState::missingIssuer() const
{
    if (m_stage.kind != ChainStage::Kind::needIssuer)
        return std::nullopt;
    return m_stage.name;
}

std::optional<CertificateInfo> ChainState::chainTop() const
{
    if (m_steps.empty())
        return std::nullopt;
    return m_steps.back();
}

int ChainState::placedCount() const
{
    return int(m_steps.size()) + (m_droppedRoot ? 1 : 0);
}

void ChainState::addFile(QByteArray data, QString name)
{
    add({ ChainDrop { std::move(data), std::move(name), std::nullopt } });
}

void ChainState::rebuild(std::vector<std::pair<QByteArray, QString>> files)
{
    clear();
    load(files);
}

// --- Queue and drain loop ---

void ChainState::add(std::vector<ChainDrop> drops)
{
    for (ChainDrop& drop : drops)
        m_pendingDrops.push_back(std::move(drop));
    emit pendingDropsChanged();
    if (m_isWorking)
        return;
    setWorking(true);
    runDrops(m_generation);
}

void ChainState::load(const std::vector<std::pair<QByteArray, QString>>& files)
{
    std::vector<ChainDrop> drops;
    for (const auto& [data, name] : files)
        drops.push_back({ data, name, std::nullopt });
    add(std::move(drops));
}

QCoro::Task<> ChainState::runDrops(std::int64_t generation)
{
    const auto alive = m_lifetime.watch();
    do {
        std::vector<ChainDrop> batch = std::move(m_pendingDrops);
        m_pendingDrops.clear();
        emit pendingDropsChanged();
        setRejection(std::nullopt);
        setFailure(std::nullopt);
        auto pass = processDrops(std::move(batch), generation);
        co_await std::move(pass);
        if (!alive)
            co_return;
    } while (m_generation == generation && !m_pendingDrops.empty());
    if (m_generation == generation)
        setWorking(false);
}

// --- Evaluation ---

QCoro::Task<> ChainState::evaluate()
{
    using Kind = ChainStage::Kind;
    const auto alive = m_lifetime.watch();
    if (m_steps.empty()) {
        setStage({});
        setVerdict(std::nullopt);
        setSystemRootDER(std::nullopt);
        co_return;
    }
    const CertificateInfo top = m_steps.back();
    const std::int64_t generation = m_generation;
    std::vector<Bytes> ders;
    for (const CertificateInfo& step : m_steps)
        ders.push_back(step.der);

    const std::shared_ptr<const TrustEvaluator> trust = m_services.trust;
    std::optional<trust::ChainVerdict> verdict;
    std::optional<RootRelation> relation;
    if (trust) {
        auto judged = trust->evaluateChainAsync(std::move(ders));
        verdict = co_await std::move(judged);
        if (!alive)
            co_return;
        auto job = [trust, top] { return trust->rootRelation(top); };
        auto related = runBlocking(std::move(job));
        relation = co_await std::move(related);
        if (!alive)
            co_return;
    }
    if (m_generation != generation || m_steps.empty() || m_steps.back().fingerprintSHA256 != top.fingerprintSHA256)
        co_return;

    setVerdict(verdict);
    std::optional<Bytes> rootDER = verdict ? verdict->systemRootDER : std::nullopt;
    RootRelations relations = m_rootRelations;
    if (relation)
        relations[top.fingerprintSHA256] = *relation;
    else
        relations.erase(top.fingerprintSHA256);
    setRootRelations(std::move(relations));

    ChainStage stage;
    const auto* cross = relation ? std::get_if<RootRelation::CrossSignedRoot>(&relation->value) : nullptr;
    if (m_droppedRoot) {
        stage = { Kind::completeWithDroppedRoot, qtText(m_droppedRoot->displayName()), m_droppedRootInSystemStore };
    } else if (top.isSelfSigned) {
        stage = { Kind::completeWithRoot, {}, false };
    } else if (cross) {
        if (cross->issuerRootName) {
            stage = { Kind::completeViaSystem, qtText(*cross->issuerRootName), false };
            rootDER = cross->issuerRootDER;
        } else {
            stage = { Kind::needIssuer, qtText(cross->issuerName), false };
        }
    } else if (verdict && verdict->isTrusted && verdict->systemRootName) {
        stage = { Kind::completeViaSystem, qtText(*verdict->systemRootName), false };
    } else {
        stage = { Kind::needIssuer, chainIssuerName(top), false };
    }
    setSystemRootDER(std::move(rootDER));
    setStage(std::move(stage));
}

QCoro::Task<> ChainState::decodeSystemRoot(Bytes der)
{
    const auto alive = m_lifetime.watch();
    const std::shared_ptr<EngineService> engine = m_services.engine;
    if (!engine)
        co_return;
    Bytes sent = der;
    std::optional<std::string> noPassphrase;
    auto pending = engine->inspect(std::move(der), std::move(noPassphrase));
    auto reply = co_await std::move(pending);
    if (!alive || !reply.ok() || m_systemRootDER != sent)
        co_return;
    for (const auto& object : *reply) {
        if (const auto* certificate = std::get_if<coding::Case<"certificate", CertificateInfo>>(&object)) {
            setSystemRoot(certificate->value);
            co_return;
        }
    }
}

// --- Leftovers ---

void ChainState::resumePending()
{
    if (m_isWorking || m_steps.empty() || (m_setAside.empty() && m_pendingDrops.empty()))
        return;
    add({});
}

void ChainState::keepAside(const std::vector<CertificateInfo>& leftovers, bool abandoned, std::int64_t clearGeneration)
{
    if (!abandoned || clearGeneration != m_clearGeneration)
        return;
    std::vector<CertificateInfo> kept = m_setAside;
    for (const CertificateInfo& certificate : leftovers) {
        const bool known = std::any_of(kept.begin(), kept.end(),
            [&](const CertificateInfo& c) { return c.fingerprintSHA256 == certificate.fingerprintSHA256; });
        if (!known)
            kept.push_back(certificate);
    }
    setSetAside(std::move(kept));
    resumePending();
}

// --- Passphrases ---

void ChainState::askPassphrase(const SlotInput& slot, const QString& message, bool isRetry)
{
    const QString text = chainQuoted(slot.name) + QStringLiteral(": ") + message;
    const bool queued = std::any_of(m_pendingSecrets.begin(), m_pendingSecrets.end(),
        [&](const PendingSecret& s) { return s.slot.name == slot.name && s.slot.data == slot.data; });
    if (!queued) {
        std::vector<PendingSecret> secrets = m_pendingSecrets;
        secrets.push_back({ slot, text });
        setPendingSecrets(std::move(secrets));
    }
    if (!m_passphrasePrompt || isRetry)
        setPassphrasePrompt(PassphrasePrompt { QUuid::createUuid(), text, isRetry });
}

void ChainState::promptNextSecret()
{
    if (m_passphrasePrompt || m_pendingSecrets.empty())
        return;
    setPassphrasePrompt(PassphrasePrompt { QUuid::createUuid(), m_pendingSecrets.front().message, false });
}

void ChainState::submitPassphrase(const QString& passphrase)
{
    if (m_pendingSecrets.empty())
        return;
    setPassphrasePrompt(std::nullopt);
    setFailure(std::nullopt);
    const SlotInput& slot = m_pendingSecrets.front().slot;
    add({ ChainDrop { slot.data, slot.name, passphrase } });
}

void ChainState::cancelPassphrase()
{
    setPassphrasePrompt(std::nullopt);
    if (!m_pendingSecrets.empty()) {
        std::vector<PendingSecret> secrets = m_pendingSecrets;
        secrets.erase(secrets.begin());
        setPendingSecrets(std::move(secrets));
    }
    promptNextSecret();
    placeWhatWaited();
}

void ChainState::placeWhatWaited()
{
    if (m_isWorking || !m_steps.empty() || !m_pendingSecrets.empty() || m_setAside.empty())
        return;
    add({});
}

// --- Removals ---

QCoro::Task<> ChainState::evaluateThenResume()
{
    const auto alive = m_lifetime.watch();
    auto evaluation = evaluate();
    co_await std::move(evaluation);
    if (alive)
        resumePending();
}

void ChainState::removeTop()
{
    if (m_steps.empty())
        return;
    raiseGeneration();
    std::vector<CertificateInfo> steps = m_steps;
    RootRelations relations = m_rootRelations;
    relations.erase(steps.back().fingerprintSHA256);
    steps.pop_back();
    setSteps(std::move(steps));
    setRootRelations(std::move(relations));
    setRejection(std::nullopt);
    setWorking(false);
    if (m_droppedRoot) {
        std::vector<CertificateInfo> kept = m_setAside;
        kept.push_back(*m_droppedRoot);
        setSetAside(std::move(kept));
        setDroppedRoot(std::nullopt);
    }
    evaluateThenResume();
}

void ChainState::removeDroppedRoot()
{
    if (!m_droppedRoot)
        return;
    raiseGeneration();
    setDroppedRoot(std::nullopt);
    setWorking(false);
    evaluateThenResume();
}

void ChainState::removeKey()
{
    raiseGeneration();
    setWorking(false);
    setExportNote(std::nullopt);
    setPrivateKey(std::nullopt);
    setPrivateKeyPassphrase(std::nullopt);
    setKeyInfo(std::nullopt);
    setPendingSecrets({});
    setPassphrasePrompt(std::nullopt);
    placeWhatWaited();
}

void ChainState::clear()
{
    raiseGeneration();
    ++m_clearGeneration;
    setWorking(false);
    if (!m_pendingDrops.empty()) {
        m_pendingDrops.clear();
        emit pendingDropsChanged();
    }
    setSteps({});
    setStage({});
    setVerdict(std::nullopt);
    setSystemRootDER(std::nullopt);
    setDroppedRoot(std::nullopt);
    setSetAside({});
    setRootRelations({});
    setRejection(std::nullopt);
    setFailure(std::nullopt);
    removeKey();
}

// --- Bundle export ---

QCoro::Task<> exportBundle(QPointer<WindowModel> model, QPointer<ChainState> state,
    protocol::ConversionRequest request, certificates::CertificateInfo leaf, BundleKind kind)
{
    if (!model)
        co_return;
    const std::shared_ptr<EngineService> engine = model->services().engine;
    const std::shared_ptr<FilePanels> panels = model->services().panels;
    auto pending = engine->convert(std::move(request));
    auto reply = co_await std::move(pending);
    if (!reply.ok()) {
        if (state && !reply.error().isCancellation())
            state->setFailure(reply.error().failure);
        co_return;
    }
    if (state) {
        QStringList warnings;
        for (const std::string& warning : reply->warnings)
            warnings << qtText(warning);
        state->setExportNote(warnings.isEmpty() ? std::nullopt : std::optional(warnings.join(u' ')));
    }
    if (reply->files.empty() || !panels || !model)
        co_return;
    const protocol::OutputFile& file = reply->files.front();
    QByteArray data = qtBytes(file.data);
    QString name = bundleFileName(qtText(leaf.displayName()), kind);
    QString type = qtText(file.typeIdentifier);
    QWidget* window = model->hostWindow();
    auto saving = panels->saveFile(std::move(data), std::move(name), std::move(type), window);
    co_await std::move(saving);
}

// --- The tool's row ---

ToolRow chainToolRow()
{
    ToolRow row;
    row.tool = ToolKind::chain;
    row.makeState = [](const AppServices& services) { return std::make_unique<ChainState>(services); };
    return row;
}

TerminalCommand ChainState::terminalCommand() const
{
    return chainCommands(*this);
}

} // namespace vantrel::app
