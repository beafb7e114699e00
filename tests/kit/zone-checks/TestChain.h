/*
 * Generates a new P-256 key for each certificate and signs it with the issuer's key, or with its
 * own for the root. The member order of MadeChain drives this, since an issuer must exist before
 * the next certificate is made. Keys differ from run to run, so expected hashes have to be
 * computed from the stored bytes with digest() rather than written down.
 */
#pragma once

// A certificate chain made at test time: root, intermediate and leaf, each with its DER, the DER
// of its public key, and SHA-256/SHA-512 digests computed here with OpenSSL directly.

#include "basics/Bytes.h"

#include <memory>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <string>
#include <vector>

namespace vantrel::zonechecks::testing {

struct PKIDeleter
{
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
    void operator()(X509* certificate) const { X509_free(certificate); }
};
using KeyHandle = std::unique_ptr<EVP_PKEY, PKIDeleter>;
using CertificateHandle = std::unique_ptr<X509, PKIDeleter>;

struct MadeCertificate
{
    KeyHandle key;
    CertificateHandle certificate;
    Bytes der;
    Bytes spki;
};

inline Bytes digest(const Bytes& bytes, const EVP_MD* md)
{
    // Sized for the largest digest, then cut to the length OpenSSL reports, which is 32 for
    // SHA-256.
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), out.data(), &length, md, nullptr);
    out.resize(length);
    return out;
}

// A null issuer makes the certificate self-signed: subject and issuer name are then the same.
inline MadeCertificate makeCertificate(
    const std::string& commonName, const MadeCertificate* issuer, long serial)
{
    MadeCertificate made;
    made.key.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    made.certificate.reset(X509_new());
    X509* x = made.certificate.get();
    // The version field counts from zero, so 2 means X.509 version 3.
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), serial);
    X509_gmtime_adj(X509_getm_notBefore(x), 0);
    X509_gmtime_adj(X509_getm_notAfter(x), 86400);
    X509_NAME* subject = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(
        subject, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
    X509_set_issuer_name(x, issuer ? X509_get_subject_name(issuer->certificate.get()) : subject);
    X509_set_pubkey(x, made.key.get());
    // Signing comes after all fields are set, because the signature covers them.
    X509_sign(x, issuer ? issuer->key.get() : made.key.get(), EVP_sha256());

    // The first call only measures. The second writes and advances the pointer it is given, hence
    // the separate variable, which is set anew for the public key.
    const int derLength = i2d_X509(x, nullptr);
    made.der.resize(static_cast<std::size_t>(derLength));
    unsigned char* out = made.der.data();
    i2d_X509(x, &out);
    const int spkiLength = i2d_PUBKEY(made.key.get(), nullptr);
    made.spki.resize(static_cast<std::size_t>(spkiLength));
    out = made.spki.data();
    i2d_PUBKEY(made.key.get(), &out);
    return made;
}

// Leaf first, as a server presents it.
struct MadeChain
{
    MadeCertificate root = makeCertificate("Test Root", nullptr, 1);
    MadeCertificate intermediate = makeCertificate("Test Intermediate", &root, 2);
    MadeCertificate leaf = makeCertificate("www.example.test", &intermediate, 3);

    // The pointers refer to members of this object and are valid only while it lives.
    std::vector<const MadeCertificate*> presented() const { return { &leaf, &intermediate, &root }; }
};

} // namespace vantrel::zonechecks::testing
