/*
 * Finds out whether a certificate has been revoked by asking an OCSP responder, downloading a CRL,
 * or both, as the request chooses. A check takes its URL from the request or else from the
 * certificate, downloads, parses the bytes, and then judges signer, freshness and status into
 * separate fields of one result. Inside a check, failures become a `problem` or `signatureNote`
 * sentence rather than an exception, so one failed check does not stop the other. The library's
 * error queue is shared by these steps: its reason has to be read before the queue is cleared, and
 * it is cleared so that old errors do not colour a later message.
 */
#include "engine/Revocation.h"

#include "certificates/PEMScanner.h"
#include "basics/TextRules.h"
#include "crypto/Encoded.h"
#include "engine/CRLEntries.h"
#include "engine/Describe.h"
#include "engine/EngineError.h"
#include "engine/Fetch.h"
#include "engine/Loaded.h"

#include <openssl/err.h>
#include <openssl/ocsp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <ctime>

namespace vantrel::engine {

namespace {

using protocol::CRLResult;
using protocol::EngineFailure;
using protocol::OCSPResult;
using protocol::RevocationStatus;


constexpr std::int64_t ocspByteLimit = 1048576;
constexpr std::int64_t crlByteLimit = 16777216;
// Clock differences of up to five minutes are forgiven for both OCSP times, but for a CRL at its
// start alone: its nextUpdate is compared without leeway.
constexpr double leewaySeconds = 300;

std::optional<Date> date(const ASN1_TIME* time)
{
    // ASN1_TIME_to_tm fills in the current time for a null pointer, so an absent nextUpdate would
    // otherwise come out as "now".
    if (!time)
        return std::nullopt;
    std::tm fields{};
    if (ASN1_TIME_to_tm(time, &fields) != 1)
        return std::nullopt;
    // ASN1_TIME_to_tm gives the fields in UTC; mktime would shift them by the machine's time zone.
    return Date{static_cast<double>(timegm(&fields))};
}

// A download's failure as a problem sentence.
template <class Result>
bool download(Result& result, const std::string& url, std::int64_t limit, const std::string& method,
              const std::optional<Bytes>& body, double timeoutSeconds, const std::optional<std::string>& contentType,
              protocol::FetchedResource& into)
{
    // On false the reason is already in `result.problem`, so the callers return their result as it
    // stands. On true `into` holds the download, which may still be cut off at the limit
    // (`truncated`).
    try {
        into = fetchResource(url, limit, method, body, timeoutSeconds, contentType);
        return true;
    } catch (const EngineError& error) {
        result.problem = error.failure.message;
    } catch (const std::exception& error) {
        result.problem = libraryText(error.what());
    }
    return false;
}

// Gives for instance "text/html, 512 bytes", which shows at once that a web page came back instead
// of the expected structure.
std::string describeDownload(const protocol::FetchedResource& resource)
{
    return resource.contentType.value_or("no content type") + ", " + std::to_string(resource.data.size()) + " bytes";
}

// The pointer is borrowed: `loaded` has to outlive its use. Null when the input holds no
// certificate.
X509* firstCertificate(const Loaded& loaded)
{
    const auto certificates = loaded.certificates();
    return certificates.empty() ? nullptr : certificates.front();
}

// Tests names and signature alone; validity dates and CA flags play no part. The cheap name
// comparison comes first and spares the key operation for an unrelated issuer.
bool issuedBy(X509* certificate, X509* issuer)
{
    bool matches = false;
    if (X509_NAME_cmp(X509_get_issuer_name(certificate), X509_get_subject_name(issuer)) == 0) {
        crypto::PKeyHandle key(X509_get_pubkey(issuer));
        matches = key && X509_verify(certificate, key.get()) == 1;
    }
    ERR_clear_error();
    return matches;
}

// A list holding one more reference to the certificate; none when it cannot be made.
crypto::X509StackHandle listOf(X509* certificate)
{
    crypto::X509StackHandle list(sk_X509_new_null());
    crypto::X509Handle shared = crypto::sharedCertificate(certificate);
    // The push does not add a reference, it takes over the one in `shared`. The handle therefore
    // lets go only after a successful push; on failure it still frees its reference.
    if (!list || !shared || sk_X509_push(list.get(), shared.get()) <= 0)
        return {};
    (void)shared.release();
    return list;
}

// Whether the answer was signed with authority over the certificate (RFC 6960 §4.2.2.2): by the
// issuer itself, or by a responder certificate that the issuer signed directly, that carries
// id-kp-OCSPSigning and that was valid when the answer was produced. The issuer is taken as it
// is, never as an anchor of a chain.
void verifyResponder(OCSPResult& result, OCSP_BASICRESP* basic, X509* issuer)
{
    // An answer signed by the issuer itself often carries no certificate, so the issuer is offered
    // as a candidate for the signer look-up. If either object cannot be made, the function returns
    // with neither verdict nor note.
    crypto::X509StackHandle known = listOf(issuer);
    crypto::X509StoreHandle none(X509_STORE_new());
    if (!known || !none)
        return;
    X509* signer = nullptr;
    if (OCSP_resp_get0_signer(basic, &signer, known.get()) != 1 || !signer) {
        result.signatureNote = "the answer was signed by a responder whose certificate it does not carry";
        return;
    }
    // The answer's signature with the signer's key alone; who the signer is comes below.
    crypto::X509StackHandle signers = listOf(signer);
    // NOINTERN keeps the look-up to `signers`, so the key used is that of the signer judged below.
    // NOVERIFY skips chain building, which could not succeed against the empty store.
    if (!signers || OCSP_basic_verify(basic, signers.get(), none.get(), OCSP_NOINTERN | OCSP_NOVERIFY) != 1) {
        result.signatureNote = libraryReason();
        return;
    }
    // Name and key are compared, not whole certificates, so a renewed issuer certificate that
    // keeps its name and key still counts as the issuer.
    if (X509_NAME_cmp(X509_get_subject_name(signer), X509_get_subject_name(issuer)) == 0 &&
        EVP_PKEY_eq(X509_get0_pubkey(signer), X509_get0_pubkey(issuer)) == 1) {
        result.signatureVerified = true;
        return;
    }
    if (!issuedBy(signer, issuer)) {
        result.signatureNote =
            "the responder's certificate was issued by another authority than the certificate's issuer";
        return;
    }
    // The presence flag has to be tested first: without the extension X509_get_extended_key_usage
    // returns all bits set, and the OCSPSigning bit would appear to be there.
    if (!(X509_get_extension_flags(signer) & EXFLAG_XKUSAGE) ||
        !(X509_get_extended_key_usage(signer) & XKU_OCSP_SIGN)) {
        result.signatureNote = "the responder's certificate is not meant for signing OCSP answers (no OCSPSigning "
                               "extended key usage)";
        return;
    }
    // checkOCSP fills `producedAt` before calling; the current time stands in when the answer's
    // own time could not be read.
    std::time_t at = std::time(nullptr);
    if (result.producedAt)
        at = static_cast<std::time_t>(result.producedAt->secondsSince1970);
    // X509_cmp_time gives -1 for a time earlier than or equal to `at`, 1 for a later one and 0 for
    // an unreadable one. Asking for exactly -1 and then 1 refuses unreadable dates too. A notAfter
    // equal to `at` gives -1 and is refused.
    if (X509_cmp_time(X509_get0_notBefore(signer), &at) != -1 ||
        X509_cmp_time(X509_get0_notAfter(signer), &at) != 1) {
        result.signatureNote = "the responder's certificate was not valid when the answer was produced";
        return;
    }
    result.signatureVerified = true;
}

using RevokedHandle = crypto::Handle<X509_REVOKED, X509_REVOKED_free>;

// A downloaded CRL, for one certificate. Plain DER (or PEM of it) is read in place: the library
// decodes the CRL without its entries (`crl`), the entries are counted and searched as they stand,
// and only the certificate's entry is decoded. Anything else the library reads as a whole (`parts`
// is then empty). No `crl` when neither can read it.
struct CRLReading
{
    crypto::Allocation<unsigned char> decodedPEM; // what `parts` point into for PEM
    crypto::X509CRLHandle crl;
    std::optional<CRLParts> parts;
    // Filled together with `parts`; after a whole read the count comes from `crl` itself.
    std::int64_t entryCount = 0;
    RevokedHandle entry;
};

// Tries the in-place reading first and falls back to the whole one. When `parts` is set on return,
// `crl` is the shell without entries. `parts` may point into `data`, which therefore has to
// outlive the result.
CRLReading readCRL(const Bytes& data, X509* certificate)
{
    CRLReading reading;
    const bool pem = certificates::PEMScanner::looksLikePEM(data);
    std::span<const std::uint8_t> der(data);
    if (pem) {
        crypto::BIOHandle bio = memoryBIO(data);
        unsigned char* bytes = nullptr;
        long length = 0;
        if (PEM_bytes_read_bio(&bytes, &length, nullptr, PEM_STRING_X509_CRL, bio.get(), nullptr, nullptr) == 1) {
            // The library allocated these bytes; the reading takes them over because `der`, and
            // what is split from it, points into them.
            reading.decodedPEM.reset(bytes);
            der = std::span<const std::uint8_t>(bytes, std::size_t(length));
        } else {
            // An empty span skips the in-place reading and leaves the PEM text to the whole read
            // below.
            der = {};
        }
        ERR_clear_error();
    }
    // The serial number is compared in its DER form, so entries need no decoding during the
    // search.
    const auto serial = crypto::encodedDER(X509_get0_serialNumber(certificate), i2d_ASN1_INTEGER);
    reading.parts = serial && !der.empty() ? splitCRL(der) : std::nullopt;
    if (reading.parts) {
        // d2i functions advance the pointer they are given, hence a separate cursor.
        const unsigned char* cursor = reading.parts->shell.data();
        reading.crl.reset(d2i_X509_CRL(nullptr, &cursor, static_cast<long>(reading.parts->shell.size())));
        const auto lookup = reading.crl ? findEntry(reading.parts->entries, *serial) : std::nullopt;
        if (lookup) {
            reading.entryCount = lookup->count;
            if (lookup->match) {
                cursor = lookup->match->data();
                reading.entry.reset(d2i_X509_REVOKED(nullptr, &cursor, static_cast<long>(lookup->match->size())));
            }
        }
        // No match is a valid outcome, but a failed search or an undecodable match is not. Both
        // `parts` and `crl` are dropped then, since a remaining shell would stop the whole read
        // and pass for a CRL without entries.
        if (!lookup || (lookup->match && !reading.entry)) {
            reading.parts.reset();
            reading.crl.reset();
        }
        ERR_clear_error();
    }
    if (!reading.crl) {
        crypto::BIOHandle bio = memoryBIO(data);
        if (pem)
            reading.crl.reset(PEM_read_bio_X509_CRL(bio.get(), nullptr, nullptr, nullptr));
        else
            reading.crl.reset(d2i_X509_CRL_bio(bio.get(), nullptr));
    }
    return reading;
}

// What X509_CRL_verify checks, on the signed part as it was downloaded.
bool signedPartVerifies(const CRLParts& parts, X509_CRL* shell, EVP_PKEY* key)
{
    // The algorithm is named inside the signed part and again beside the signature; a difference
    // would mean that the one used is not the one signed.
    if (!std::ranges::equal(parts.signedAlgorithm, parts.outerAlgorithm))
        return false;
    const ASN1_BIT_STRING* signature = nullptr;
    const X509_ALGOR* algorithm = nullptr;
    X509_CRL_get0_signature(shell, &signature, &algorithm);
    // An ANY of type SEQUENCE encodes as its contents as they stand; this one borrows the bytes.
    ASN1_STRING contents{};
    contents.type = V_ASN1_SEQUENCE;
    // Fits an int: checkCRL turns away downloads cut at the 16 MB limit before they get here.
    contents.length = static_cast<int>(parts.signedPart.size());
    contents.data = const_cast<unsigned char*>(parts.signedPart.data());
    ASN1_TYPE signedPart{};
    signedPart.type = V_ASN1_SEQUENCE;
    signedPart.value.sequence = &contents;
    // X509_CRL_verify on the shell would hash an encoding without the entries, so the signature is
    // checked over the downloaded bytes.
    return ASN1_item_verify(ASN1_ITEM_rptr(ASN1_ANY), algorithm, signature, &signedPart, key) == 1;
}

} // namespace

bool hasContent(const std::string& text)
{
    // Anything but tabs and space separators (general category Zs).
    return !text::trimmingSpacesAndTabs(text).empty();
}

OCSPResult checkOCSP(X509* certificate, X509* issuer, const std::string& url, double timeoutSeconds)
{
    OCSPResult result;
    result.url = url;

    crypto::OCSPRequestHandle request(OCSP_REQUEST_new());
    if (!request) {
        result.problem = "OCSP request could not be created.";
        return result;
    }
    // A null digest means SHA-1 for the hashes of the issuer's name and key.
    crypto::OCSPCertIDHandle id(OCSP_cert_to_id(nullptr, certificate, issuer));
    if (!id) {
        result.problem = "OCSP certificate ID could not be built: " + libraryReason() + ".";
        ERR_clear_error();
        return result;
    }
    // The request owns the ID once added; keep a copy for the lookup in the response.
    crypto::OCSPCertIDHandle lookupID(OCSP_CERTID_dup(id.get()));
    if (!lookupID || !OCSP_request_add0_id(request.get(), id.get()) ||
        OCSP_request_add1_nonce(request.get(), nullptr, -1) != 1) {
        ERR_clear_error();
        result.problem = "OCSP request could not be filled.";
        return result;
    }
    (void)id.release();
    const auto body = crypto::encodedDER(request.get(), i2d_OCSP_REQUEST);
    if (!body) {
        ERR_clear_error();
        result.problem = "OCSP request could not be encoded.";
        return result;
    }

    protocol::FetchedResource resource;
    if (!download(result, url, ocspByteLimit, "POST", body, timeoutSeconds, std::string("application/ocsp-request"),
                  resource))
        return result;
    // Kept before parsing, so the raw answer is there even when it turns out to be unreadable.
    result.raw = resource.data;

    const unsigned char* cursor = resource.data.data();
    crypto::OCSPResponseHandle response(d2i_OCSP_RESPONSE(nullptr, &cursor, static_cast<long>(resource.data.size())));
    if (!response) {
        ERR_clear_error();
        result.problem = "The responder's answer is not an OCSP response (" + describeDownload(resource) + ").";
        return result;
    }
    const int responseStatus = OCSP_response_status(response.get());
    if (responseStatus != OCSP_RESPONSE_STATUS_SUCCESSFUL) {
        result.problem = "The responder answered “" + std::string(OCSP_response_status_str(responseStatus)) + "”.";
        return result;
    }
    crypto::OCSPBasicHandle basic(OCSP_response_get1_basic(response.get()));
    if (!basic) {
        ERR_clear_error();
        result.problem = "The response has no basic response.";
        return result;
    }
    result.producedAt = date(OCSP_resp_get0_produced_at(basic.get()));

    // A refused signer does not end the check: the status below is still filled in, and has to be
    // read together with `signatureVerified`.
    verifyResponder(result, basic.get(), issuer);
    ERR_clear_error();

    // The request carries a nonce, so an answer without one gives -1 and leaves `nonceMatched`
    // unset, apart from a real mismatch (0).
    const int nonce = OCSP_check_nonce(request.get(), basic.get());
    if (nonce == 1)
        result.nonceMatched = true;
    else if (nonce == 0)
        result.nonceMatched = false;

    int status = -1;
    int reason = -1;
    ASN1_GENERALIZEDTIME* revokedAt = nullptr;
    ASN1_GENERALIZEDTIME* thisUpdate = nullptr;
    ASN1_GENERALIZEDTIME* nextUpdate = nullptr;
    // The three times point into `basic` and are not to be freed.
    if (OCSP_resp_find_status(basic.get(), lookupID.get(), &status, &reason, &revokedAt, &thisUpdate, &nextUpdate) != 1) {
        ERR_clear_error();
        result.problem = "The response does not cover this certificate.";
        return result;
    }
    result.thisUpdate = date(thisUpdate);
    result.nextUpdate = date(nextUpdate);
    // The final -1 sets no limit on the answer's age. With 300 s of leeway, a nextUpdate 200 s ago
    // is still current and one 400 s ago is not; an absent nextUpdate is accepted.
    result.isCurrent = OCSP_check_validity(thisUpdate, nextUpdate, static_cast<long>(leewaySeconds), -1) == 1;
    ERR_clear_error();
    if (status == V_OCSP_CERTSTATUS_REVOKED) {
        result.status = RevocationStatus::revoked;
        result.revokedAt = date(revokedAt);
        // The reason stays -1 when the responder gave none.
        if (reason >= 0)
            result.reason = OCSP_crl_reason_str(reason);
    } else if (status == V_OCSP_CERTSTATUS_GOOD) {
        result.status = RevocationStatus::good;
    } else {
        result.status = RevocationStatus::unknown;
    }
    return result;
}

CRLResult checkCRL(X509* certificate, X509* issuer, const std::string& url, double timeoutSeconds)
{
    CRLResult result;
    result.url = url;

    protocol::FetchedResource resource;
    if (!download(result, url, crlByteLimit, "GET", std::nullopt, timeoutSeconds, std::nullopt, resource))
        return result;
    result.byteCount = static_cast<std::int64_t>(resource.data.size());
    // A list cut short may have lost the very entry that matters, and the certificate would then
    // look good.
    if (resource.truncated) {
        result.problem = "The CRL is larger than " + std::to_string(crlByteLimit / 1048576) +
                         " MB, the most the tool downloads: it was not read.";
        return result;
    }

    CRLReading reading = readCRL(resource.data, certificate);
    X509_CRL* crl = reading.crl.get();
    if (!crl) {
        ERR_clear_error();
        result.problem = "The download is not a CRL (" + describeDownload(resource) + ").";
        return result;
    }
    result.issuerName = distinguishedName(X509_CRL_get_issuer(crl)).oneLine;
    result.lastUpdate = date(X509_CRL_get0_lastUpdate(crl));
    result.nextUpdate = date(X509_CRL_get0_nextUpdate(crl));
    const double now = Date::now().secondsSince1970;
    // A lastUpdate 200 s ahead passes, one 400 s ahead does not. A CRL without nextUpdate does not
    // expire here.
    if (result.lastUpdate && result.lastUpdate->secondsSince1970 > now + leewaySeconds)
        result.isCurrent = false;
    else
        result.isCurrent = !result.nextUpdate || result.nextUpdate->secondsSince1970 >= now;

    if (X509_NAME_cmp(X509_CRL_get_issuer(crl), X509_get_subject_name(issuer)) != 0) {
        result.signatureNote = "the CRL was issued by another authority than the certificate's issuer";
    } else if (crypto::PKeyHandle key(X509_get_pubkey(issuer)); key) {
        result.signatureVerified = reading.parts ? signedPartVerifies(*reading.parts, crl, key.get())
                                                 : X509_CRL_verify(crl, key.get()) == 1;
        if (!result.signatureVerified)
            result.signatureNote = libraryReason();
    }
    ERR_clear_error();

    X509_REVOKED* entry = nullptr;
    if (reading.parts) {
        result.entryCount = reading.entryCount;
        // Without certificate issuers in the entries, an entry names the CRL's issuer.
        if (reading.entry && X509_NAME_cmp(X509_get_issuer_name(certificate), X509_CRL_get_issuer(crl)) == 0)
            entry = reading.entry.get();
    } else {
        const STACK_OF(X509_REVOKED)* revoked = X509_CRL_get_REVOKED(crl);
        result.entryCount = revoked ? sk_X509_REVOKED_num(revoked) : 0;
        // The library returns 2, not 1, for an entry with the reason removeFromCRL, so such an
        // entry is dropped here; the in-place path needs its own test further down.
        if (X509_CRL_get0_by_cert(crl, &entry, certificate) != 1)
            entry = nullptr;
    }
    crypto::ASN1EnumeratedHandle code;
    if (entry)
        code.reset(static_cast<ASN1_ENUMERATED*>(X509_REVOKED_get_ext_d2i(entry, NID_crl_reason, nullptr, nullptr)));
    // An entry that takes the certificate off a delta CRL's base is no revocation.
    if (entry && reading.parts && code && ASN1_ENUMERATED_get(code.get()) == CRL_REASON_REMOVE_FROM_CRL)
        entry = nullptr;
    if (entry) {
        result.status = RevocationStatus::revoked;
        result.revokedAt = date(X509_REVOKED_get0_revocationDate(entry));
        if (code)
            result.reason = OCSP_crl_reason_str(ASN1_ENUMERATED_get(code.get()));
    } else {
        // Means just that this list holds no revoking entry for the certificate; signature and
        // freshness are reported in their own fields.
        result.status = RevocationStatus::good;
    }
    ERR_clear_error();
    return result;
}

protocol::RevocationResult checkRevocation(const protocol::RevocationRequest& request)
{
    const Loaded certificateInput = Loaded::load(request.certificate, std::nullopt);
    const Loaded issuerInput = Loaded::load(request.issuer, std::nullopt);
    // Both pointers belong to the two inputs above, which stay alive until the function returns.
    X509* certificate = firstCertificate(certificateInput);
    X509* issuer = firstCertificate(issuerInput);
    if (!certificate)
        throw EngineError{EngineFailure(EngineFailure::Code::invalidInput, "No certificate to check.", {}), false};
    if (!issuer)
        throw EngineError{EngineFailure(EngineFailure::Code::invalidInput, "No issuer certificate.", {}), false};

