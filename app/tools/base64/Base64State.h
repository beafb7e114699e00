#pragma once

#include "certificates/Base64Codec.h"
#include "certificates/ContainerFormat.h"
#include "core/Tasks.h"
#include "core/ToolState.h"

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>
#include <string>

namespace vantrel::app {

// Inputs larger than this are encoded or decoded on a worker thread, so the window keeps
// answering; smaller ones get their result at once.
inline constexpr qsizetype base64WorkerBytes = qsizetype(1) << 20;

// The Base64 tool: one input (a file read whole, or typed or pasted text), the direction the input
// chooses and the user may override, the line length and alphabet of encoded text, and the result:
// base64 text, decoded bytes or a problem. Every change of the input or an option recomputes the
// result at once (a large input in the background: until it is done there is no result). Nothing is
// kept in the session file.
class Base64State final : public ToolState
{
    Q_OBJECT

public:
    enum class Mode { encode, decode };
    using Wrap = certificates::Base64Codec::Wrap;

    explicit Base64State(QObject* parent = nullptr);

    const std::optional<SlotInput>& file() const { return m_file; }
    const QString& text() const { return m_text; }
    Mode mode() const { return m_mode; }
    Wrap wrap() const { return m_wrap; }
    bool urlSafe() const { return m_urlSafe; }
    const std::optional<QString>& encoded() const { return m_encoded; }
    const std::optional<QByteArray>& decoded() const { return m_decoded; }
    const std::optional<QString>& problem() const { return m_problem; }

    // Stores the text; while no file is set, the text then chooses the direction and the result
    // is recomputed.
    void setText(const QString& text);
    // Each stores the value and recomputes, also when the value is the same.
    void setMode(Mode mode);
    void setWrap(Wrap wrap);
    void setUrlSafe(bool urlSafe);
    // These only store the value.
    void setFile(std::optional<SlotInput> file);
    void setEncoded(std::optional<QString> encoded);
    void setDecoded(std::optional<QByteArray> decoded);
    void setProblem(std::optional<QString> problem);

    // Makes a file read whole the input: the text is emptied, the bytes choose the direction.
    void open(SlotInput file);
    // A file that could not be read: only the problem changes, the earlier input and result stay.
    void openFailed(const QString& name, const QString& reason);
    // Drops the file and the text and recomputes; the direction and options stay.
    void removeFile();
    // Drops the input and the result; the direction and options stay.
    void clear();
    void recompute();

    // The file's bytes (even none); else the text's UTF-8 bytes, none for empty text.
    std::optional<QByteArray> inputData() const;
    bool hasInput() const { return inputData().has_value(); }
    // The decoded bytes as text, when they are UTF-8 without a zero character.
    std::optional<QString> decodedText() const;
    // What the decoded bytes are, when they look like a container the app reads.
    std::optional<certificates::ContainerFormat> decodedFormat() const;
    // The file's name, or "Pasted text".
    QString inputName() const;
    QString statusLine() const;

    QString statusText() const override { return statusLine(); }
    TerminalCommand terminalCommand() const override;
    std::optional<reports::ReportDocument> report() const override;
    bool hasReport() const override;
    bool canSave() const override;
    QString saveTitle() const override;
    std::optional<SaveSet> saveSet() const override;
    QString reportBaseName() const override;

    FileInput fileInput() const override { return FileInput::firstFile; }
    void receiveInputs(QList<SlotInput> inputs) override;
    void receiveUnreadableFile(const QString& name, const QString& reason) override;
    void receiveText(const QString& text) override;

signals:
    // `file` or `text` was set.
    void inputChanged();
    // `mode`, `wrap` or `urlSafe` changed.
    void optionsChanged();
    // `encoded`, `decoded` or `problem` changed.
    void resultChanged();

private:
    // What an input gives: the direction it chose (when asked to choose) and the result.
    struct Outcome
    {
        std::optional<Mode> chosen;
        std::optional<QString> encoded;
        // The encoded text once more, as the report holds it (shared: the outcome is copied once
        // more when it comes back from the worker).
        std::shared_ptr<const std::string> encodedText;
        std::optional<QByteArray> decoded;
        std::optional<QString> problem;
    };
    static Outcome compute(const QByteArray& data, bool choose, Mode mode, Wrap wrap, bool urlSafe);
    static QCoro::Task<> computeInBackground(QPointer<Base64State> self, RunControl::Ticket ticket, QByteArray data,
        bool choose, Mode mode, Wrap wrap, bool urlSafe);
    // Recomputes from the input, first letting it choose the direction when `choose` is set.
    void update(bool choose);
    void apply(Outcome outcome);
    // `encodedText` is the encoded text in UTF-8 when the caller has it already.
    void storeResult(std::optional<QString> encoded, std::optional<QByteArray> decoded,
        std::optional<QString> problem, std::shared_ptr<const std::string> encodedText = nullptr);
    // Emits the signals of what changed since the last call.
    void announce();

    std::optional<SlotInput> m_file;
    QString m_text;
    Mode m_mode = Mode::encode;
    Wrap m_wrap = Wrap::none;
    bool m_urlSafe = false;
    std::optional<QString> m_encoded;
    std::optional<QByteArray> m_decoded;
    std::optional<QString> m_problem;
    // `encoded` in UTF-8: the report reads it, and a large text is not converted on every read.
    std::shared_ptr<const std::string> m_encodedText;

    RunControl m_runs;
    bool m_inputSet = false;
    bool m_optionsSet = false;
    bool m_resultSet = false;
};

} // namespace vantrel::app
