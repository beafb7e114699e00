#include "engine/Signature.h"

#include "crypto/Handles.h"
#include "engine/EngineError.h"
#include "engine/Providers.h"
#include "engine/Workers.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <climits>
#include <memory>
#include <string>

namespace vantrel::engine {

namespace {

using protocol::EngineFailure;

// Clears the error queue however the verification ends, so its leftovers never reach a later failure.
struct ClearErrorsOnExit
{
    ~ClearErrorsOnExit() { ERR_clear_error(); }
};

} // namespace

bool verifySignature(const protocol::VerifySignatureRequest& request)
{
    // A memory BIO takes an int length.
    if (request.publicKeyDER.size() > static_cast<std::size_t>(INT_MAX))
        fail(EngineFailure::Code::invalidInput, "The public key could not be read.", {});

    // BIO_new_mem_buf refuses a null pointer even for zero bytes; an empty key is simply unreadable.
    static const unsigned char none = 0;
    const unsigned char* keyBytes = request.publicKeyDER.empty() ? &none : request.publicKeyDER.data();
    crypto::BIOHandle bio(BIO_new_mem_buf(keyBytes, static_cast<int>(request.publicKeyDER.size())));
    if (!bio)
        fail(EngineFailure::Code::internalError, "BIO_new_mem_buf failed", libraryErrors());

    crypto::PKeyHandle key(d2i_PUBKEY_bio(bio.get(), nullptr));
    if (!key)
        fail(EngineFailure::Code::invalidInput, "The public key could not be read.", libraryErrors());

    const EVP_MD* digest = nullptr;
    if (request.digest) {
        // A name with a NUL inside would be cut short by the C lookup and find some other digest.
        if (request.digest->find('\0') == std::string::npos) {
            provideDigest(*request.digest);
            digest = EVP_get_digestbyname(request.digest->c_str());
        }
        if (!digest) {
            ERR_clear_error();
            fail(EngineFailure::Code::unsupported, "Digest " + *request.digest + " is not available in this engine.",
                 {});
        }
    }

    crypto::MDContextHandle context(EVP_MD_CTX_new());
    if (!context)
        fail(EngineFailure::Code::internalError, "EVP_MD_CTX_new failed", libraryErrors());
    if (EVP_DigestVerifyInit(context.get(), nullptr, digest, nullptr, key.get()) != 1)
        fail(EngineFailure::Code::unsupported, "This engine cannot verify with that key.", libraryErrors());

    ClearErrorsOnExit clear;
    const auto pointer = [](const Bytes& bytes) { return bytes.empty() ? &none : bytes.data(); };
    return EVP_DigestVerify(context.get(), pointer(request.signature), request.signature.size(), pointer(request.data),
                            request.data.size())
        == 1;
}

EngineResponse handleVerifySignature(const protocol::VerifySignatureRequest& request)
{
    return protocol::response::SignatureVerified{verifySignature(request)};
}

} // namespace vantrel::engine
