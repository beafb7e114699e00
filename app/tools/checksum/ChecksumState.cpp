#include "tools/checksum/ChecksumState.h"

#include "tools/checksum/ChecksumCommands.h"

#include "certificates/HashMatcher.h"
#include "core/InputFiles.h"
#include "core/QtBytes.h"
#include "core/QtText.h"
#include "core/SafeFileName.h"
#include "reports/ReportBuilder.h"

#include <QFile>

#include <filesystem>
#include <system_error>

namespace vantrel::app {

namespace {

using certificates::DigestAlgorithm;
using certificates::Digests;
using Outcome = ChecksumState::Outcome;


// How often the progress of a file being read is looked at.
constexpr int progressIntervalMilliseconds = 100;

// "1 byte", "0 bytes", "1048576 bytes": plain digits, no grouping.
QString byteCountText(std::int64_t count)
{
    return QString::number(count) + (count == 1 ? QStringLiteral(" byte") : QStringLiteral(" bytes"));
}

QString quoted(const QString& name)
{
    return QStringLiteral("\u201C") + name + QStringLiteral("\u201D");
}

// One run: hashes on the blocking pool and hands the outcome over only while the run is current (a
// newer run, a clear, a cancel or the state's end makes it stale, and it is dropped silently). The
// coroutine stays a free function of this file: its frame holds a lambda.
QCoro::Task<> hashInBackground(RunControl::Ticket ticket, std::optional<QUrl> file, QByteArray text,
    std::shared_ptr<std::atomic<std::int64_t>> read, std::shared_ptr<std::atomic<std::int64_t>> total,
    std::function<void(Outcome)> finish)
{
    auto job = [file = std::move(file), text = std::move(text), read, total,
                   stop = ticket.stopToken()]() -> Outcome {
        if (!file)
            return Digests::compute(bytesOf(text));
        const std::filesystem::path path(QFile::encodeName(file->toLocalFile()).toStdString());
        std::error_code sizeError;
        const auto size = std::filesystem::file_size(path, sizeError);
        if (!sizeError)
            total->store(static_cast<std::int64_t>(size));
        return Digests::compute(path, stop, [read](std::int64_t count) { read->store(count); });
    };
    Outcome outcome = co_await runBlocking(std::move(job));
    if (ticket.isCurrent())
        finish(std::move(outcome));
}

} // namespace

ChecksumState::ChecksumState(QObject* parent)
    : ToolState(parent)
{
    m_progressTimer.setInterval(progressIntervalMilliseconds);
    connect(&m_progressTimer, &QTimer::timeout, this, &ChecksumState::pollProgress);
    refreshStatus();
}

ChecksumState::~ChecksumState() = default;

void ChecksumState::setFile(std::optional<QUrl> file)
{
    if (m_file == file)
        return;
    const Observed before = observed();
    m_file = std::move(file);
    announce(before);
}

void ChecksumState::setFileName(std::optional<QString> name)
{
    if (m_fileName == name)
        return;
    const Observed before = observed();
    m_fileName = std::move(name);
    announce(before);
}

void ChecksumState::setText(const QString& text)
{
    if (m_text != text) {
        const Observed before = observed();
        m_text = text;
        announce(before);
    }
    if (!m_file)
        recompute();
}

void ChecksumState::setFormat(certificates::HashFormat format)
{
    if (m_format == format)
        return;
    const Observed before = observed();
    m_format = format;
    announce(before);
}

void ChecksumState::setExpected(const QString& expected)
{
    if (m_expected == expected)
        return;
    const Observed before = observed();
    m_expected = expected;
    announce(before);
}

void ChecksumState::openFile(const QUrl& file)
{
    setFile(file);
    setFileName(inputFileName(file));
    setText(QString());
    recompute();
}

void ChecksumState::takeText(const QString& text)
{
    setFile(std::nullopt);
    setFileName(std::nullopt);
    setText(text);
}

void ChecksumState::recompute()
{
    const Observed before = observed();
    const RunControl::Ticket ticket = m_run.begin();
    m_digests.reset();
    m_problem.reset();
    if (!hasInput()) {
        setWorking(false);
        announce(before);
        return;
    }
    setWorking(true);
    announce(before);

    // The input as it is now: later edits do not reach this run.
    auto read = std::make_shared<std::atomic<std::int64_t>>(0);
    auto total = std::make_shared<std::atomic<std::int64_t>>(0);
    m_runRead = read;
    m_runTotal = total;
    hashInBackground(ticket, m_file, m_file ? QByteArray() : m_text.toUtf8(), std::move(read), std::move(total),
        [this](Outcome outcome) { finishRun(std::move(outcome)); });
}

void ChecksumState::finishRun(Outcome outcome)
{
    const Observed before = observed();
    setWorking(false);
    if (outcome.ok()) {
        m_digests = std::move(outcome).value();
    } else {
        const QString name = m_fileName.value_or(QStringLiteral("The input"));
        m_problem = quoted(name) + QStringLiteral(" could not be read: ")
            + QString::fromStdString(outcome.error().message());
    }
    announce(before);
}

void ChecksumState::clear()
{
    const Observed before = observed();
    m_run.cancel();
    m_file.reset();
    m_fileName.reset();
    m_text.clear();
    // Emptying the text is a recompute of nothing: one more generation, no run.
    m_run.invalidate();
    m_digests.reset();
    m_problem.reset();
    setWorking(false);
    announce(before);
}

void ChecksumState::cancel()
{
    if (!m_isWorking)
        return;
    const Observed before = observed();
    m_run.cancel();
    setWorking(false);
    announce(before);
}

bool ChecksumState::canRun() const
{
    return hasInput() && !m_isWorking;
}

void ChecksumState::run()
{
    if (canRun())
        recompute();
}

void ChecksumState::receiveFileAddress(const QUrl& file)
{
    openFile(file);
}

void ChecksumState::receiveText(const QString& text)
{
    takeText(text);
}

void ChecksumState::receiveUnreadableFile(const QString& name, const QString& reason)
{
    clear();
    const Observed before = observed();
    m_problem = quoted(name) + QStringLiteral(" could not be read: ") + reason;
    announce(before);
}

bool ChecksumState::hasInput() const
{
    return m_file.has_value() || !m_text.isEmpty();
}

std::optional<certificates::HashMatcher::Match> ChecksumState::match() const
{
    if (!m_digests)
        return std::nullopt;
    std::optional<std::string> name;
    if (m_file && m_fileName)
        name = m_fileName->toStdString();
    return certificates::HashMatcher::matchLine(m_expected.toStdString(), *m_digests, name);
}

std::optional<DigestAlgorithm> ChecksumState::matchedAlgorithm() const
{
    const auto found = match();
    if (!found)
        return std::nullopt;
    return found->algorithm;
}

QString ChecksumState::matchedLineText() const
{
    const auto found = match();
    if (!found || found->line == 0)
        return {};
    QString text = QStringLiteral(", line ") + QString::number(found->line);
    if (found->fileName)
        text += QStringLiteral(" (") + qtText(*found->fileName) + QStringLiteral(")");
    return text;
}

bool ChecksumState::expectedIsHash() const
{
    return certificates::HashMatcher::bytes(m_expected.toStdString()).has_value();
}

QString ChecksumState::inputName() const
{
    return m_fileName.value_or(pastedTextName);
}

QString ChecksumState::statusLine() const
{
    if (m_isWorking)
        return QStringLiteral("Hashing\u2026");
    if (!hasInput())
        return QStringLiteral("Drop a file or paste text to hash");
    if (m_digests && !m_expected.isEmpty()) {
        const auto matched = matchedAlgorithm();
        return matched ? QStringLiteral("Matches ") + qtText(certificates::name(*matched)) + matchedLineText()
                       : QStringLiteral("No match");
    }
    if (m_digests)
        return byteCountText(m_digests->byteCount) + QStringLiteral(" hashed");
    if (m_problem)
        return QStringLiteral("Cannot read the input");
    return {};
}

std::optional<reports::ReportDocument> ChecksumState::report() const
{
    if (!m_digests)
        return std::nullopt;
    const QString title = QStringLiteral("Checksums: ") + inputName() + QStringLiteral(" (")
        + byteCountText(m_digests->byteCount) + QStringLiteral(")");
    reports::ReportBuilder builder(title.toStdString());
    for (DigestAlgorithm algorithm : certificates::allDigestAlgorithms)
        builder.row(std::string(certificates::name(algorithm)), render(m_format, (*m_digests)[algorithm]));
    if (!m_expected.isEmpty()) {
        if (const auto matched = matchedAlgorithm())
            builder.row("Expected hash",
                "matches " + std::string(certificates::name(*matched)) + matchedLineText().toStdString(),
                reports::Tone::good);
        else if (expectedIsHash())
            builder.row("Expected hash", "matches NONE of the above", reports::Tone::bad);
        else
            builder.row("Expected hash", "not a hash", reports::Tone::warning);
    }
    return builder.document();
}

std::optional<SaveSet> ChecksumState::saveSet() const
{
    const auto document = report();
    if (!document)
        return std::nullopt;
    const QString base = m_fileName ? withoutLastExtension(*m_fileName) : QStringLiteral("checksums");
    return TextToSave { qtText(document->renderText()), safeFileName(base) + QStringLiteral(".sha256.txt") };
}

ChecksumState::Observed ChecksumState::observed() const
{
    return { report(), m_isWorking };
}

void ChecksumState::announce(const Observed& before)
{
    emit changed();
    refreshStatus();
    if (before.report != report())
        emit reportChanged();
    if (before.working != m_isWorking)
        emit runningChanged();
}

void ChecksumState::setWorking(bool working)
{
    m_isWorking = working;
    const bool hadProgress = m_bytesHashed != 0 || m_totalBytes != 0;
    m_bytesHashed = 0;
    m_totalBytes = 0;
    if (working) {
        m_progressTimer.start();
    } else {
        m_progressTimer.stop();
        m_runRead.reset();
        m_runTotal.reset();
    }
    if (hadProgress)
        emit progressChanged();
}

void ChecksumState::pollProgress()
{
    if (!m_runRead || !m_runTotal)
        return;
    const std::int64_t read = m_runRead->load();
    const std::int64_t total = m_runTotal->load();
    if (read == m_bytesHashed && total == m_totalBytes)
        return;
    m_bytesHashed = read;
    m_totalBytes = total;
    emit progressChanged();
}

TerminalCommand ChecksumState::terminalCommand() const
{
    return checksumCommands(*this);
}

} // namespace vantrel::app
