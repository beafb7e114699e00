#include "engine/Providers.h"

#include "engine/AlgorithmParameters.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace vantrel::engine {

namespace {

std::atomic<bool> legacyLoaded{false};
// Guards loading the legacy provider and the list of contexts that follow the default one.
std::mutex contextsLock;

std::vector<OSSL_LIB_CTX*>& contexts()
{
    static std::vector<OSSL_LIB_CTX*> list;
    return list;
}

// The providers loaded into the default context, unloaded when the process ends, before the
// library's own clean-up: the legacy provider keeps a library context of its own whose providers
// stand for those of the default context, and the clean-up alone leaves that circle behind.
class DefaultContextProviders
{
public:
    // Starts the library first (as any library context would, configuration included), so that its
    // clean-up at exit is registered before this object's end and runs after it.
    DefaultContextProviders() { OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CONFIG, nullptr); }
    ~DefaultContextProviders()
    {
        for (auto handle = handles.rbegin(); handle != handles.rend(); ++handle)
            OSSL_PROVIDER_unload(*handle);
    }
    DefaultContextProviders(const DefaultContextProviders&) = delete;
    DefaultContextProviders& operator=(const DefaultContextProviders&) = delete;

    // Callers hold contextsLock.
    void load(const char* name)
    {
        if (OSSL_PROVIDER* handle = OSSL_PROVIDER_load(nullptr, name))
            handles.push_back(handle);
    }

private:
    std::vector<OSSL_PROVIDER*> handles;
};

DefaultContextProviders& defaultContextProviders()
{
    static DefaultContextProviders providers;
    return providers;
}

// The digests of certificates and signatures in common use, all in the default provider: they never
// need a look-up.
bool commonDigest(int nid)
{
    switch (nid) {
    case NID_sha1:
    case NID_sha224:
    case NID_sha256:
    case NID_sha384:
    case NID_sha512:
    case NID_sha512_224:
    case NID_sha512_256:
    case NID_sha3_224:
    case NID_sha3_256:
    case NID_sha3_384:
    case NID_sha3_512:
    case NID_md5:
    case NID_md5_sha1:
        return true;
    default:
        return false;
    }
}

// Loads the legacy provider when the providers loaded so far cannot serve the algorithm `name` but
// the library knows it by that name (`Known`, its own table of names).
template <class Method, Method* (*Fetch)(OSSL_LIB_CTX*, const char*, const char*), void (*Free)(Method*),
          const Method* (*Known)(const char*)>
void provide(std::string_view name)
{
    if (name.empty() || legacyProviderLoaded())
        return;
    const std::string text(name);
    ERR_set_mark();
    Method* method = Fetch(nullptr, text.c_str(), nullptr);
    const bool known = method || Known(text.c_str());
    ERR_pop_to_mark();
    if (method)
        Free(method);
    else if (known)
        loadLegacyProvider();
}

const char* shortName(int nid)
{
    const char* name = nid != NID_undef ? OBJ_nid2sn(nid) : nullptr;
    return name ? name : "";
}

} // namespace

void loadProviders()
{
    std::lock_guard lock(contextsLock);
    defaultContextProviders().load("default");
    ERR_clear_error();
}

bool addLibraryContext(OSSL_LIB_CTX* context)
{
    std::lock_guard lock(contextsLock);
    ERR_set_mark();
    const bool loaded = OSSL_PROVIDER_load(context, "default") != nullptr;
    if (loaded) {
        if (legacyLoaded.load(std::memory_order_relaxed))
            OSSL_PROVIDER_load(context, "legacy");
        contexts().push_back(context);
    }
    ERR_pop_to_mark();
    return loaded;
}

void loadLegacyProvider()
{
    if (legacyLoaded.load(std::memory_order_acquire))
        return;
    std::lock_guard lock(contextsLock);
    if (legacyLoaded.load(std::memory_order_relaxed))
        return;
    ERR_set_mark();
    // Loading a provider by hand ends the library's fallback to "default", so that one is loaded too.
    defaultContextProviders().load("legacy");
    defaultContextProviders().load("default");
    for (OSSL_LIB_CTX* context : contexts())
        OSSL_PROVIDER_load(context, "legacy");
    ERR_pop_to_mark();
    legacyLoaded.store(true, std::memory_order_release);
}

bool legacyProviderLoaded()
{
    return legacyLoaded.load(std::memory_order_acquire);
}

void provideCipher(std::string_view name)
{
    provide<EVP_CIPHER, EVP_CIPHER_fetch, EVP_CIPHER_free, EVP_get_cipherbyname>(name);
}

void provideCipher(int nid)
{
    provideCipher(shortName(nid));
}

void provideDigest(std::string_view name)
{
    provide<EVP_MD, EVP_MD_fetch, EVP_MD_free, EVP_get_digestbyname>(name);
}

void provideDigest(int nid)
{
    if (!commonDigest(nid))
        provideDigest(shortName(nid));
}

void provideForEncryption(const X509_ALGOR* algorithm)
{
    const int nid = nidOf(algorithm);
    if (nid == NID_undef || legacyProviderLoaded())
        return;
    if (nid == NID_pbes2) {
        const auto params = unpacked<PBE2PARAM, PBE2PARAM_free>(ASN1_ITEM_rptr(PBE2PARAM), algorithm);
        if (!params)
            return;
        provideCipher(nidOf(params->encryption));
        if (nidOf(params->keyfunc) != NID_id_pbkdf2)
            return;
        const auto kdf = unpacked<PBKDF2PARAM, PBKDF2PARAM_free>(ASN1_ITEM_rptr(PBKDF2PARAM), params->keyfunc);
        int digest = NID_sha1; // the PRF when none is named: hmacWithSHA1
        if (kdf && kdf->prf && EVP_PBE_find(EVP_PBE_TYPE_PRF, nidOf(kdf->prf), nullptr, &digest, nullptr) != 1)
            return;
        provideDigest(digest);
        return;
    }
    provideForScheme(nid);
}

void provideForScheme(int nid)
{
    int cipher = NID_undef;
    int digest = NID_undef;
    if (legacyProviderLoaded() || EVP_PBE_find(EVP_PBE_TYPE_OUTER, nid, &cipher, &digest, nullptr) != 1)
        return;
    provideCipher(cipher);
    provideDigest(digest);
}

void provideForSignature(int nid)
{
    int digest = NID_undef;
    if (legacyProviderLoaded() || OBJ_find_sigid_algs(nid, &digest, nullptr) != 1)
        return;
    provideDigest(digest);
}

} // namespace vantrel::engine
