#pragma once

#include "core/QtBytes.h"
#include "protocol/Conversion.h"

#include <QByteArray>
#include <QString>
#include <variant>
#include <vector>

namespace vantrel::app {

// One file a save offers: its bytes, the proposed name (with extension) and its uniform type
// identifier ("public.x509-certificate", "public.data", ...; ContentTypes.h).
struct FileToSave
{
    QByteArray data;
    QString suggestedName;
    QString contentType;

    friend bool operator==(const FileToSave&, const FileToSave&) = default;
};

// An engine's output file as a file to save (the name is taken as the engine gave it; the save
// passes it through safeFileName).
FileToSave fileToSave(const protocol::OutputFile& file);

// A text saved as UTF-8 plain text under the proposed name.
struct TextToSave
{
    QString text;
    QString suggestedName;

    friend bool operator==(const TextToSave&, const TextToSave&) = default;
};

// What Ctrl+S saves for a tool: one file (the single-file save panel), several files (one file: the
// single-file panel, more: a folder panel; FilePanels::saveFiles) or a text (FilePanels::saveText).
using SaveSet = std::variant<FileToSave, std::vector<FileToSave>, TextToSave>;

// A certificate as Ctrl+S and the save buttons write it: its PEM bytes, the safe file name of its display
// name + ".pem", content type "public.x509-certificate".
FileToSave certificateFile(const certificates::CertificateInfo& certificate);

inline FileToSave fileToSave(const protocol::OutputFile& file)
{
    return { qtBytes(file.data), QString::fromStdString(file.suggestedName), QString::fromStdString(file.typeIdentifier) };
}

} // namespace vantrel::app
