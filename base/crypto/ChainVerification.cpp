/*
 * Verifies a certificate chain with OpenSSL and copies the outcome into a plain result. A fresh
 * context is initialised, configured from the options and then run. A failure before the run sets
 * only setupFailure, while a rejected chain is reported through trusted, error and the chain as
 * far as it was built.
 */
#include "crypto/ChainVerification.h"

#include <openssl/err.h>

namespace vantrel::crypto {

bool isIPAddress(const std::string& host)
{
    const ASN1OctetStringHandle address(a2i_IPADDRESS(host.c_str()));
    // A failed parse may leave an error queued; clearing drops that one and whatever this thread
    // had queued before.
    ERR_clear_error();
    return address != nullptr;
}

namespace {

std::optional<VerifySetupFailure> configure(X509_STORE_CTX* context, const VerifyOptions& options)
{
    X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(context);
    if (options.sslServer && (X509_STORE_CTX_set_purpose(context, X509_PURPOSE_SSL_SERVER) != 1 ||
                              X509_STORE_CTX_set_trust(context, X509_TRUST_SSL_SERVER) != 1))
        return VerifySetupFailure::contextInit;
    if (!options.host.empty()) {
        // An address has to go to the IP check: set as a host name, it would be compared with the
        // certificate's DNS names instead of its IP entries.
        const int set = isIPAddress(options.host)
                            ? X509_VERIFY_PARAM_set1_ip_asc(param, options.host.c_str())
                            : X509_VERIFY_PARAM_set1_host(param, options.host.c_str(), options.host.size());
        if (set != 1)
            return VerifySetupFailure::hostName;
        X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    }
    if (options.partialChain && X509_VERIFY_PARAM_set_flags(param, X509_V_FLAG_PARTIAL_CHAIN) != 1)
        return VerifySetupFailure::contextInit;
    if (options.time)
        X509_VERIFY_PARAM_set_time(param, static_cast<time_t>(*options.time));
    return std::nullopt;
}

ChainVerification run(X509* leaf, std::span<X509* const> intermediates, X509_STORE* store,
                      const VerifyOptions& options)
{
    ChainVerification out;
    // The pushes below take no references, so this list must free only itself. Declared before the
    // context, it is destroyed after it, and the context never holds a dangling list.
    X509ListHandle untrusted(sk_X509_new_null());
    X509StoreContextHandle context(X509_STORE_CTX_new());
    if (!untrusted || !context) {
        out.setupFailure = VerifySetupFailure::noContext;
        return out;
    }
    for (X509* certificate : intermediates) {
        if (certificate && sk_X509_push(untrusted.get(), certificate) <= 0) {
            out.setupFailure = VerifySetupFailure::noContext;
            return out;
        }
    }
    if (X509_STORE_CTX_init(context.get(), store, leaf, untrusted.get()) != 1) {
        out.setupFailure = VerifySetupFailure::contextInit;
        return out;
    }
    if (auto failure = configure(context.get(), options)) {
        out.setupFailure = failure;
        return out;
    }
    out.trusted = X509_verify_cert(context.get()) == 1;
    out.error = X509_STORE_CTX_get_error(context.get());
    out.errorDepth = X509_STORE_CTX_get_error_depth(context.get());
    // The context only lends this certificate and those of the chain below, so each gets its own
    // reference to outlive the context.
    if (!out.trusted)
        out.failedCertificate = sharedCertificate(X509_STORE_CTX_get_current_cert(context.get()));
    if (STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(context.get())) {
        for (int i = 0; i < sk_X509_num(chain); ++i)
            out.chain.push_back(sharedCertificate(sk_X509_value(chain, i)));
    }
    return out;
}

} // namespace

ChainVerification verifyChain(X509* leaf, std::span<X509* const> intermediates, X509_STORE* store,
                              const VerifyOptions& options)
{
    ChainVerification out = run(leaf, intermediates, store, options);
    ERR_clear_error();
    return out;
}

} // namespace vantrel::crypto
