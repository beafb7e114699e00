/*
 * Feeds one input at a time to the engine, keeps the objects that come back, and derives the
 * status text, the report and the PEM to save from them on demand. Files, pasted text, handed-over
 * certificates and passphrase answers all go through load, which raises the generation and starts
 * the coroutine read. Results land in two steps: first the objects with their source, then, after
 * a second wait, the root relations. After each wait read compares its generation with the current
 * one before it touches any field.
 */
#include "tools/inspect/InspectState.h"

#include "tools/inspect/InspectCommands.h"

#include "core/Clock.h"
#include "core/ContentTypes.h"
#include "core/EngineService.h"
#include "core/QtBytes.h"
#include "core/QtText.h"
#include "core/SafeFileName.h"
#include "reports/CertificateReports.h"
#include "reports/ReportBuilder.h"

#include <QUuid>
#include <chrono>

namespace vantrel::app {

namespace {

// The pointer leads into the object passed in, so it lasts only as long as that object; null for
// every other kind.
const certificates::CertificateInfo* certificateOf(const protocol::InspectedObject& object)
{
    const auto* c = std::get_if<coding::Case<"certificate", certificates::CertificateInfo>>(&object);
    return c ? &c->value : nullptr;
}

// What the trust evaluator reads to relate a CA certificate to the system's roots: a bundle of
// thousands of certificates is not copied whole on the way there.
certificates::CertificateInfo rootRelationFields(const certificates::CertificateInfo& certificate)
{
    // Fields not copied here keep their defaults, so the result is fit for the root relation
    // question only. If the evaluator comes to need another field, it has to be added here.
    certificates::CertificateInfo fields;
    fields.isCA = certificate.isCA;
    fields.isSelfSigned = certificate.isSelfSigned;
    fields.issuer = certificate.issuer;
    fields.fingerprintSHA256 = certificate.fingerprintSHA256;
    fields.der = certificate.der;
    return fields;
}

bool isPrivateKey(const protocol::InspectedObject& object)
{
    return std::holds_alternative<coding::Case<"privateKey", certificates::KeyInfo>>(object);
}

} // namespace

// The engine shown starts as the preferred one; after that it changes only when a load succeeds.
InspectState::InspectState(const AppServices& services, QObject* parent)
    : ToolState(parent)
    , m_services(services)
    , m_engine(services.settings.preferredEngine())
{
    refreshStatus();
}

InspectState::~InspectState() = default;

// --- Fields: a write notifies only a change, except the prompt and the kept input ---

void InspectState::setObjects(std::vector<protocol::InspectedObject> objects)
{
    assign(m_objects, std::move(objects), &InspectState::objectsChanged, &ToolState::reportChanged);
}

void InspectState::setSelectedIndex(std::int64_t index)
{
    assign(m_selectedIndex, index, &InspectState::selectedIndexChanged, &ToolState::reportChanged);
}

void InspectState::setSourceName(std::optional<QString> name)
{
    assign(m_sourceName, std::move(name), &InspectState::sourceChanged);
}

void InspectState::setSourceFormat(std::optional<certificates::ContainerFormat> format)
{
    // Shares sourceChanged with the name, so a load that changes both can signal twice.
    assign(m_sourceFormat, format, &InspectState::sourceChanged);
}

void InspectState::setFailure(std::optional<protocol::EngineFailure> failure)
{
    assign(m_failure, std::move(failure), &InspectState::failureChanged);
}

void InspectState::setLoading(bool loading)
{
    assign(m_isLoading, loading, &InspectState::loadingChanged);
}

void InspectState::setRootRelations(RootRelations relations)
{
    assign(m_rootRelations, std::move(relations), &InspectState::rootRelationsChanged,
        &ToolState::reportChanged);
}

void InspectState::setPassphrasePrompt(std::optional<PassphrasePrompt> prompt)
{
    // No comparison with the old value: a repeated question has to reach the view as well.
    m_passphrasePrompt = std::move(prompt);
    emit passphrasePromptChanged();
}

void InspectState::setPending(std::optional<Pending> pending)
{
    m_pending = std::move(pending);
    emit pendingChanged();
}

void InspectState::setEngine(protocol::EngineKind engine)
{
    assign(m_engine, engine, &InspectState::engineChanged);
}

void InspectState::setIncludesPrivateKeyText(bool include)
{
    assign(m_includesPrivateKeyText, include, &ToolState::reportChanged);
}

void InspectState::raiseGeneration()
{
    // Any difference from the number a running read was given marks that read as outdated. With
    // load 1 still running, a second load makes this 2, and the answer to 1 is dropped.
    ++m_loadGeneration;
    emit loadGenerationChanged();
}

// --- Derived values ---

std::optional<protocol::InspectedObject> InspectState::selectedObject() const
{
    if (m_objects.empty())
        return std::nullopt;
    // read replaces the objects before it resets the index, so for a moment the index may lie past
    // the new list. Index 5 with 3 objects gives the first object instead of reading out of range.
    if (m_selectedIndex >= 0 && m_selectedIndex < std::int64_t(m_objects.size()))
        return m_objects[std::size_t(m_selectedIndex)];
    return m_objects.front();
}

std::optional<RootRelation> InspectState::rootRelation(const protocol::InspectedObject& object) const
{
    const auto* certificate = certificateOf(object);
    if (!certificate)
        return std::nullopt;
    // Keyed by fingerprint, so the same certificate occurring twice shares one entry. read asks
    // about CA certificates only, and the answer comes later than the objects.
    const auto found = m_rootRelations.find(certificate->fingerprintSHA256);
    if (found == m_rootRelations.end())
        return std::nullopt;
    return found->second;
}

QString InspectState::statusText() const
{
    // Loading comes before the count, because the objects of the previous input stay in place
    // until the new answer arrives.
    if (m_isLoading)
        return QStringLiteral("Reading\u2026");
    if (m_objects.empty())
        return QStringLiteral("Drop a certificate, key, request, PKCS#12 or JKS file");
    QString text = m_objects.size() == 1 ? QStringLiteral("1 object")
                                         : QStringLiteral("%1 objects").arg(m_objects.size());
    if (m_sourceName)
        text += QStringLiteral(" from ") + *m_sourceName;
    return text;
}

// --- Loading ---

void InspectState::load(const QByteArray& data, const QString& name, const std::optional<QString>& passphrase)
{
    // The input is kept before the engine sees it, so that a passphrase question can be answered
    // by reading the same bytes again.
    setPending(Pending { name, data });
    setFailure(std::nullopt);
    setLoading(true);
    // Must come before read is started: read is handed the raised number and would otherwise share
    // one with the load before it.
    raiseGeneration();
    const protocol::EngineKind kind = m_services.settings.preferredEngine();
    // The returned task is not kept; the coroutine carries on by itself and finds its way back
    // through the QPointer.
    read(this, m_loadGeneration, kind, data, name, passphrase);
}

void InspectState::loadText(const QString& text)
{
    load(text.toUtf8(), pastedTextName);
}

void InspectState::answerPassphrase(const QString& passphrase)
{
    if (!m_pending)
        return;
    // load takes its arguments by reference and overwrites m_pending while they are in use, hence
    // the copy.
    const Pending input = *m_pending;
    load(input.data, input.name, passphrase);
}

// Static, with every argument by value: the state may be destroyed and the caller's references
// gone while the coroutine is suspended, so nothing here may rely on an implicit this.
QCoro::Task<> InspectState::read(QPointer<InspectState> self, std::int64_t generation, protocol::EngineKind kind,
    QByteArray data, QString name, std::optional<QString> passphrase)
{
    // Both services are taken before the first wait, so they stay alive in the coroutine even if
    // the state does not.
    std::shared_ptr<EngineService> engine = self->m_services.engine;
    std::shared_ptr<const TrustEvaluator> trust = self->m_services.trust;
    Bytes bytes = bytesOf(data);
    // No passphrase and an empty one stay distinct: the first leaves this unset, the second hands
    // the engine an empty string.
    std::optional<std::string> secret;
    if (passphrase)
        secret = passphrase->toStdString();
    // No stop token: a superseded load runs to its end and is dropped here.
    auto answer = co_await engine->inspect(std::move(bytes), std::move(secret));
    // A dropped load leaves the loading flag alone, since by now it belongs to the newer load or
    // was lowered by clear.
    if (!self || self->m_loadGeneration != generation)
        co_return;

    if (!answer.ok()) {
        const EngineCallError& error = answer.error();
        // A cancellation shows no failure; it only ends the loading state. Objects from an earlier
        // input stay.
        if (!error.isCancellation()) {
            const protocol::EngineFailure& failure = error.failure;
            using Code = protocol::EngineFailure::Code;
            if (failure.code == Code::passphraseRequired || failure.code == Code::wrongPassphrase) {
                // Each question gets a new id, so two wrong answers in a row make two distinct
                // prompts even with the same message. The last value tells a wrong passphrase from
                // a first request.
                self->setPassphrasePrompt(PassphrasePrompt { QUuid::createUuid(),
                    QString::fromStdString(failure.message), failure.code == Code::wrongPassphrase });
            } else {
                // A failure of another kind closes the question and is shown.
                if (self->m_passphrasePrompt)
                    self->setPassphrasePrompt(std::nullopt);
                self->setFailure(failure);
            }
        }
        self->setLoading(false);
        co_return;
    }

    std::vector<protocol::InspectedObject> objects = std::move(*answer);
    // Collected before the objects are moved into the state, and as copies, because the pointers
    // from certificateOf do not outlive the local list.
    std::vector<certificates::CertificateInfo> certificates;
    for (const auto& object : objects) {
        if (const auto* certificate = certificateOf(object); certificate && certificate->isCA)
            certificates.push_back(rootRelationFields(*certificate));
    }
    // From here the objects can be shown although loading stays on until the root relations are
    // known.
    self->setObjects(std::move(objects));
    self->setEngine(kind);
    self->setSelectedIndex(0);
    self->setSourceName(name);
    // The format is worked out from the input itself, not from the engine's answer. The bytes are
    // converted again because the first conversion was moved into the engine call.
    self->setSourceFormat(certificates::detectContainerFormat(bytesOf(data)));
    if (self->m_passphrasePrompt)
        self->setPassphrasePrompt(std::nullopt);

    // Stays empty without an evaluator or without CA certificates, and is still set below, which
    // replaces the relations of the previous input.
    RootRelations relations;
    if (trust && !certificates.empty())
        relations = co_await trust->rootRelationsAsync(std::move(certificates));
    // The second wait gives a newer load, clear or destruction another chance to come in between.
    if (!self || self->m_loadGeneration != generation)
        co_return;
    self->setRootRelations(std::move(relations));
    self->setLoading(false);
}

void InspectState::cancelPassphrase()
{
    // Objects from an earlier load stay; only the question and its input go.
    setPassphrasePrompt(std::nullopt);
    setPending(std::nullopt);
}

void InspectState::clear()
{
    // Raised first so that a running read no longer matches. That read then returns without
    // lowering the loading flag, which is why it is lowered here.
    raiseGeneration();
    setLoading(false);
    setObjects({});
    setSourceName(std::nullopt);
    setSourceFormat(std::nullopt);
    setFailure(std::nullopt);
    setPending(std::nullopt);
    setRootRelations({});
}

// --- Input from Open…, Paste and drops ---

void InspectState::receiveInputs(QList<SlotInput> inputs)
{
    if (inputs.isEmpty())
        return;
    load(inputs.front().data, inputs.front().name);
}

void InspectState::receiveUnreadableFile(const QString& name, const QString& reason)
{
    // Sets only the failure: objects already read stay, and the next load removes the message.
    setFailure(protocol::EngineFailure(protocol::EngineFailure::Code::invalidInput,
        (QStringLiteral("\u201C") + name + QStringLiteral("\u201D could not be read: ") + reason).toStdString(), {}));
}

bool InspectState::receiveCertificate(
    const certificates::CertificateInfo& certificate, const std::optional<certificates::CertificateInfo>&)
{
    // The PEM goes through the engine like any file, so the issuer is not used. The true returned
    // means the certificate was taken on, not that it has been read.
    load(QByteArray::fromStdString(certificate.pem), qtText(certificate.displayName()));
    return true;
}

// --- Report and saving ---

std::optional<reports::ReportDocument> InspectState::report() const
{
    const auto object = selectedObject();
    if (!object)
        return std::nullopt;
    const auto* certificate = certificateOf(*object);
    if (!certificate)
        return reports::TextReport::document(*object, m_includesPrivateKeyText);

    // Falls back on the system clock when the services carry none. Date takes seconds since the
    // epoch as a double, so fractions survive.
    const auto time = m_services.clock ? m_services.clock->now() : std::chrono::system_clock::now();
    const Date now { std::chrono::duration<double>(time.time_since_epoch()).count() };
    const reports::ReportDocument document = reports::TextReport::document(*certificate, now);
    // Empty while the relations are still being worked out. When they arrive, setRootRelations
    // signals reportChanged, and a report built then gains the section below.
    const auto lines = TrustEvaluator::relationLines({ *certificate }, m_rootRelations);
    if (lines.empty())
        return document;
    reports::ReportBuilder builder(document.title);
    builder.append(document.blocks);
    builder.section("System trust store");
    for (const std::string& line : lines)
        builder.row("Root", line, reports::Tone::good);
    return builder.document();
}

bool InspectState::canSave() const
{
    // Agrees with saveSet: selectedObject yields an object whenever the list is not empty,
    // whatever the index.
    return !m_objects.empty();
}

std::optional<SaveSet> InspectState::saveSet() const
{
    const auto object = selectedObject();
    if (!object)
        return std::nullopt;
    // A key is marked as one, so that it is written for its owner only and the panel says that it
    // goes out unencrypted, whatever its PEM label.
    const char* type = isPrivateKey(*object) ? privateKeyType : certificateType;
    // The suffix is added after the title has been made into a file name, so that step cannot
    // alter it.
    return FileToSave { QByteArray::fromStdString(protocol::pem(*object)),
        safeFileName(QString::fromStdString(protocol::title(*object))) + QStringLiteral(".pem"),
        QString::fromLatin1(type) };
}

QString InspectState::reportBaseName() const
{
    const auto object = selectedObject();
    const QString base = object ? QString::fromStdString(protocol::title(*object)) : QStringLiteral("certificate");
    return base + QStringLiteral(" report");
}

// --- The tool's row ---

ToolRow inspectToolRow()
{
    ToolRow row;
    row.tool = ToolKind::inspect;
    // The state copies the services, so the reference is needed only during the call. It gets no
    // QObject parent, because the unique_ptr owns it.
    row.makeState = [](const AppServices& services) { return std::make_unique<InspectState>(services); };
    return row;
}

TerminalCommand InspectState::terminalCommand() const
{
    return inspectCommands(*this);
}

} // namespace vantrel::app