    protocol::RevocationResult result;
    result.certificate = certificateInfo(certificate);
    result.issuer = certificateInfo(issuer);
    // False does not stop the checks below; it is reported beside their results.
    result.issuerMatches = issuedBy(certificate, issuer);

    if (request.checkOCSP) {
        std::optional<std::string> url;
        // A blank URL, such as two spaces, counts as not given and falls back to the certificate's
        // own.
        if (request.ocspURL && hasContent(*request.ocspURL))
            url = request.ocspURL;
        else
            url = result.certificate.ocspResponderURL();
        if (url) {
            result.ocsp = checkOCSP(certificate, issuer, *url, request.timeoutSeconds);
        } else {
            // A result holding just a problem tells a check that could not be made from one not
            // asked for, which leaves the field unset.
            OCSPResult none;
            none.problem = "The certificate names no OCSP responder (no AIA OCSP URL).";
            result.ocsp = none;
        }
    }
    if (request.checkCRL) {
        std::optional<std::string> url;
        if (request.crlURL && hasContent(*request.crlURL)) {
            url = request.crlURL;
        } else if (const auto urls = result.certificate.crlURLs(); !urls.empty()) {
            // Further distribution points are not tried, even if this one fails.
            url = urls.front();
        }
        if (url) {
            result.crl = checkCRL(certificate, issuer, *url, request.timeoutSeconds);
        } else {
            CRLResult none;
            none.problem = "The certificate names no CRL distribution point.";
            result.crl = none;
        }
    }
    return result;
}

protocol::EngineResponse handleCheckRevocation(const protocol::RevocationRequest& request)
{
    return protocol::response::Revocation{checkRevocation(request)};
}

} // namespace vantrel::engine
