#pragma once

#include "basics/Result.h"
#include "core/ToolInputs.h"
#include "protocol/EngineKind.h"
#include "xpc/Frame.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <QtGlobal>

#include <optional>
#include <vector>

class QMimeData;

namespace vantrel::app {

// The largest file read as a tool's input. Everything read this way goes to the engine, whose
// messages are at most this long; a larger file could never get there.
inline constexpr qint64 maxInputFileSize = xpc::maxFrameLength;

// The most files one Open…, paste or drop reads for a tool that takes each file.
inline constexpr qsizetype maxInputFiles = 64;

// The most a name or server address taken from pasted or dropped text may hold: one line of 255
// bytes, the longest a domain name can be (RFC 1035, section 2.3.4).
inline constexpr qsizetype maxPastedLineBytes = 255;

// A file that could not be read as an input.
struct UnreadableFile
{
    QString name; // the file's last path component
    QString reason; // a sentence: the system's description of the error, or the size limit
    bool tooLarge = false; // larger than maxInputFileSize
    friend bool operator==(const UnreadableFile&, const UnreadableFile&) = default;
};

// The name a file goes by: the last component of its address.
QString inputFileName(const QUrl& file);

// "“name” could not be read: reason".
QString unreadableInputText(const QString& name, const QString& reason);
// The engine's failure to read one input of several, its message naming the input.
protocol::EngineFailure failureNamingInput(protocol::EngineFailure failure, const QString& name);

// Reads one local file whole, up to `limit` bytes. Blocking: call it on a worker thread.
Result<SlotInput, UnreadableFile> readInputFile(const QUrl& file, qint64 limit = maxInputFileSize);

// Reads every file in order and leaves out those that cannot be read. Fails, reading nothing, on
// the first file larger than `limit`, or on the first file beyond maxInputFiles: such a batch is
// not handed over in part. Blocking.
Result<QList<SlotInput>, UnreadableFile> readEachInputFile(const QList<QUrl>& files, qint64 limit = maxInputFileSize);

// What a paste offers: the addresses of local files, and the plain text trimmed of white space and
// line breaks at both ends (empty when there is none).
struct PastedContent
{
    QList<QUrl> files;
    QString text;
};

PastedContent pastedContent(const QMimeData* data);

// Pasted text too large for the engine: the problem under the name "Pasted text"; none when the
// text's UTF-8 bytes fit in `limit`.
std::optional<UnreadableFile> pastedTextProblem(const QString& text, qint64 limit = maxInputFileSize);

// Why pasted text cannot be taken as a one-line value such as a name or an address ("name",
// "address"): "The pasted name is longer than 255 bytes." or "The pasted name is more than one
// line."; none when it is one line of at most maxPastedLineBytes UTF-8 bytes.
std::optional<QString> pastedLineProblem(const QString& text, const QString& what);

// Whether the text's UTF-8 bytes hold a PEM block's "-----BEGIN ".
bool textLooksLikePEM(const QString& text);

} // namespace vantrel::app
