/*
 * Holds the state of the Chain tool and derives from it what can be shown, saved and exported.
 * Changes go through setters that signal them; setting the system root's bytes also starts
 * decoding them into a certificate. The status line, report, PEM text and bundle request are
 * computed on demand from the same fields, with the steps ordered from leaf to top. The generation
 * counter links this state to the asynchronous work, which compares it after waiting to find out
 * whether its results still apply.
 */
#include "tools/chain/ChainState.h"

#include "tools/chain/ChainCommands.h"
#include "tools/chain/ChainJudgement.h"

#include "certificates/PEMScanner.h"
#include "core/Clock.h"
#include "core/ContentTypes.h"
#include "core/QtText.h"
#include "core/SafeFileName.h"
#include "reports/ChainReports.h"

#include <chrono>

namespace vantrel::app {

using certificates::CertificateInfo;

namespace {

QString chainCertificateCount(std::size_t count)
{
    // Only one takes the singular, so zero reads "0 certificates".
    return QString::number(count) + (count == 1 ? QStringLiteral(" certificate") : QStringLiteral(" certificates"));
}

} // namespace

ChainState::ChainState(const AppServices& services, QObject* parent)
    : ToolState(parent)
    , m_services(services)
{
    refreshStatus();
}

ChainState::~ChainState() = default;

// --- Fields: a write announces only a change of value, with the report and the status line ---

void ChainState::setSteps(std::vector<CertificateInfo> steps)
{
    assign(m_steps, std::move(steps), &ChainState::changed, &ChainState::reportChanged);
}

void ChainState::setStage(ChainStage stage)
{
    assign(m_stage, std::move(stage), &ChainState::changed, &ChainState::reportChanged);
}

void ChainState::setVerdict(std::optional<trust::ChainVerdict> verdict)
{
    assign(m_verdict, std::move(verdict), &ChainState::changed, &ChainState::reportChanged);
}

void ChainState::setSystemRootDER(std::optional<Bytes> der)
{
    // assign() reports whether the value changed; stopping here on an equal value avoids decoding
    // the same root again after every evaluation.
    if (!assign(m_systemRootDER, std::move(der), &ChainState::changed, &ChainState::reportChanged))
        return;
    // The decoded root must not outlast its bytes, or root() would go on returning it.
    if (!m_systemRootDER)
        setSystemRoot(std::nullopt);
    else if (!m_systemRoot || m_systemRoot->der != *m_systemRootDER)
        decodeSystemRoot(*m_systemRootDER);
}

void ChainState::setSystemRoot(std::optional<CertificateInfo> root)
{
    assign(m_systemRoot, std::move(root), &ChainState::changed, &ChainState::reportChanged);
}

void ChainState::setDroppedRoot(std::optional<CertificateInfo> root)
{
    assign(m_droppedRoot, std::move(root), &ChainState::changed, &ChainState::reportChanged);
}

void ChainState::setDroppedRootInSystemStore(bool inStore)
{
    assign(m_droppedRootInSystemStore, inStore, &ChainState::changed, &ChainState::reportChanged);
}

void ChainState::setSetAside(std::vector<CertificateInfo> certificates)
{
    assign(m_setAside, std::move(certificates), &ChainState::changed, &ChainState::reportChanged);
}

void ChainState::setRootRelations(RootRelations relations)
{
    assign(m_rootRelations, std::move(relations), &ChainState::changed, &ChainState::reportChanged);
}

void ChainState::setRejection(std::optional<QString> rejection)
{
    assign(m_rejection, std::move(rejection), &ChainState::changed, &ChainState::reportChanged);
}

void ChainState::setFailure(std::optional<protocol::EngineFailure> failure)
{
    assign(m_failure, std::move(failure), &ChainState::changed, &ChainState::reportChanged);
}

void ChainState::setWorking(bool working)
{
    // Work in progress has its own signal besides the two general ones, and the status line
    // depends on it too.
    assign(m_isWorking, working, &ChainState::workingChanged, &ChainState::changed, &ChainState::reportChanged);
}

void ChainState::setIncludeRoot(bool include)
{
    assign(m_includeRoot, include, &ChainState::changed, &ChainState::reportChanged);
}

void ChainState::setPassphrasePrompt(std::optional<PassphrasePrompt> prompt)
{
    // There is no comparison here, so each write is announced, including a null over a null.
    m_passphrasePrompt = std::move(prompt);
    emit passphrasePromptChanged();
}

void ChainState::setPrivateKey(std::optional<SlotInput> key)
{
    assign(m_privateKey, std::move(key), &ChainState::changed, &ChainState::reportChanged);
}

void ChainState::setPrivateKeyPassphrase(std::optional<QString> passphrase)
{
    assign(m_privateKeyPassphrase, std::move(passphrase), &ChainState::changed, &ChainState::reportChanged);
}

void ChainState::setKeyInfo(std::optional<certificates::KeyInfo> key)
{
    assign(m_keyInfo, std::move(key), &ChainState::changed, &ChainState::reportChanged);
}

void ChainState::setPendingSecrets(std::vector<PendingSecret> secrets)
{
    assign(m_pendingSecrets, std::move(secrets), &ChainState::changed, &ChainState::reportChanged);
}

void ChainState::setBundleSheet(std::optional<BundleKind> kind)
{
    // The sheet has only its own signal, since neither the report nor the status line uses it.
    if (kind == m_bundleSheet)
        return;
    m_bundleSheet = kind;
    emit bundleSheetChanged();
}

void ChainState::setExportNote(std::optional<QString> note)
{
    assign(m_exportNote, std::move(note), &ChainState::changed, &ChainState::reportChanged);
}

void ChainState::raiseGeneration()
{
    // Raising the number cancels nothing by itself: runDrops() and evaluate() compare it with the
    // value they started from and give up when it differs. Callers that interrupt a loop must also
    // lower m_isWorking, as the old loop no longer will.
    ++m_generation;
    emit changed();
}

Date ChainState::now() const
{
    // A clock from the services takes precedence, which lets the report's time be controlled from
    // outside; the system clock is the fallback.
    const auto time = m_services.clock ? m_services.clock->now() : std::chrono::system_clock::now();
    // The time is held in seconds with a fraction, so 1500 milliseconds after the epoch becomes
    // 1.5.
    return Date { std::chrono::duration<double>(time.time_since_epoch()).count() };
}

// --- Derived values ---

std::optional<CertificateInfo> ChainState::root() const
{
    // The user's own root goes before the system's, in the same order as in rootDER(), so both
    // describe one root. The system root can be null here for a while although its bytes are
    // known, because decoding takes time.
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
    // The hint is the top certificate itself, given only when its issuer is missing and it carries
    // an address from which that issuer might be fetched.
    if (m_stage.kind != ChainStage::Kind::needIssuer || m_steps.empty() || !m_steps.back().caIssuersURL())
        return std::nullopt;
    return m_steps.back();
}

bool ChainState::canStartOver() const
{
    // A message, a waiting secret or a set-aside certificate is enough, so Start Over is available
    // even before a chain exists.
    return !m_steps.empty() || !m_setAside.empty() || m_keyInfo || !m_pendingSecrets.empty() || m_failure
        || m_rejection;
}

QString ChainState::pemBundle() const
{
    QString text;
    // The leaf comes first and each issuer follows, the order servers usually need for a chain
    // file.
    for (const CertificateInfo& step : m_steps)
        text += qtText(step.pem);
    if (m_includeRoot) {
        // The root is encoded from its bytes rather than taken from a decoded certificate, so it
        // can be included before decodeSystemRoot() has finished.
        if (const auto der = rootDER())
            text += qtText(certificates::PEMScanner::encode(*der, "CERTIFICATE"));
    }
    return text;
}

std::optional<protocol::ConversionRequest> ChainState::bundleRequest(
    BundleKind kind, const QString& passphrase, bool legacy, const std::optional<QString>& alias) const
{
    // Comparing with true rejects both a mismatch and the undecided null. It also guarantees a key
    // and at least one step, which the unchecked accesses to m_keyInfo and m_steps.front() below
    // rely on.
    if (keyMatchesLeaf() != true)
        return std::nullopt;
    protocol::ConversionRequest request;
    // The inputs are the steps from leaf to top, then the root if wanted, then the key. Steps and
    // key go in as PEM text, the root as DER.
    for (const CertificateInfo& step : m_steps)
        request.inputs.emplace_back(step.pem.begin(), step.pem.end());
    if (m_includeRoot) {
        if (const auto der = rootDER())
            request.inputs.push_back(*der);
    }
    request.inputs.emplace_back(m_keyInfo->pem.begin(), m_keyInfo->pem.end());
    if (kind == BundleKind::pkcs12) {
        // The legacy choice applies only to this format, and the entry is named after the leaf;
        // the alias argument is not used here.
        protocol::ConversionRequest::PKCS12Options options;
        options.passphrase = passphrase.toStdString();
        options.friendlyName = m_steps.front().displayName();
        options.legacy = legacy;
        options.includeChain = true;
        request.output = coding::Case<"pkcs12", protocol::ConversionPKCS12Options> { options };
    } else {
        protocol::ConversionRequest::JKSOptions options;
        options.passphrase = passphrase.toStdString();
        // Without an alias the option keeps its default value.
        if (alias)
            options.alias = alias->toStdString();
        request.output = coding::Case<"jks", protocol::ConversionJKSOptions> { options };
    }
    return request;
}

QString bundleFileName(const QString& displayName, BundleKind kind)
{
    // Any kind other than JKS gets the .p12 ending.
    return safeFileName(displayName) + (kind == BundleKind::jks ? QStringLiteral(".jks") : QStringLiteral(".p12"));
}

// --- Status line, report and saving ---

QString ChainState::statusText() const
{
    using Kind = ChainStage::Kind;
    // While a pass runs the stage may be out of date, so it is not shown.
    if (m_isWorking)
        return QStringLiteral("Checking\u2026");
    // The count covers the steps alone; a root is named separately in the text.
    const QString count = chainCertificateCount(m_steps.size());
    switch (m_stage.kind) {
    case Kind::needLeaf:
        return QStringLiteral("Drop the server certificate to start");
    case Kind::completeWithRoot:
        return QStringLiteral("Complete: a self-signed certificate");
    // With two steps and an issuer called X, this reads "2 certificates · missing “X”".
    case Kind::needIssuer:
        return count + QStringLiteral(" \u00B7 missing ") + chainQuoted(m_stage.name);
    case Kind::completeViaSystem:
        return QStringLiteral("Complete: ") + count + QStringLiteral(" + system root ") + chainQuoted(m_stage.name);
    // A dropped root can complete the chain without being known to the system, so the text says
    // which is the case, for example "Complete: 2 certificates + root “X” (not in the system trust
    // store)".
    case Kind::completeWithDroppedRoot:
        return QStringLiteral("Complete: ") + count + QStringLiteral(" + root ") + chainQuoted(m_stage.name)
            + (m_stage.inSystemStore ? QStringLiteral(" (in") : QStringLiteral(" (not in"))
            + QStringLiteral(" the system trust store)");
    }
    // Reached only if the kind holds a value that no case names.
    return {};
}

std::optional<reports::ReportDocument> ChainState::report() const
{
    if (m_steps.empty())
        return std::nullopt;
    reports::ChainReportInput chain;
    for (const CertificateInfo& step : m_steps) {
        // The text stays empty for a step without a recorded relation; evaluate() records one only
        // for the certificate that was the top at the time.
        std::string store;
        if (const auto found = m_rootRelations.find(step.fingerprintSHA256); found != m_rootRelations.end())
            store = std::holds_alternative<RootRelation::SystemRoot>(found->second.value) ? "system trusted root"
                                                                                           : "cross-signed root";
        chain.steps.push_back({ step, std::move(store) });
    }
    chain.stage = m_stage.kind;
    chain.stageName = m_stage.name.toStdString();
    chain.rootInSystemStore = m_stage.inSystemStore;
    chain.includeRoot = m_includeRoot;
    if (m_verdict)
        chain.system = reports::ChainReportInput::Verdict { m_verdict->message, m_verdict->isTrusted };
    chain.rootLines = TrustEvaluator::relationLines(m_steps, m_rootRelations);
    // There is at least one step here, so with a key present the comparison has a definite answer.
    if (m_keyInfo)
        chain.key = reports::ChainReportInput::Key { m_keyInfo->publicKey.summary(), keyMatchesLeaf() == true };
    // The report carries the same PEM text that saveSet() writes, including the root when that
    // option is on.
    chain.pem = pemBundle().toStdString();
    return reports::TextReport::document(chain, now());
}

std::optional<SaveSet> ChainState::saveSet() const
{
    if (m_steps.empty())
        return std::nullopt;
    // The file is named after the leaf, with characters unsuited to file names handled by
    // safeFileName().
    const QString base = safeFileName(qtText(m_steps.front().displayName()));
    return FileToSave { pemBundle().toUtf8(), base + QStringLiteral("-fullchain.pem"), QString::fromLatin1(certificateType) };
}

QString ChainState::reportBaseName() const
{
    const QString base = m_steps.empty() ? QString() : qtText(m_steps.front().displayName());
    // The fallback word serves both an empty chain and a leaf whose display name is empty.
    return (base.isEmpty() ? QStringLiteral("certificate") : base) + QStringLiteral(" chain report");
}

// --- The issuer fetch's view ---

std::optional<QString> ChainState::missingIssuer() const
{
    if (m_stage.kind != ChainStage::Kind::needIssuer)
        return std::nullopt;
    // For this stage the name is that of the issuer being looked for; in other stages it may name
    // a root, hence the test above.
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
    // A dropped root counts as placed but a system root does not: two steps and a dropped root
    // give 3, two steps completed by the system give 2.
    return int(m_steps.size()) + (m_droppedRoot ? 1 : 0);
}

// --- The tool's row ---

ToolRow chainToolRow()
{
    ToolRow row;
    row.tool = ToolKind::chain;
    // Each call creates a separate state owned by the caller, so two windows do not share a chain.
    row.makeState = [](const AppServices& services) { return std::make_unique<ChainState>(services); };
    return row;
}

TerminalCommand ChainState::terminalCommand() const
{
    return chainCommands(*this);
}

} // namespace vantrel::app
