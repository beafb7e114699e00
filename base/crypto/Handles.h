#pragma once

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/ocsp.h>
#include <openssl/pkcs12.h>
#include <openssl/pkcs7.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <memory>

namespace vantrel::crypto {

// Owning handles for the library's objects: each frees its object with the library's own function
// on every exit path.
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
using Handle = std::unique_ptr<T, LibraryDeleter<freeFunction>>;

namespace detail {
inline void freeMemory(void* memory)
{
    OPENSSL_free(memory);
}
inline void freeCertificates(STACK_OF(X509) * stack)
{
    sk_X509_pop_free(stack, X509_free);
}
inline void freeCertificateList(STACK_OF(X509) * stack)
{
    sk_X509_free(stack);
}
inline void freeExtensions(STACK_OF(X509_EXTENSION) * stack)
{
    sk_X509_EXTENSION_pop_free(stack, X509_EXTENSION_free);
}
inline void freeSafeBags(STACK_OF(PKCS12_SAFEBAG) * stack)
{
    sk_PKCS12_SAFEBAG_pop_free(stack, PKCS12_SAFEBAG_free);
}
inline void freeSafes(STACK_OF(PKCS7) * stack)
{
    sk_PKCS7_pop_free(stack, PKCS7_free);
}
} // namespace detail

// Memory the library allocated for the caller (i2d output, printed text), freed with OPENSSL_free.
template <class T>
using Allocation = Handle<T, detail::freeMemory>;

using BIOHandle = Handle<BIO, BIO_free>;
using X509Handle = Handle<X509, X509_free>;
using X509ReqHandle = Handle<X509_REQ, X509_REQ_free>;
using X509NameHandle = Handle<X509_NAME, X509_NAME_free>;
using X509CRLHandle = Handle<X509_CRL, X509_CRL_free>;
using X509StoreHandle = Handle<X509_STORE, X509_STORE_free>;
using X509StoreContextHandle = Handle<X509_STORE_CTX, X509_STORE_CTX_free>;
using X509SigHandle = Handle<X509_SIG, X509_SIG_free>;
using PKeyHandle = Handle<EVP_PKEY, EVP_PKEY_free>;
using PKeyContextHandle = Handle<EVP_PKEY_CTX, EVP_PKEY_CTX_free>;
using MDContextHandle = Handle<EVP_MD_CTX, EVP_MD_CTX_free>;
using MDHandle = Handle<EVP_MD, EVP_MD_free>;
using PKCS12Handle = Handle<PKCS12, PKCS12_free>;
using PKCS7Handle = Handle<PKCS7, PKCS7_free>;
using PKCS8InfoHandle = Handle<PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free>;
using BignumHandle = Handle<BIGNUM, BN_free>;
using ASN1IntegerHandle = Handle<ASN1_INTEGER, ASN1_INTEGER_free>;
using ASN1EnumeratedHandle = Handle<ASN1_ENUMERATED, ASN1_ENUMERATED_free>;
using ASN1OctetStringHandle = Handle<ASN1_OCTET_STRING, ASN1_OCTET_STRING_free>;
using OCSPRequestHandle = Handle<OCSP_REQUEST, OCSP_REQUEST_free>;
using OCSPResponseHandle = Handle<OCSP_RESPONSE, OCSP_RESPONSE_free>;
using OCSPBasicHandle = Handle<OCSP_BASICRESP, OCSP_BASICRESP_free>;
using OCSPCertIDHandle = Handle<OCSP_CERTID, OCSP_CERTID_free>;
using SSLContextHandle = Handle<SSL_CTX, SSL_CTX_free>;
using SSLHandle = Handle<SSL, SSL_free>;

// A list that owns its certificates and frees them with itself.
using X509StackHandle = Handle<STACK_OF(X509), detail::freeCertificates>;
// A list that only borrows its certificates: freeing it leaves them with their owner.
using X509ListHandle = Handle<STACK_OF(X509), detail::freeCertificateList>;
using ExtensionStackHandle = Handle<STACK_OF(X509_EXTENSION), detail::freeExtensions>;
using SafeBagStackHandle = Handle<STACK_OF(PKCS12_SAFEBAG), detail::freeSafeBags>;
using PKCS7StackHandle = Handle<STACK_OF(PKCS7), detail::freeSafes>;

// A second owner of a certificate (X509_up_ref); empty for none.
X509Handle sharedCertificate(X509* certificate);

} // namespace vantrel::crypto
