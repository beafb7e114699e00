/*
 * Takes an extra reference first, so the new handle's X509_free releases only that.
 */
#include "crypto/Handles.h"

namespace vantrel::crypto {

X509Handle sharedCertificate(X509* certificate)
{
    if (!certificate || X509_up_ref(certificate) != 1)
        return nullptr;
    return X509Handle(certificate);
}

} // namespace vantrel::crypto
