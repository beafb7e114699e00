#include "core/SaveSet.h"

#include "core/ContentTypes.h"
#include "core/SafeFileName.h"

namespace vantrel::app {

FileToSave certificateFile(const certificates::CertificateInfo& certificate)
{
    return { QByteArray::fromStdString(certificate.pem),
        safeFileName(QString::fromStdString(certificate.displayName())) + QStringLiteral(".pem"),
        QString::fromLatin1(certificateType) };
}

} // namespace vantrel::app
