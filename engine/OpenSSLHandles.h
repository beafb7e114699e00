#pragma once

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace vantrel::engine {

// Owning handles for the TLS library's objects: each frees its object with the library's own
// function on every exit path.
template <auto freeFunction>
struct LibraryDeleter
{
    template <class T>
    void operator()(T* object) const
    {
        if (object)
            freeFunction(object);
    }
};

template <class T, auto freeFunction>
using LibraryHandle = std::unique_ptr<T, LibraryDeleter<freeFunction>>;

using BIOHandle = LibraryHandle<BIO, BIO_free>;
using X509Handle = LibraryHandle<X509, X509_free>;
using X509ReqHandle = LibraryHandle<X509_REQ, X509_REQ_free>;
using PKeyHandle = LibraryHandle<EVP_PKEY, EVP_PKEY_free>;
using PKCS12Handle = LibraryHandle<PKCS12, PKCS12_free>;
using PKCS7Handle = LibraryHandle<PKCS7, PKCS7_free>;
using X509SigHandle = LibraryHandle<X509_SIG, X509_SIG_free>;
using PKCS8InfoHandle = LibraryHandle<PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free>;
using BignumHandle = LibraryHandle<BIGNUM, BN_free>;
using MDContextHandle = LibraryHandle<EVP_MD_CTX, EVP_MD_CTX_free>;
using PKeyContextHandle = LibraryHandle<EVP_PKEY_CTX, EVP_PKEY_CTX_free>;
using X509NameHandle = LibraryHandle<X509_NAME, X509_NAME_free>;
using ASN1IntegerHandle = LibraryHandle<ASN1_INTEGER, ASN1_INTEGER_free>;

namespace detail {
inline void freeCertificateStack(STACK_OF(X509) * stack)
{
    sk_X509_pop_free(stack, X509_free);
}
inline void freeExtensionStack(STACK_OF(X509_EXTENSION) * stack)
{
    sk_X509_EXTENSION_pop_free(stack, X509_EXTENSION_free);
}
} // namespace detail

// A list that owns its certificates (or extensions) and frees them with itself.
using X509StackHandle = LibraryHandle<STACK_OF(X509), detail::freeCertificateStack>;
using ExtensionStackHandle = LibraryHandle<STACK_OF(X509_EXTENSION), detail::freeExtensionStack>;

} // namespace vantrel::engine
