/*
 * Works in two passes: each given slot is loaded and described first, then each pair with both
 * objects present gets a verdict. The raw pointers compared in the second pass point into the
 * loaded containers, which therefore stay in scope until the result is returned. A slot without
 * its object ends the whole call with an exception, while a mismatch is a false verdict in the
 * result. A pair with one side absent leaves its result field untouched.
 */
#include "engine/Match.h"

#include "engine/Describe.h"
#include "engine/EngineError.h"
#include "engine/Loaded.h"
#include "engine/Workers.h"

#include <openssl/err.h>
#include <openssl/x509.h>

#include <optional>
#include <string>

namespace vantrel::engine {

namespace {

using protocol::EngineFailure;
using protocol::MatchVerdict;

[[noreturn]] void failSlot(std::string message)
{
    // The empty list means no library error lines go with the message, and false marks the failure
    // as not surveyable.
    throw EngineError{EngineFailure(EngineFailure::Code::invalidInput, std::move(message), {}), false};
}

// Returns a pointer into loaded.items, valid as long as that container lives and is not changed,
// or null when no item is a private key. The whole item is returned because keyInfo needs its
// encoding and wasEncrypted as well as the key.
const Loaded::PrivateKey* firstPrivateKey(const Loaded& loaded)
{
    for (const auto& item : loaded.items) {
        if (const auto* key = std::get_if<Loaded::PrivateKey>(&item))
            return key;
    }
    return nullptr;
}

} // namespace

protocol::MatchResult match(const protocol::MatchRequest& request)
{
    protocol::MatchResult result;
    // The containers own what the comparisons borrow; they live until the result is complete.
    std::optional<Loaded> certificateInput;
    std::optional<Loaded> keyInput;
    std::optional<Loaded> requestInput;
    X509* certificate = nullptr;
    EVP_PKEY* key = nullptr;
    X509_REQ* certificateRequest = nullptr;

    if (request.certificate) {
        certificateInput.emplace(Loaded::load(*request.certificate, std::nullopt));
        const auto certificates = certificateInput->certificates();
        if (certificates.empty())
            failSlot("The certificate slot does not contain a certificate.");
        certificate = certificates.front();
        result.certificate = certificateInfo(certificate);
    }
    if (request.privateKey) {
        keyInput.emplace(Loaded::load(*request.privateKey, request.privateKeyPassphrase));
        const auto* item = firstPrivateKey(*keyInput);
        if (!item)
            failSlot("The private key slot does not contain a private key.");
        key = item->object.get();
        result.privateKey = keyInfo(key, item->encoding, item->wasEncrypted);
    }
    if (request.certificateRequest) {
        requestInput.emplace(Loaded::load(*request.certificateRequest, std::nullopt));
        const auto requests = requestInput->certificateRequests();
        if (requests.empty())
            failSlot("The request slot does not contain a certificate request.");
        certificateRequest = requests.front();
        result.request = csrInfo(certificateRequest);
    }

    if (certificate && key) {
        const bool matches = X509_check_private_key(certificate, key) == 1;
        // A mismatch leaves entries on the thread's error queue; uncleared, they could show up
        // among the error lines of a later, unrelated failure.
        ERR_clear_error();
        result.certificateKey = matches
            ? MatchVerdict{true, "The private key corresponds to the certificate's public key."}
            : MatchVerdict{false, "The certificate's public key was not derived from this private key."};
    }
    if (certificateRequest && key) {
        const bool matches = X509_REQ_check_private_key(certificateRequest, key) == 1;
        ERR_clear_error();
        result.requestKey = matches
            ? MatchVerdict{true, "The private key corresponds to the request's public key."}
            : MatchVerdict{false, "The request's public key was not derived from this private key."};
    }
    if (certificate && certificateRequest) {
        // Both keys are borrowed from their objects and must not be freed here. Either is null
        // when the library cannot decode it, and then the pair gets no verdict.
        EVP_PKEY* certificateKey = X509_get0_pubkey(certificate);
        EVP_PKEY* requestKey = X509_REQ_get0_pubkey(certificateRequest);
        if (certificateKey && requestKey) {
            // Comparing with 1 matters because EVP_PKEY_eq also returns negative values: an RSA
            // key against an EC key gives -1, which counts as different.
            if (EVP_PKEY_eq(certificateKey, requestKey) == 1) {
                // The key alone decides the match; a differing subject changes the wording of the
                // verdict, not its value.
                const bool sameSubject =
                    X509_NAME_cmp(X509_get_subject_name(certificate), X509_REQ_get_subject_name(certificateRequest))
                    == 0;
                result.certificateRequest = sameSubject
                    ? MatchVerdict{true, "Same public key and same subject."}
                    : MatchVerdict{true, "Same public key; the subject differs (the CA rewrote it)."};
            } else {
                result.certificateRequest =
                    MatchVerdict{false, "Different public keys — the certificate was not issued from this request."};
            }
        }
        // A key that cannot be had or compared leaves only library noise behind.
        ERR_clear_error();
    }
    return result;
}

EngineResponse handleMatch(const protocol::MatchRequest& request)
{
    return protocol::response::Matched{match(request)};
}

} // namespace vantrel::engine
