#include "tools/base64/Base64State.h"

#include "tools/base64/Base64Commands.h"

#include "core/ContentTypes.h"
#include "core/QtBytes.h"
#include "core/QtText.h"
#include "core/SafeFileName.h"
#include "basics/Utf8.h"

#include <QPointer>

#include <functional>
#include <span>
#include <string_view>
#include <utility>

namespace vantrel::app {

namespace Codec = certificates::Base64Codec;

namespace {

std::string_view view(const QByteArray& bytes)
{
    return { bytes.constData(), std::size_t(bytes.size()) };
}

std::span<const std::uint8_t> byteSpan(const QByteArray& bytes)
{
    return { reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size()) };
}

bool isUtf8(const QByteArray& bytes)
{
    return utf8::isWellFormed(view(bytes));
}

// Decoded bytes count as text when they are UTF-8 without a zero character.
bool isText(const QByteArray& bytes)
{
    return isUtf8(bytes) && !bytes.contains('\0');
}

} // namespace

Base64State::Base64State(QObject* parent)
    : ToolState(parent)
{
    refreshStatus();
}

void Base64State::setText(const QString& text)
{
    m_text = text;
    m_inputSet = true;
    if (m_file)
        announce();
    else
        update(true);
}

void Base64State::setMode(Mode mode)
{
    m_optionsSet = m_optionsSet || mode != m_mode;
    m_mode = mode;
    recompute();
}

void Base64State::setWrap(Wrap wrap)
{
    m_optionsSet = m_optionsSet || wrap != m_wrap;
    m_wrap = wrap;
    recompute();
}

void Base64State::setUrlSafe(bool urlSafe)
{
    m_optionsSet = m_optionsSet || urlSafe != m_urlSafe;
    m_urlSafe = urlSafe;
    recompute();
}

void Base64State::setFile(std::optional<SlotInput> file)
{
    m_runs.invalidate();
    m_file = std::move(file);
    m_inputSet = true;
    announce();
}

void Base64State::setEncoded(std::optional<QString> encoded)
{
    storeResult(std::move(encoded), m_decoded, m_problem);
    announce();
}

void Base64State::setDecoded(std::optional<QByteArray> decoded)
{
    storeResult(m_encoded, std::move(decoded), m_problem);
    announce();
}

void Base64State::setProblem(std::optional<QString> problem)
{
    storeResult(m_encoded, m_decoded, std::move(problem));
    announce();
}

void Base64State::open(SlotInput file)
{
    m_file = std::move(file);
    m_text.clear();
    m_inputSet = true;
    update(true);
}

void Base64State::openFailed(const QString& name, const QString& reason)
{
    setProblem(QStringLiteral("\u201C") + name + QStringLiteral("\u201D could not be read: ") + reason);
}

void Base64State::removeFile()
{
    m_file.reset();
    m_text.clear();
    m_inputSet = true;
    recompute();
}

void Base64State::clear()
{
    m_runs.invalidate();
    m_file.reset();
    m_text.clear();
    m_inputSet = true;
    storeResult(std::nullopt, std::nullopt, std::nullopt);
    announce();
}

void Base64State::recompute()
{
    update(false);
}

void Base64State::update(bool choose)
{
    // Whatever still runs in the background is for an earlier input or option.
    m_runs.invalidate();
    const std::optional<QByteArray> data = inputData();
    if (!data) {
        storeResult(std::nullopt, std::nullopt, std::nullopt);
        announce();
        return;
    }
    if (data->size() <= base64WorkerBytes) {
        apply(compute(*data, choose, m_mode, m_wrap, m_urlSafe));
        return;
    }
    storeResult(std::nullopt, std::nullopt, std::nullopt);
    announce();
    computeInBackground(this, m_runs.begin(), *data, choose, m_mode, m_wrap, m_urlSafe);
}

QCoro::Task<> Base64State::computeInBackground(QPointer<Base64State> self, RunControl::Ticket ticket,
    QByteArray data, bool choose, Mode mode, Wrap wrap, bool urlSafe)
{
    auto job = std::bind(&Base64State::compute, std::move(data), choose, mode, wrap, urlSafe);
    Outcome outcome = co_await runBlocking(std::move(job));
    if (!self || !ticket.isCurrent())
        co_return;
    self->apply(std::move(outcome));
}

void Base64State::apply(Outcome outcome)
{
    if (outcome.chosen) {
        m_optionsSet = m_optionsSet || *outcome.chosen != m_mode;
        m_mode = *outcome.chosen;
    }
    storeResult(std::move(outcome.encoded), std::move(outcome.decoded), std::move(outcome.problem),
        std::move(outcome.encodedText));
    announce();
}

// Base64 text in means decode; anything else, bytes that are not UTF-8 included, means encode.
// Touches no member: large inputs run it on a worker thread.
Base64State::Outcome Base64State::compute(const QByteArray& data, bool choose, Mode mode, Wrap wrap, bool urlSafe)
{
    Outcome outcome;
    const bool utf8 = isUtf8(data);
    if (choose) {
        mode = utf8 && Codec::looksLikeBase64(view(data)) ? Mode::decode : Mode::encode;
        outcome.chosen = mode;
    }
    if (mode == Mode::decode) {
        if (!utf8) {
            outcome.problem = QStringLiteral("The input is binary, not base64 text.");
        } else if (std::optional<Bytes> bytes = Codec::decode(view(data))) {
            outcome.decoded = qtBytes(*bytes);
        } else {
            outcome.problem = QStringLiteral("The input is not base64: only A\u2013Z, a\u2013z, 0\u20139, + / (or - _) "
                                             "and = are allowed, in groups of four.");
        }
    } else {
        const Bytes bytes(byteSpan(data).begin(), byteSpan(data).end());
        outcome.encodedText = std::make_shared<const std::string>(Codec::encode(bytes, wrap, urlSafe));
        outcome.encoded = QString::fromStdString(*outcome.encodedText);
    }
    return outcome;
}

