#pragma once

#include "core/Result.h"
#include "core/ToolInputs.h"
#include "xpc/Frame.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <QtGlobal>

#include <vector>

class QMimeData;

namespace vantrel::app {

// The largest file read as a tool's input. Everything read this way goes to the engine, whose
// messages are at most this long; a larger file could never get there.
inline constexpr qint64 maxInputFileSize = xpc::maxFrameLength;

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

// Reads one local file whole, up to `limit` bytes. Blocking: call it on a worker thread.
Result<SlotInput, UnreadableFile> readInputFile(const QUrl& file, qint64 limit = maxInputFileSize);

// Reads every file in order and leaves out those that cannot be read. Fails, reading nothing, on
// the first file larger than `limit`: such a batch is not handed over in part. Blocking.
Result<QList<SlotInput>, UnreadableFile> readEachInputFile(const QList<QUrl>& files, qint64 limit = maxInputFileSize);

// What a paste offers: the addresses of local files, and the plain text trimmed of white space and
// line breaks at both ends (empty when there is none).
struct PastedContent
{
    QList<QUrl> files;
    QString text;
};

PastedContent pastedContent(const QMimeData* data);

// Whether the text's UTF-8 bytes hold a PEM block's "-----BEGIN ".
bool textLooksLikePEM(const QString& text);

} // namespace vantrel::app
