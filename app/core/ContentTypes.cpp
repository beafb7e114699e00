/*
 * Maps content type identifiers and MIME types to descriptions and file suffixes, and works out
 * dialog filters and file names for reports. Lookups go through one fixed table; a report format
 * the table does not know gets an entry built from the format's own properties. A report filter is
 * recognised by building the filter texts again and comparing, so both directions stay in step.
 * The two name functions share a helper that finds a report extension, but reportTarget lets a
 * typed extension decide the format, while reportFileName replaces it with that of the given
 * format.
 */
#include "core/ContentTypes.h"
#include "core/QtText.h"

#include <array>

namespace vantrel::app {

namespace {

const std::vector<ContentType>& table()
{
    // Built once, on first use. "pem" is listed for certificates and for private keys, so a suffix
    // alone does not identify a type.
    static const std::vector<ContentType> types = {
        { QString::fromLatin1(plainTextType), QStringLiteral("text/plain"), QStringLiteral("Plain text"),
            { QStringLiteral("txt"), QStringLiteral("text") }, false },
        { QStringLiteral("net.daringfireball.markdown"), QStringLiteral("text/markdown"),
            QStringLiteral("Markdown"), { QStringLiteral("md"), QStringLiteral("markdown") }, false },
        { QStringLiteral("public.html"), QStringLiteral("text/html"), QStringLiteral("HTML"),
            { QStringLiteral("html"), QStringLiteral("htm") }, false },
        { QStringLiteral("public.json"), QStringLiteral("application/json"), QStringLiteral("JSON"),
            { QStringLiteral("json") }, false },
        { QStringLiteral("public.rtf"), QStringLiteral("text/rtf"), QStringLiteral("Rich Text (RTF)"),
            { QStringLiteral("rtf") }, false },
        { QStringLiteral("public.comma-separated-values-text"), QStringLiteral("text/csv"),
            QStringLiteral("CSV"), { QStringLiteral("csv") }, false },
        { QStringLiteral("public.tab-separated-values-text"), QStringLiteral("text/tab-separated-values"),
            QStringLiteral("TSV"), { QStringLiteral("tsv") }, false },
        { QString::fromLatin1(certificateType), QStringLiteral("application/pkix-cert"),
            QStringLiteral("X.509 certificate"),
            { QStringLiteral("pem"), QStringLiteral("crt"), QStringLiteral("cer"), QStringLiteral("der") },
            false },
        { QString::fromLatin1(pkcs12Type), QStringLiteral("application/x-pkcs12"),
            QStringLiteral("PKCS#12 bundle"), { QStringLiteral("p12"), QStringLiteral("pfx") }, true },
        { QString::fromLatin1(javaKeystoreType), QStringLiteral("application/x-java-keystore"),
            QStringLiteral("Java keystore"), { QStringLiteral("jks"), QStringLiteral("keystore") }, true },
        { QString::fromLatin1(privateKeyType), QStringLiteral("application/x-pem-key"),
            QStringLiteral("Private key"), { QStringLiteral("pem"), QStringLiteral("key") }, true },
    };
    return types;
}

} // namespace

std::optional<ContentType> knownContentType(const QString& identifier)
{
    if (identifier.isEmpty() || identifier == QLatin1String(genericDataType))
        return std::nullopt;
    for (const ContentType& type : table()) {
        // Identifiers must match exactly, MIME types in any case: "TEXT/CSV" finds the CSV entry,
        // "PUBLIC.JSON" finds none.
        if (type.identifier == identifier || type.mimeType.compare(identifier, Qt::CaseInsensitive) == 0)
            return type;
    }
    return std::nullopt;
}

// The certificate entry gives "X.509 certificate (*.pem *.crt *.cer *.der)".
QString nameFilter(const ContentType& type)
{
    QStringList patterns;
    for (const QString& suffix : type.suffixes)
        patterns << QStringLiteral("*.") + suffix;
    return type.description + QStringLiteral(" (") + patterns.join(u' ') + u')';
}

QString allFilesFilter()
{
    return QStringLiteral("All files (*)");
}

QString reportExtension(reports::ReportFormat format)
{
    return qtText(reports::fileExtension(format));
}

QString reportNameFilter(reports::ReportFormat format)
{
    return qtText(reports::displayName(format)) + QStringLiteral(" (*.") + reportExtension(format) + u')';
}

QStringList reportNameFilters()
{
    QStringList filters;
    for (const reports::ReportFormat format : reports::allReportFormats)
        filters << reportNameFilter(format);
    return filters;
}

std::optional<reports::ReportFormat> reportFormatForFilter(const QString& filter)
{
    for (const reports::ReportFormat format : reports::allReportFormats) {
        // The filter must be a text from reportNameFilters, unchanged; even a difference in case
        // gives nothing.
        if (reportNameFilter(format) == filter)
            return format;
    }
    return std::nullopt;
}

ContentType reportContentType(reports::ReportFormat format)
{
    if (auto type = knownContentType(qtText(reports::typeIdentifier(format))))
        return *type;
    return { qtText(reports::typeIdentifier(format)), QStringLiteral("application/octet-stream"),
        qtText(reports::displayName(format)), { reportExtension(format) }, false };
}

namespace {

// The report format whose extension the name ends in, and where that extension's dot is.
std::optional<std::pair<reports::ReportFormat, qsizetype>> reportFormatOfName(const QString& name)
{
    // Only what follows the last dot counts: in "a.b.c" that is "c", with the dot at 3.
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot < 0)
        return std::nullopt;
    const QString extension = name.mid(dot + 1);
    for (const reports::ReportFormat format : reports::allReportFormats) {
        if (extension.compare(reportExtension(format), Qt::CaseInsensitive) == 0)
            return std::pair(format, dot);
    }
    return std::nullopt;
}

} // namespace

ReportTarget reportTarget(const QString& path, reports::ReportFormat chosen)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    // Only the part after the last slash is searched, so the dot in "/tmp/v1.2/report" is not
    // taken for an extension. Without a slash lastIndexOf gives -1 and the whole path is searched.
    if (const auto typed = reportFormatOfName(path.mid(slash + 1)))
        return { path, typed->first };
    // An extension that no format uses is kept as part of the name, and the chosen one is added
    // after it.
    return { path + u'.' + reportExtension(chosen), chosen };
}

QString reportFileName(const QString& nameField, const QString& baseName, reports::ReportFormat format)
{
    QString stem = nameField;
    if (const auto typed = reportFormatOfName(stem))
        stem.truncate(typed->second);
    // A field holding nothing but a report extension is empty by now and takes baseName too. The
    // trim is for this test alone; spaces around a real name are kept.
    if (stem.trimmed().isEmpty())
        stem = baseName;
    return stem + u'.' + reportExtension(format);
}

} // namespace vantrel::app
