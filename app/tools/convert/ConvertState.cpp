#include "tools/convert/ConvertState.h"

#include "tools/convert/ConvertCommands.h"
#include "tools/convert/ConvertOutputRows.h"

#include "certificates/PEMScanner.h"
#include "core/EngineService.h"
#include "core/InputFiles.h"
#include "core/QtBytes.h"
#include "core/QtText.h"

#include <QPointer>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <span>

namespace vantrel::app {

using certificates::ContainerFormat;
using protocol::EngineFailure;

namespace {

std::optional<std::string> stdText(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    return text->toStdString();
}

QList<QUuid> idsOf(const QList<SlotInput>& inputs)
{
    QList<QUuid> ids;
    ids.reserve(inputs.size());
    for (const SlotInput& input : inputs)
        ids.append(input.id);
    return ids;
}

QString counted(qint64 count, const QString& noun)
{
    return QString::number(count) + u' ' + noun + (count == 1 ? QString() : QStringLiteral("s"));
}

} // namespace

QString rawValue(ConvertState::Format format)
{
    switch (format) {
    case ConvertState::Format::pem:
        return QStringLiteral("pem");
    case ConvertState::Format::der:
        return QStringLiteral("der");
    case ConvertState::Format::pkcs12:
        return QStringLiteral("pkcs12");
    case ConvertState::Format::jks:
        return QStringLiteral("jks");
    }
    return {};
}

QString title(ConvertState::Format format)
{
    switch (format) {
    case ConvertState::Format::pem:
        return QStringLiteral("PEM");
    case ConvertState::Format::der:
        return QStringLiteral("DER");
    case ConvertState::Format::pkcs12:
        return QStringLiteral("PKCS#12");
    case ConvertState::Format::jks:
        return QStringLiteral("JKS");
    }
    return {};
}

ConvertState::ObjectKind objectKind(const protocol::InspectedObject& object)
{
    return static_cast<ConvertState::ObjectKind>(object.index());
}

int perceivedLength(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

ConvertState::ConvertState(const AppServices& services, QObject* parent)
    : ToolState(parent)
    , m_engine(services.engine)
    , m_legacy(services.settings.pkcs12Legacy())
    , m_encryptKey(services.settings.encryptPEMKeys())
{
    refreshStatus();
}

ConvertState::~ConvertState() = default;

// --- Setters ---

void ConvertState::announce()
{
    emit changed();
    refreshStatus();
}

void ConvertState::setText(QString& field, const QString& text)
{
    assign(field, text, &ConvertState::changed);
    refresh();
}

void ConvertState::setFlag(bool& field, bool on)
{
    assign(field, on, &ConvertState::changed);
    refresh();
}

void ConvertState::setInputs(QList<SlotInput> inputs)
{
    if (m_inputs != inputs) {
        m_inputs = std::move(inputs);
        readInputBytes();
        announce();
    }
    inputsDidChange();
}

void ConvertState::readInputBytes()
{
    m_inputFormat.reset();
    m_pemBlockCount = 0;
    m_pemHoldsPrivateKey = false;
    for (qsizetype i = 0; i < m_inputs.size(); ++i) {
        const auto bytes = byteView(m_inputs[i].data);
        const ContainerFormat format = certificates::detectContainerFormat(bytes);
        if (i == 0)
            m_inputFormat = format;
        else if (m_inputFormat != format)
            m_inputFormat.reset();
        const auto blocks = certificates::PEMScanner::blocks(bytes);
        m_pemBlockCount += int(blocks.size());
        m_pemHoldsPrivateKey = m_pemHoldsPrivateKey
            || std::any_of(blocks.begin(), blocks.end(), [](const auto& block) { return block.isPrivateKey(); });
    }
}

void ConvertState::setFormat(Format format)
{
    assign(m_format, format, &ConvertState::changed);
    refresh();
}

void ConvertState::setPkcs12Passphrase(const QString& text) { setText(m_pkcs12Passphrase, text); }
void ConvertState::setPkcs12Confirm(const QString& text) { setText(m_pkcs12Confirm, text); }
void ConvertState::setFriendlyName(const QString& text) { setText(m_friendlyName, text); }
void ConvertState::setLegacy(bool on) { setFlag(m_legacy, on); }
void ConvertState::setIncludeChain(bool on) { setFlag(m_includeChain, on); }
void ConvertState::setEncryptKey(bool on) { setFlag(m_encryptKey, on); }
void ConvertState::setKeyPassphrase(const QString& text) { setText(m_keyPassphrase, text); }
void ConvertState::setKeyPassphraseConfirm(const QString& text) { setText(m_keyPassphraseConfirm, text); }
void ConvertState::setCombineChain(bool on) { setFlag(m_combineChain, on); }
void ConvertState::setAppendKey(bool on) { setFlag(m_appendKey, on); }

void ConvertState::setInputPassphrase(std::optional<QString> passphrase)
{
    assign(m_inputPassphrase, std::move(passphrase), &ConvertState::changed);
}

void ConvertState::setResult(std::optional<protocol::ConversionResult> result)
{
    assign(m_result, std::move(result), &ConvertState::changed);
}

void ConvertState::setFailure(std::optional<EngineFailure> failure)
{
    assign(m_failure, std::move(failure), &ConvertState::changed);
}

void ConvertState::setDetected(std::vector<protocol::InspectedObject> objects)
{
    assign(m_detected, std::move(objects), &ConvertState::changed);
}

void ConvertState::setDetectedByInput(ObjectsByInput objects)
{
    assign(m_detectedByInput, std::move(objects), &ConvertState::changed);
}

void ConvertState::setPassphrasePrompt(std::optional<PassphrasePrompt> prompt)
{
    assign(m_passphrasePrompt, std::move(prompt), &ConvertState::changed);
    emit passphrasePromptSet();
}

// --- Derived values ---

std::optional<ContainerFormat> ConvertState::inputFormat() const
{
    return m_inputFormat;
}

int ConvertState::pemBlockCount() const
{
    return m_pemBlockCount;
}

std::vector<protocol::InspectedObject> ConvertState::detectedCertificates() const
{
    std::vector<protocol::InspectedObject> certificates;
    std::copy_if(m_detected.begin(), m_detected.end(), std::back_inserter(certificates),
        [](const auto& object) { return objectKind(object) == ObjectKind::certificate; });
    return certificates;
}

bool ConvertState::hasSeveralCertificates() const
{
    return std::count_if(m_detected.begin(), m_detected.end(),
               [](const auto& object) { return objectKind(object) == ObjectKind::certificate; })
        >= 2;
}

bool ConvertState::detectedPrivateKey() const
{
    return std::any_of(m_detected.begin(), m_detected.end(),
        [](const auto& object) { return objectKind(object) == ObjectKind::privateKey; });
}

std::set<ConvertState::ObjectKind> ConvertState::kinds(const QUuid& input) const
{
    std::set<ObjectKind> kinds;
    const auto found = m_detectedByInput.find(input);
    if (found == m_detectedByInput.end())
        return kinds;
    for (const auto& object : found->second)
        kinds.insert(objectKind(object));
    return kinds;
}

std::optional<QString> ConvertState::outputProblem() const
{
    if (m_format != Format::pkcs12 && m_format != Format::jks)
        return std::nullopt;
    if (m_pkcs12Passphrase.isEmpty())
        return QStringLiteral("A passphrase is required for ") + title(m_format) + u'.';
    if (m_format == Format::jks && perceivedLength(m_pkcs12Passphrase) <= 5)
        return QStringLiteral("keytool wants at least six characters.");
    if (m_pkcs12Passphrase != m_pkcs12Confirm)
        return QStringLiteral("The passphrases do not match.");
    return std::nullopt;
}

std::optional<QString> ConvertState::keyPassphraseProblem() const
{
    if (m_format != Format::pem || !m_encryptKey || !detectedPrivateKey())
        return std::nullopt;
    if (m_keyPassphrase.isEmpty())
        return QStringLiteral("Enter a passphrase for the private key.");
    if (m_keyPassphrase != m_keyPassphraseConfirm)
        return QStringLiteral("The passphrases do not match.");
    return std::nullopt;
}

protocol::ConversionOutputFormat ConvertState::outputFormat() const
{
    using Output = protocol::ConversionOutputFormat;
    switch (m_format) {
    case Format::pem: {
        protocol::ConversionPEMOptions options;
        if (m_encryptKey)
            options.keyPassphrase = m_keyPassphrase.toStdString();
        options.combineChain = m_combineChain;
        options.appendKey = m_combineChain && m_appendKey;
        return Output(std::in_place_index<0>, std::variant_alternative_t<0, Output> { options });
    }
    case Format::der:
        return Output(std::in_place_index<1>);
    case Format::pkcs12: {
        protocol::ConversionPKCS12Options options;
        options.passphrase = m_pkcs12Passphrase.toStdString();
        if (!m_friendlyName.isEmpty())
            options.friendlyName = m_friendlyName.toStdString();
        options.legacy = m_legacy;
        options.includeChain = m_includeChain;
        return Output(std::in_place_index<2>, std::variant_alternative_t<2, Output> { options });
    }
    case Format::jks: {
        protocol::ConversionJKSOptions options;
        options.passphrase = m_pkcs12Passphrase.toStdString();
        if (!m_friendlyName.isEmpty())
            options.alias = m_friendlyName.toStdString();
        return Output(std::in_place_index<3>, std::variant_alternative_t<3, Output> { options });
    }
    }
    return Output(std::in_place_index<1>);
}

QString ConvertState::statusText() const
{
    if (m_result) {
        QStringList parts { counted(m_result->certificateCount + m_result->chainCount, QStringLiteral("certificate")) };
        if (m_result->hasPrivateKey)
            parts << QStringLiteral("1 private key");
        return title(m_format) + QStringLiteral(": ") + parts.join(QStringLiteral(", ")) + QStringLiteral(" \u2192 ")
            + counted(qint64(m_result->files.size()), QStringLiteral("file"));
    }
    if (m_inputs.isEmpty())
        return QStringLiteral("Add the files to convert");
    if (m_failure)
        return QStringLiteral("Cannot convert");
    return QStringLiteral("Choose the output format");
}

// --- Operations ---

void ConvertState::inputsDidChange()
{
    if (m_inputs.isEmpty())
        setInputPassphrase(std::nullopt);
    if (!adjustFormat())
        refresh();
}

bool ConvertState::adjustFormat()
{
    const std::optional<Format> own = ownFormat(*this);
    if (own != m_format)
        return false;
    setFormat(*own == Format::pem ? Format::der : Format::pem);
    return true;
}

void ConvertState::removeInput(const QUuid& id)
{
    QList<SlotInput> kept = m_inputs;
    kept.removeIf([&id](const SlotInput& input) { return input.id == id; });
    setInputs(std::move(kept));
}

void ConvertState::clear()
{
    setPassphrasePrompt(std::nullopt);
    setInputs({});
}

void ConvertState::refresh()
{
    setResult(std::nullopt);
    setFailure(std::nullopt);
    ++m_refreshGeneration;
    announce();
    if (m_inputs.isEmpty()) {
        setDetected({});
        return;
    }
    runRefresh(Refresh { m_inputs, m_inputPassphrase, m_refreshGeneration });
}

QCoro::Task<> ConvertState::runRefresh(Refresh job)
{
    const QPointer<ConvertState> self = this;
    const std::shared_ptr<EngineService> engine = m_engine;
    const std::int64_t g = job.generation;
    const std::optional<std::string> passphrase = stdText(job.passphrase);

    const QList<QUuid> ids = idsOf(job.inputs);
    if (ids != m_detectedInputIDs) {
        // Every input is read to the end, even once a newer refresh began: its detection may
        // still land when the inputs are the same.
        std::vector<protocol::InspectedObject> objects;
        ObjectsByInput byInput;
        for (const SlotInput& input : job.inputs) {
            Bytes data = bytesOf(input.data);
            std::optional<std::string> secret = passphrase;
            auto pending = engine->inspect(std::move(data), std::move(secret));
            auto read = co_await std::move(pending);
            if (!self)
                co_return;
            if (!read.ok()) {
                const EngineFailure& failure = read.error().failure;
                const bool asks = failure.code == EngineFailure::Code::passphraseRequired
                    || failure.code == EngineFailure::Code::wrongPassphrase;
                landError(g, job.inputs.size() > 1 && !asks ? failureNamingInput(failure, input.name) : failure);
                co_return;
            }
            objects.insert(objects.end(), read->begin(), read->end());
            byInput[input.id] = *read;
        }
        if (m_refreshGeneration != g && idsOf(m_inputs) != ids)
            co_return;
        setDetected(std::move(objects));
        setDetectedByInput(std::move(byInput));
        if (m_detectedInputIDs != ids) {
            m_detectedInputIDs = ids;
            announce();
        }
    }
    if (m_refreshGeneration != g)
        co_return;
    setPassphrasePrompt(std::nullopt);
    if (outputProblem() || keyPassphraseProblem())
        co_return;

    protocol::ConversionRequest request;
    for (const SlotInput& input : job.inputs)
        request.inputs.push_back(bytesOf(input.data));
    request.inputPassphrase = passphrase;
    request.output = outputFormat();
    auto pending = engine->convert(std::move(request));
    auto converted = co_await std::move(pending);
    if (!self)
        co_return;
    if (!converted.ok()) {
        landError(g, converted.error().failure);
        co_return;
    }
    if (m_refreshGeneration == g)
        setResult(std::move(converted).value());
}

void ConvertState::landError(std::int64_t generation, const EngineFailure& failure)
{
    if (m_refreshGeneration != generation)
        return;
    using Code = EngineFailure::Code;
    if (failure.code == Code::passphraseRequired || failure.code == Code::wrongPassphrase) {
        setPassphrasePrompt(
            PassphrasePrompt { QUuid::createUuid(), qtText(failure.message), failure.code == Code::wrongPassphrase });
        return;
    }
    setPassphrasePrompt(std::nullopt);
    setFailure(failure);
}

// --- ToolState ---

bool ConvertState::canSave() const
{
    return m_result.has_value() && !m_result->files.empty();
}

std::optional<SaveSet> ConvertState::saveSet() const
{
    if (!canSave())
        return std::nullopt;
    std::vector<FileToSave> files;
    for (const protocol::OutputFile& file : m_result->files)
        files.push_back(fileToSave(file));
    return SaveSet(std::move(files));
}

ToolState::FileInput ConvertState::fileInput() const
{
    return FileInput::eachFile;
}

void ConvertState::receiveInputs(QList<SlotInput> inputs)
{
    for (SlotInput& input : inputs) {
        QList<SlotInput> grown = m_inputs;
        grown.append(std::move(input));
        setInputs(std::move(grown));
    }
}

TerminalCommand ConvertState::terminalCommand() const
{
    return convertCommands(*this);
}

} // namespace vantrel::app