void Base64State::storeResult(std::optional<QString> encoded, std::optional<QByteArray> decoded,
    std::optional<QString> problem, std::shared_ptr<const std::string> encodedText)
{
    if (encoded == m_encoded && decoded == m_decoded && problem == m_problem)
        return;
    if (!encoded)
        m_encodedText = nullptr;
    else if (encodedText)
        m_encodedText = std::move(encodedText);
    else
        m_encodedText = std::make_shared<const std::string>(encoded->toStdString());
    m_encoded = std::move(encoded);
    m_decoded = std::move(decoded);
    m_problem = std::move(problem);
    m_resultSet = true;
}

void Base64State::announce()
{
    const bool input = std::exchange(m_inputSet, false);
    const bool options = std::exchange(m_optionsSet, false);
    const bool result = std::exchange(m_resultSet, false);
    if (input)
        emit inputChanged();
    if (options)
        emit optionsChanged();
    if (result)
        emit resultChanged();
    // The report reads the result and the input's name.
    if (input || result)
        emit reportChanged();
    refreshStatus();
}

std::optional<QByteArray> Base64State::inputData() const
{
    if (m_file)
        return m_file->data;
    if (m_text.isEmpty())
        return std::nullopt;
    return m_text.toUtf8();
}

std::optional<QString> Base64State::decodedText() const
{
    if (!m_decoded || !isText(*m_decoded))
        return std::nullopt;
    return QString::fromUtf8(*m_decoded);
}

std::optional<certificates::ContainerFormat> Base64State::decodedFormat() const
{
    if (!m_decoded)
        return std::nullopt;
    const auto format = certificates::detectContainerFormat(byteSpan(*m_decoded));
    if (format == certificates::ContainerFormat::unknown)
        return std::nullopt;
    return format;
}

QString Base64State::inputName() const
{
    return m_file && !m_file->name.isEmpty() ? m_file->name : pastedTextName;
}

QString Base64State::statusLine() const
{
    if (!hasInput())
        return QStringLiteral("Drop a file or paste text to encode or decode");
    if (m_problem)
        return QStringLiteral("Not base64");
    if (m_encoded)
        return QStringLiteral("Encoded: %1 characters").arg(m_encoded->size());
    if (!m_decoded)
        return {};
    QString line = QStringLiteral("Decoded: %1 %2")
                       .arg(m_decoded->size())
                       .arg(m_decoded->size() == 1 ? QStringLiteral("byte") : QStringLiteral("bytes"));
    if (auto format = decodedFormat())
        line += QStringLiteral(" \u00B7 ") + qtText(certificates::displayName(*format));
    return line;
}

// Built on every change of the result (the window asks whether there is one): no conversion of the
// whole text here, only copies.
std::optional<reports::ReportDocument> Base64State::report() const
{
    std::string title;
    std::string text;
    if (m_encoded) {
        title = "Base64 of ";
        text = *m_encodedText;
    } else if (m_decoded && isText(*m_decoded)) {
        title = "Decoded from ";
        text = m_decoded->toStdString();
    } else {
        return std::nullopt;
    }
    return reports::ReportDocument { title + inputName().toStdString(),
        { reports::VerbatimBlock { std::move(text) } } };
}

bool Base64State::hasReport() const
{
    return m_encoded || (m_decoded && isText(*m_decoded));
}

bool Base64State::canSave() const
{
    return m_encoded || m_decoded;
}

QString Base64State::saveTitle() const
{
    return m_mode == Mode::decode ? QStringLiteral("Save Decoded Bytes\u2026") : QStringLiteral("Save Base64\u2026");
}

std::optional<SaveSet> Base64State::saveSet() const
{
    const QString base
        = safeFileName(m_file ? withoutLastExtension(m_file->name) : QStringLiteral("base64"));
    if (m_decoded) {
        QString extension = QStringLiteral(".bin");
        if (decodedFormat() == certificates::ContainerFormat::pem)
            extension = QStringLiteral(".pem");
        else if (decodedText())
            extension = QStringLiteral(".txt");
        return FileToSave { *m_decoded, base + QStringLiteral("-decoded") + extension,
            QString::fromLatin1(genericDataType) };
    }
    if (m_encoded)
        return FileToSave { m_encoded->toUtf8(), base + QStringLiteral(".b64"), QString::fromLatin1(genericDataType) };
    return std::nullopt;
}

QString Base64State::reportBaseName() const
{
    return inputName() + QStringLiteral(" base64");
}

void Base64State::receiveInputs(QList<SlotInput> inputs)
{
    if (!inputs.isEmpty())
        open(std::move(inputs.first()));
}

void Base64State::receiveUnreadableFile(const QString& name, const QString& reason)
{
    openFailed(name, reason);
}

void Base64State::receiveText(const QString& text)
{
    m_file.reset();
    setText(text);
}

TerminalCommand Base64State::terminalCommand() const
{
    return base64Commands(*this);
}

} // namespace vantrel::app
