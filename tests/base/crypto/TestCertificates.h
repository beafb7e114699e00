#pragma once

// Certificates made in-process for the tests: EC P-256 keys, fixed validity periods.

#include "crypto/Handles.h"

#include <openssl/err.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vantrel::testing {

struct Issued
{
    crypto::PKeyHandle key;
    crypto::X509Handle certificate;
};

struct Blueprint
{
    std::string commonName;
    bool isCA = false;
    std::int64_t notBefore = 0;
    std::int64_t notAfter = 0;
    std::vector<std::pair<int, std::string>> extensions; // NID and configuration text
};

inline Issued makeCertificate(const Blueprint& plan, const Issued* issuer)
{
    Issued made;
    made.key.reset(EVP_EC_gen("P-256"));
    made.certificate.reset(X509_new());
    if (!made.key || !made.certificate)
        throw std::runtime_error("cannot make a test certificate");
    X509* cert = made.certificate.get();
    X509_set_version(cert, X509_VERSION_3);
    static long serial = 1;
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial++);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(plan.commonName.c_str()), -1, -1, 0);
    X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer->certificate.get()) : name);
    ASN1_TIME_set(X509_getm_notBefore(cert), static_cast<time_t>(plan.notBefore));
    ASN1_TIME_set(X509_getm_notAfter(cert), static_cast<time_t>(plan.notAfter));
    X509_set_pubkey(cert, made.key.get());

    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer ? issuer->certificate.get() : cert, cert, nullptr, nullptr, 0);
    auto extensions = plan.extensions;
    extensions.emplace_back(NID_basic_constraints, plan.isCA ? "critical,CA:TRUE" : "critical,CA:FALSE");
    extensions.emplace_back(NID_subject_key_identifier, "hash");
    if (plan.isCA)
        extensions.emplace_back(NID_key_usage, "critical,keyCertSign,cRLSign");
    for (const auto& [nid, value] : extensions) {
        X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
        if (!extension || X509_add_ext(cert, extension, -1) != 1)
            throw std::runtime_error("cannot add a test extension");
        X509_EXTENSION_free(extension);
    }
    if (X509_sign(cert, issuer ? issuer->key.get() : made.key.get(), EVP_sha256()) <= 0)
        throw std::runtime_error("cannot sign a test certificate");
    ERR_clear_error();
    return made;
}

} // namespace vantrel::testing
