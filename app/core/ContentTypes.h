#pragma once

#include "reports/ReportDocument.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace vantrel::app {

// The uniform type identifiers that tools and the engine attach to files, as Linux knows them: a
// MIME type, a description and the file suffixes the save panel's name filter shows.
struct ContentType
{
    QString identifier; // "public.x509-certificate"
    QString mimeType; // "application/pkix-cert"
    QString description; // "X.509 certificate"
    QStringList suffixes; // without dots, the first one is the usual one
    // Files of this type hold private-key material (even when the bytes do not show it).
    bool holdsPrivateKey = false;

    friend bool operator==(const ContentType&, const ContentType&) = default;
};

// The identifiers of the table below.
inline constexpr const char* plainTextType = "public.plain-text";
inline constexpr const char* genericDataType = "public.data";
inline constexpr const char* certificateType = "public.x509-certificate";
inline constexpr const char* pkcs12Type = "com.rsa.pkcs-12";
inline constexpr const char* javaKeystoreType = "com.sun.java-keystore";
// Vantrel's own mark for a file that is a private key: a tool that saves one gives this type so
// that the file is written readable by its owner only whatever its bytes look like.
inline constexpr const char* privateKeyType = "fr.quillon.Vantrel.private-key";

// The content type of an identifier (or of a MIME type of the table); none for "public.data", the
// empty text and every identifier the table does not know: those impose no file type.
std::optional<ContentType> knownContentType(const QString& identifier);

// "X.509 certificate (*.pem *.crt *.cer *.der)": the save panel's filter for a content type.
QString nameFilter(const ContentType& type);

// The filter that lets every file through.
QString allFilesFilter();

// The report formats as the panels use them: "Plain Text (*.txt)", ..., "TSV (*.tsv)".
QString reportNameFilter(reports::ReportFormat format);
// The seven filters in the order of the format choice.
QStringList reportNameFilters();
// The format a filter of reportNameFilters() stands for.
std::optional<reports::ReportFormat> reportFormatForFilter(const QString& filter);
// The format's extension ("txt", ..., "tsv") and content type as the table knows it.
QString reportExtension(reports::ReportFormat format);
ContentType reportContentType(reports::ReportFormat format);

// The report save panel's rule for its name field when the format changes (FilePanels.applyFormat):
// the text loses its extension when that is one of the seven report extensions; an empty result
// gives the base name; then "." and the format's extension follow. Other extensions stay, so a
// host name with dots ("example.com TLS report") keeps its dots.
QString reportFileName(const QString& nameField, const QString& baseName, reports::ReportFormat format);

// Where a report goes and in which format, from the path the panel gave and the format chosen in
// it: an extension of one of the seven formats chooses that format; any other name gets the chosen
// format's extension added.
struct ReportTarget
{
    QString path;
    reports::ReportFormat format = reports::ReportFormat::text;
    friend bool operator==(const ReportTarget&, const ReportTarget&) = default;
};
ReportTarget reportTarget(const QString& path, reports::ReportFormat chosen);

} // namespace vantrel::app
