#pragma once

#include "certificates/DigestAlgorithm.h"
#include "certificates/Digests.h"
#include "certificates/HashFormat.h"
#include "certificates/HashMatcher.h"
#include "core/Tasks.h"
#include "core/ToolState.h"

#include <QString>
#include <QTimer>
#include <QUrl>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <system_error>

namespace vantrel::app {

// The Checksum tool: the MD5, SHA-1, SHA-256, SHA-384 and SHA-512 digests of a file or of a text's
// UTF-8 bytes, computed in one pass on a worker thread, the format they are written in, and a pasted
// hash compared with all five. A file is read in chunks and never held whole. Nothing of it is kept
// in the session file.
//
// Every recompute and every clear starts a new generation: a run whose generation is no longer the
// current one is asked to stop at its next chunk and its result, should it still arrive, is dropped.
class ChecksumState final : public ToolState
{
    Q_OBJECT

public:
    using Outcome = Result<certificates::Digests, std::error_code>;

    explicit ChecksumState(QObject* parent = nullptr);
    ~ChecksumState() override;

    // The file to hash, with the name it is shown and saved under. Setting either only stores it.
    const std::optional<QUrl>& file() const { return m_file; }
    void setFile(std::optional<QUrl> file);
    const std::optional<QString>& fileName() const { return m_fileName; }
    void setFileName(std::optional<QString> name);

    // The typed, pasted or dropped text. Setting it (even to the same text) recomputes unless a
    // file is the input.
    const QString& text() const { return m_text; }
    void setText(const QString& text);

    // How digests are written and the pasted hash: setting them never hashes again.
    certificates::HashFormat format() const { return m_format; }
    void setFormat(certificates::HashFormat format);
    const QString& expected() const { return m_expected; }
    void setExpected(const QString& expected);

    // The outcome of the newest run: the digests, or why the input could not be read (never both).
    const std::optional<certificates::Digests>& digests() const { return m_digests; }
    const std::optional<QString>& problem() const { return m_problem; }
    // From the start of a run until its result is applied.
    bool isWorking() const { return m_isWorking; }
    std::uint64_t generation() const { return m_run.generation(); }

    // How far the file of the run under way has been read: bytes so far, and its size (zero
    // when unknown, and for text). Announced by progressChanged() at most a few times a second.
    std::int64_t bytesHashed() const { return m_bytesHashed; }
    std::int64_t totalBytes() const { return m_totalBytes; }

    // A file becomes the input: it and its last path component are set, the text emptied, and
    // the digests recomputed. Drops, Open… and pasted file addresses all come here.
    void openFile(const QUrl& file);
    // Text becomes the input: the file is forgotten and the text set, which recomputes.
    void takeText(const QString& text);

    void recompute();
    // Back to no input, dropping the run under way; the format and the pasted hash stay.
    void clear();

    bool hasInput() const;
    // The digest the pasted hash equals, and the pasted line it stands on when it is one line of
    // several (sha256sum's output for many files: the line naming the file checked counts); none
    // without digests.
    std::optional<certificates::HashMatcher::Match> match() const;
    std::optional<certificates::DigestAlgorithm> matchedAlgorithm() const;
    // ", line 3 (disk.iso)" for a match on one line of several, else nothing.
    QString matchedLineText() const;
    bool expectedIsHash() const;
    // The file's name, else "Pasted text".
    QString inputName() const;
    QString statusLine() const;

    QString statusText() const override { return statusLine(); }
    TerminalCommand terminalCommand() const override;
    // The five digests in the current format and, with a pasted hash, how it compares.
    std::optional<reports::ReportDocument> report() const override;
    bool canSave() const override { return m_digests.has_value(); }
    // The report as plain text, named after the file without its extension (else "checksums")
    // with ".sha256.txt" after it.
    std::optional<SaveSet> saveSet() const override;

    // Stops the run under way; the input stays, without digests, and run() hashes it again.
    void cancel() override;
    bool canRun() const override;
    void run() override;
    bool isRunning() const override { return m_isWorking; }

    FileInput fileInput() const override { return FileInput::firstFileAddress; }
    void receiveFileAddress(const QUrl& file) override;
    // Pasted or dropped text is hashed as it arrives.
    void receiveText(const QString& text) override;
    // Pasted text too large to take: the input is emptied and the reason shown as the problem.
    void receiveUnreadableFile(const QString& name, const QString& reason) override;

signals:
    // Any field changed: the view renders again.
    void changed();
    void progressChanged();

private:
    struct Observed
    {
        std::optional<reports::ReportDocument> report;
        bool working = false;
    };
    Observed observed() const;
    // Emits changed(), refreshes the status line and emits every other signal of the ToolState
    // interface whose value moved since `before`.
    void announce(const Observed& before);

    // The newest run's outcome: its digests, or the error that stopped the reading.
    void finishRun(Outcome outcome);
    void setWorking(bool working);
    void pollProgress();

    std::optional<QUrl> m_file;
    std::optional<QString> m_fileName;
    QString m_text;
    certificates::HashFormat m_format = certificates::HashFormat::hex;
    QString m_expected;
    std::optional<certificates::Digests> m_digests;
    std::optional<QString> m_problem;
    bool m_isWorking = false;

    RunControl m_run;
    // Written by the run's worker, read here by the progress timer.
    std::shared_ptr<std::atomic<std::int64_t>> m_runRead;
    std::shared_ptr<std::atomic<std::int64_t>> m_runTotal;
    std::int64_t m_bytesHashed = 0;
    std::int64_t m_totalBytes = 0;
    QTimer m_progressTimer;
};

} // namespace vantrel::app
