/*
 * Builds an RSA key and an X.509 certificate in memory, signs the certificate with that same key,
 * and returns both as DER bytes that outlive the libcrypto objects, which are freed on return.
 */
#pragma once

// A self-signed RSA 2048 certificate and its key, made with libcrypto once per benchmark run.

#include "basics/Bytes.h"

#include <memory>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <stdexcept>

namespace vantrel::bench {

struct SelfSigned
{
    Bytes pkcs8;       // the private key, unencrypted PKCS#8 DER
    Bytes certificate; // DER
};

template <class T, class Encoder>
Bytes der(T* object, Encoder encode)
{
    // With a null output the i2d functions only report the encoded size, so the buffer can be
    // sized before the second call writes to it.
    const int length = encode(object, nullptr);
    if (length <= 0)
        throw std::runtime_error("cannot encode");
    Bytes out(static_cast<std::size_t>(length));
    // The encoder advances the pointer it is given past the bytes written, so it gets a copy and
    // not the vector's own pointer.
    unsigned char* p = out.data();
    encode(object, &p);
    return out;
}

inline SelfSigned makeSelfSigned()
{
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_RSA_gen(2048), EVP_PKEY_free);
    std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
    if (!key || !cert)
        throw std::runtime_error("cannot make a certificate");
    // X.509 versions count from zero, so 2 means v3.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400L * 365);
    // This name belongs to the certificate and must not be freed here.
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("bench.test"), -1,
                               -1, 0);
    X509_set_issuer_name(cert.get(), name);
    X509_set_pubkey(cert.get(), key.get());
    // The signature covers the fields set above, so signing comes last; a later change would
    // invalidate it.
    X509_sign(cert.get(), key.get(), EVP_sha256());
    std::unique_ptr<PKCS8_PRIV_KEY_INFO, decltype(&PKCS8_PRIV_KEY_INFO_free)> p8(EVP_PKEY2PKCS8(key.get()),
                                                                                  PKCS8_PRIV_KEY_INFO_free);
    return {der(p8.get(), i2d_PKCS8_PRIV_KEY_INFO), der(cert.get(), i2d_X509)};
}

} // namespace vantrel::bench
