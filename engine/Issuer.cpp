/*
 * Answers whether one certificate issued another and says why in a sentence. Both inputs are
 * loaded without a passphrase, and the first certificate found in each takes part.
 * X509_check_issued runs first; the signature is tried only once it agrees. Input without a
 * certificate is thrown as an invalidInput failure, whereas a "no" is returned as a normal result
 * with its reason.
 */
#include "engine/Issuer.h"

#include "engine/Describe.h"
#include "engine/EngineError.h"
#include "engine/Loaded.h"
#include "engine/Providers.h"
#include "engine/Workers.h"

#include <openssl/err.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <cctype>
#include <string>

namespace vantrel::engine {

namespace {

using protocol::EngineFailure;

[[noreturn]] void failInput(std::string message)
{
    throw EngineError{EngineFailure(EngineFailure::Code::invalidInput, std::move(message), {}), false};
}

// The library's verification text as a sentence: first letter upper-cased, a closing full stop.
std::string sentence(const char* libraryText)
{
    std::string text = libraryText ? libraryText : "";
    if (!text.empty())
        text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    return text + ".";
}

} // namespace

protocol::IssuedCheck checkIssued(const Bytes& certificateInput, const Bytes& candidateInput)
{
    const Loaded certificates = Loaded::load(certificateInput, std::nullopt);
    const Loaded candidates = Loaded::load(candidateInput, std::nullopt);
    const auto certificateList = certificates.certificates();
    if (certificateList.empty())
        failInput("The first input is not a certificate.");
    const auto candidateList = candidates.certificates();
    if (candidateList.empty())
        failInput("The candidate issuer is not a certificate.");
    // Borrowed pointers: the two Loaded objects own the certificates and must stay in scope until
    // the function returns.
    X509* certificate = certificateList.front();
    X509* candidate = candidateList.front();

    protocol::IssuedCheck check;
    // Filled before the checks so that a negative verdict carries it too.
    check.issuer = certificateInfo(candidate);

    // The library takes the issuer first and the subject second, the reverse of this function's
    // parameters.
    const int issued = X509_check_issued(candidate, certificate);
    ERR_clear_error();
    if (issued != X509_V_OK) {
        check.isIssuer = false;
        if (issued == X509_V_ERR_SUBJECT_ISSUER_MISMATCH) {
            check.reason = "Its subject is “" + distinguishedName(X509_get_subject_name(candidate)).oneLine
                + "”, but the certificate names “" + distinguishedName(X509_get_issuer_name(certificate)).oneLine
                + "” as issuer.";
        } else {
            check.reason = sentence(X509_verify_cert_error_string(issued));
        }
        return check;
    }

    EVP_PKEY* key = X509_get0_pubkey(candidate);
    provideForSignature(X509_get_signature_nid(certificate));
    // X509_verify returns 0 for a bad signature and a negative number for an error, so success is
    // tested as exactly 1. A candidate whose key cannot be extracted ends in the negative branch
    // as well.
    if (key && X509_verify(certificate, key) == 1) {
        check.isIssuer = true;
        check.reason = "Issued by “" + check.issuer.displayName() + "” — names match and the signature verifies.";
    } else {
        ERR_clear_error();
        check.isIssuer = false;
        check.reason = "The names match, but the certificate's signature does not verify with this key.";
    }
    return check;
}

EngineResponse handleCheckIssued(const protocol::request::CheckIssued& request)
{
    return protocol::response::Issued{checkIssued(request.certificate, request.issuer)};
}

} // namespace vantrel::engine
