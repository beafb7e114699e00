#pragma once

#include <openssl/x509.h>

#include <string_view>

namespace vantrel::engine {

// The library's providers. The "default" one is loaded at start. The "legacy" one, a module of its
// own (RC2, RC4, single DES, SEED, Blowfish, CAST, MD4, Whirlpool, PBKDF1), is loaded only when a
// request needs one of its algorithms, then stays until the process ends (a normal end unloads both,
// before the library's own clean-up). Without the module the engine still serves; requests that need
// its algorithms then fail with the library's own errors.

// Loads the "default" provider into the default library context, at start.
void loadProviders();

// Loads the "legacy" provider (and "default" beside it) into the default library context: the first
// call does the work, on whichever thread comes first; later calls return at once.
void loadLegacyProvider();
bool legacyProviderLoaded();

// Gives a library context of the engine's own the providers of the default one: "default" now, and
// "legacy" now or when it is loaded. The context must live as long as the process. False when the
// library cannot load "default" into it.
bool addLibraryContext(OSSL_LIB_CTX* context);

// Load the legacy provider when the providers loaded so far have no cipher, or digest, of that name
// or identifier. Unknown names and NID_undef load nothing.
void provideCipher(std::string_view name);
void provideCipher(int nid);
void provideDigest(std::string_view name);
void provideDigest(int nid);

// The cipher and digests of a password-based encryption algorithm: PBES2 (its cipher and PBKDF2's
// PRF), or a PKCS#12 or PKCS#5 v1.5 scheme (its cipher and digest).
void provideForEncryption(const X509_ALGOR* algorithm);
// The cipher and digest of a PKCS#12 or PKCS#5 v1.5 scheme; nothing for any other identifier.
void provideForScheme(int nid);
// The digest of a signature algorithm (md4WithRSAEncryption needs the legacy module).
void provideForSignature(int nid);

} // namespace vantrel::engine
