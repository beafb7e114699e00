/*
 * Turns the certificates, keys and requests found in one or more inputs into files of one chosen
 * format. convert loads all inputs into a single Working, drops repeated certificates, picks the
 * leaf, orders the others behind it and derives the base name; then one of four writers fills
 * w.files. The writers rely on that order: they take leaf, chain, key and baseName as settled and
 * add only files and warnings. Problems that rule out the output go through fail, lesser ones
 * become warnings in the result.
 */
#include "engine/Convert.h"

#include "crypto/Encoded.h"
#include "engine/Describe.h"
#include "engine/DescribeDER.h"
#include "engine/EngineError.h"
#include "engine/FileNames.h"
#include "engine/Loaded.h"
#include "engine/Providers.h"
#include "engine/Workers.h"

#include "certificates/JKS.h"
#include "basics/TextRules.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <type_traits>
#include <variant>

namespace vantrel::engine {

namespace {

using protocol::EngineFailure;
using protocol::OutputFile;
using Code = EngineFailure::Code;

constexpr const char* certificateType = "public.x509-certificate";
constexpr const char* pkcs12Type = "com.rsa.pkcs-12";
constexpr const char* dataType = "public.data";

// Used for both the encryption and the MAC of a PKCS#12 file.
constexpr int pkcs12Iterations = 2048;

Bytes textBytes(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

// What a writer produced. A failed write would be a silently empty or cut-off file; fail instead.
Bytes written(std::optional<Bytes> bytes, std::string_view what)
{
    if (!bytes || bytes->empty())
        fail(Code::internalError, std::string(what) + " could not be written: " + libraryReason() + ".", libraryErrors());
    return std::move(*bytes);
}

std::string certificatePEM(X509* certificate)
{
    const Bytes bytes =
        written(crypto::writtenToMemory([&](BIO* bio) { return PEM_write_bio_X509(bio, certificate); }), "The certificate");
    return std::string(bytes.begin(), bytes.end());
}

Bytes certificateDERChecked(X509* certificate)
{
    return written(certificateDER(certificate), "The certificate");
}

std::string requestPEM(X509_REQ* request)
{
    const Bytes bytes = written(crypto::writtenToMemory([&](BIO* bio) { return PEM_write_bio_X509_REQ(bio, request); }),
                                "The certificate request");
    return std::string(bytes.begin(), bytes.end());
}

// With neither cipher nor passphrase the PKCS#8 comes out unencrypted. writeDER puts it into a
// file as it is; writeJKS passes it on and then wipes its copy.
Bytes keyPKCS8DER(EVP_PKEY* key)
{
    return written(crypto::writtenToMemory([&](BIO* bio) {
                       return i2d_PKCS8PrivateKey_bio(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
                   }),
                   "The private key");
}

// A missing passphrase and an empty one both give an unencrypted key; any other gives PKCS#8
// encrypted with AES-256-CBC.
std::string keyPEM(EVP_PKEY* key, const std::optional<std::string>& passphrase)
{
    std::optional<Bytes> bytes;
    if (passphrase && !passphrase->empty()) {
        // The copy exists for the duration of the write and is wiped below; the caller's string
        // stays as it is.
        std::string password = *passphrase;
        bytes = crypto::writtenToMemory([&](BIO* bio) {
            return PEM_write_bio_PKCS8PrivateKey(bio, key, EVP_aes_256_cbc(), password.data(),
                                                 static_cast<int>(password.size()), nullptr, nullptr);
        });
        OPENSSL_cleanse(password.data(), password.size());
    } else {
        bytes = crypto::writtenToMemory([&](BIO* bio) {
            return PEM_write_bio_PKCS8PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
        });
    }
    const Bytes text = written(std::move(bytes), "The private key");
    return std::string(text.begin(), text.end());
}

// The library wants the issuer first, so the arguments change places. It judges by names and
// extensions such as key identifiers and does not verify the signature.
bool isIssuedBy(X509* subject, X509* issuer)
{
    return X509_check_issued(issuer, subject) == X509_V_OK;
}

// What one conversion works with; the combined container owns every object the lists borrow.
struct Working
{
    Loaded combined;
    // Without duplicates and in input order; `leaf` and `chain` divide up this list.
    std::vector<X509*> certificates;
    std::vector<EVP_PKEY*> keys;
    std::vector<X509_REQ*> requests;
    // The first of `keys`, or null. The further keys matter only to the count in writeDER.
    EVP_PKEY* key = nullptr;
    // Null only when there are no certificates at all.
    X509* leaf = nullptr;
    std::vector<X509*> chain;
    std::string baseName;
    std::vector<std::string> warnings;
    std::vector<OutputFile> files;
};

// combineChain takes effect only with a leaf, and appendKey only within the combined file; in the
// other cases the key gets a file of its own.
void writePEM(Working& w, const protocol::ConversionRequest::PEMOptions& options)
{
    std::optional<std::string> keyText;
    if (w.key)
        keyText = keyPEM(w.key, options.keyPassphrase);

    const auto chainText = [&] {
        std::string text;
        for (X509* certificate : w.chain)
            text += certificatePEM(certificate);
        return text;
    };

    if (options.combineChain && w.leaf) {
        // The leaf goes first and its issuers follow, the order TLS servers expect in a chain
        // file.
        std::string text = certificatePEM(w.leaf) + chainText();
        if (options.appendKey && keyText)
            text += *keyText;
        w.files.push_back({w.baseName + "-fullchain.pem", textBytes(text), certificateType});
        if (keyText && !options.appendKey)
            w.files.push_back({w.baseName + "-key.pem", textBytes(*keyText), dataType});
    } else {
        if (w.leaf)
            w.files.push_back({w.baseName + ".pem", textBytes(certificatePEM(w.leaf)), certificateType});
        if (!w.chain.empty())
            w.files.push_back({w.baseName + "-chain.pem", textBytes(chainText()), certificateType});
        if (keyText)
            w.files.push_back({w.baseName + "-key.pem", textBytes(*keyText), dataType});
    }

    // A single request takes the base name; several are numbered from 1, as request-1.pem and
    // request-2.pem.
    for (std::size_t i = 0; i < w.requests.size(); ++i) {
        const std::string name =
            w.requests.size() == 1 ? w.baseName + "-request.pem" : "request-" + std::to_string(i + 1) + ".pem";
        w.files.push_back({name, textBytes(requestPEM(w.requests[i])), dataType});
    }
}

void writeDER(Working& w)
{
    // Counts every key, not just the one in use, so nothing is dropped silently: a certificate
    // with its key makes 2 and is refused. The same certificate given twice counts once, since
    // convert has merged it. A count of 0 fails here too.
    const std::size_t count = w.certificates.size() + w.keys.size() + w.requests.size();
    if (count != 1) {
        fail(Code::unsupported, "A DER file holds exactly one object, but " + std::to_string(count)
                                    + " were given. Choose PEM, PKCS#12 or JKS to keep them together.");
    }
    // Exactly one of the three lists has an element by now, so the last branch can take the
    // request without a check.
    if (!w.certificates.empty())
        w.files.push_back({w.baseName + ".cer", certificateDERChecked(w.certificates.front()), certificateType});
    else if (!w.keys.empty())
        w.files.push_back({"key.der", keyPKCS8DER(w.keys.front()), dataType});
    else
        w.files.push_back({"request.der", written(requestDER(w.requests.front()), "The certificate request"), dataType});
}

// PKCS#12 and keystores hold a key only with its certificate.
void requireKeyFitsLeaf(const Working& w)
{
    // Callers make sure of w.leaf first. chooseLeaf prefers a certificate that fits the key, so a
    // mismatch with the leaf means that none of them fits.
    if (w.key && X509_check_private_key(w.leaf, w.key) != 1) {
        ERR_clear_error();
        fail(Code::unsupported, "The private key does not belong to any of the certificates.");
    }
}

void writePKCS12(Working& w, const protocol::ConversionRequest::PKCS12Options& options)
{
    if (!w.leaf)
        fail(Code::unsupported, "A PKCS#12 file needs at least one certificate.");
    requireKeyFitsLeaf(w);
    if (!w.key)
        w.warnings.push_back("No private key was given; the PKCS#12 holds certificates only.");
    const std::vector<X509*> others = options.includeChain ? w.chain : std::vector<X509*>{};
    Bytes data = makePKCS12(w.key, w.leaf, others, options.passphrase, options.friendlyName, options.legacy);
    w.files.push_back({w.baseName + ".p12", std::move(data), pkcs12Type});
    if (!w.requests.empty())
        w.warnings.push_back("Certificate requests cannot go into a PKCS#12 file and were left out.");
}

void writeJKS(Working& w, const protocol::ConversionRequest::JKSOptions& options)
{
    namespace JKS = certificates::JKS;
    if (!w.leaf)
        fail(Code::unsupported, "A Java keystore needs at least one certificate.");
    requireKeyFitsLeaf(w);

    // Java looks up aliases in this kind of keystore in lower case, so one stored with capitals
    // would not be found.
    const std::string alias =
        text::lowercased(options.alias && !options.alias->empty() ? *options.alias : w.baseName);
    // The leaf has to come first: Java takes the first certificate of a key entry as the one
    // belonging to the key.
    std::vector<Bytes> certificateList{certificateDERChecked(w.leaf)};
    for (X509* certificate : w.chain)
        certificateList.push_back(certificateDERChecked(certificate));

    const Date now{std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count()};
    std::vector<JKS::KeyEntry> keys;
    std::vector<JKS::TrustedEntry> trusted;
    if (w.key) {
        keys.push_back({alias, keyPKCS8DER(w.key), certificateList});
    } else {
        w.warnings.push_back("No private key was given; the keystore holds trusted certificates only.");
        // Each trusted entry needs its own alias: with "shop" and three certificates they are
        // shop, shop-1 and shop-2.
        for (std::size_t i = 0; i < certificateList.size(); ++i)
            trusted.push_back({i == 0 ? alias : alias + "-" + std::to_string(i), certificateList[i]});
    }
    auto written = JKS::write(keys, trusted, options.passphrase, now);
    // The unencrypted keys are wiped before the result is looked at, because the failure branches
    // below leave the function.
    for (auto& entry : keys)
        OPENSSL_cleanse(entry.pkcs8.data(), entry.pkcs8.size());
    if (!written.ok()) {
        if (written.error().kind == JKS::Failure::Kind::aliasTooLong)
            fail(Code::unsupported, "The alias is too long for a Java keystore (65 535 bytes at most).");
        fail(Code::internalError, "The Java keystore could not be written.", libraryErrors());
    }
    w.files.push_back({w.baseName + ".jks", std::move(*written), dataType});
    if (!w.requests.empty())
        w.warnings.push_back("Certificate requests cannot go into a Java keystore and were left out.");
}

} // namespace

// Tries its rules in turn: a certificate that fits the key, a non-CA certificate issued by another
// one in the list, any non-CA certificate, and at last simply the first. A key that fits nothing
// falls through to the later rules, and the caller has to notice the mismatch. The result is
// borrowed from the list.
X509* chooseLeaf(EVP_PKEY* key, const std::vector<X509*>& certificates)
{
    if (key) {
        for (X509* certificate : certificates) {
            if (X509_check_private_key(certificate, key) == 1) {
                ERR_clear_error();
                return certificate;
            }
        }
    }
    ERR_clear_error();
    X509* chosen = nullptr;
    for (X509* certificate : certificates) {
        // 0 means not a CA; the library has several nonzero values for different kinds of CA, so
        // the test is against 0 rather than for 1.
        if (X509_check_ca(certificate) != 0)
            continue;
        // The certificate itself is left out, or a self-signed one would count as having its
        // issuer in the list.
        const bool issuedByAnother = std::any_of(certificates.begin(), certificates.end(), [&](X509* other) {
            return other != certificate && isIssuedBy(certificate, other);
        });
        if (issuedByAnother) {
            chosen = certificate;
            break;
        }
    }
    // Reached when no non-CA certificate has its issuer at hand, as with a server certificate
    // given alone or among unrelated CAs.
    if (!chosen) {
        const auto notCA = std::find_if(certificates.begin(), certificates.end(),
                                        [](X509* certificate) { return X509_check_ca(certificate) == 0; });
        if (notCA != certificates.end())
            chosen = *notCA;
        else if (!certificates.empty())
            chosen = certificates.front();
    }
    // The issuer checks above are only trials; whatever they queued must not appear as the reason
    // for a later failure.
    ERR_clear_error();
    return chosen;
}

// Follows the issuers upwards from the leaf, which must not be null. Gives the others in that
// order, without the leaf, and the number that did not fit; those stand at the end in their input
// order.
std::pair<std::vector<X509*>, std::size_t> orderChain(X509* leaf, std::vector<X509*> rest)
{
    std::vector<X509*> ordered;
    X509* current = leaf;
    for (;;) {
        const auto issuer = std::find_if(rest.begin(), rest.end(), [&](X509* candidate) {
            return candidate != current && isIssuedBy(current, candidate);
        });
        if (issuer == rest.end())
            break;
        X509* next = *issuer;
        // Each issuer found leaves `rest`, so the loop ends even if certificates issue one another
        // in a circle.
        rest.erase(issuer);
        ordered.push_back(next);
        // A self-issued certificate is the top of the chain. With Root, Other and Intermediate in
        // `rest`, the result is Intermediate, Root, Other, and the number left is 1.
        if (isIssuedBy(next, next))
            break;
        current = next;
    }
    ERR_clear_error();
    const std::size_t left = rest.size();
    ordered.insert(ordered.end(), rest.begin(), rest.end());
    return {std::move(ordered), left};
}

Bytes makePKCS12(EVP_PKEY* key, X509* leaf, const std::vector<X509*>& others, const std::string& passphrase,
                 const std::optional<std::string>& friendlyName, bool legacy)
{
    Loaded::checkPKCS12Passphrase(passphrase);
    // The library takes the passphrase as a C string: one with a NUL would be cut there silently and
    // the file protected by less than the user typed.
    if (passphrase.find('\0') != std::string::npos)
        fail(Code::unsupported, "A PKCS#12 passphrase cannot contain a NUL character.");

    crypto::X509ListHandle stack(sk_X509_new_null());
    if (!stack)
        fail(Code::internalError, "PKCS#12 creation failed: " + libraryReason() + ".", libraryErrors());
    for (X509* certificate : others) {
        if (sk_X509_push(stack.get(), certificate) <= 0)
            fail(Code::internalError, "PKCS#12 creation failed: " + libraryReason() + ".", libraryErrors());
    }

    // An empty name is passed as null, the same as no name.
    const char* name = friendlyName && !friendlyName->empty() ? friendlyName->c_str() : nullptr;
    // `legacy` picks triple DES for the key and 40-bit RC2 for the certificates, with a SHA-1 MAC
    // below, for readers that know only the old schemes. Otherwise both use AES-256-CBC, with
    // SHA-256 for the MAC.
    const int keyEncryption = legacy ? NID_pbe_WithSHA1And3_Key_TripleDES_CBC : NID_aes_256_cbc;
    const int certificateEncryption = legacy ? NID_pbe_WithSHA1And40BitRC2_CBC : NID_aes_256_cbc;
    // OpenSSL keeps RC2 in its legacy provider, which is not loaded by default, so the schemes
    // must be provided for before PKCS12_create uses them.
    provideForScheme(keyEncryption);
    provideForScheme(certificateEncryption);
    // No MAC from this call (-1): it is set below with the digest chosen here.
    crypto::PKCS12Handle pkcs12(PKCS12_create(passphrase.c_str(), name, key, leaf, stack.get(), keyEncryption,
                                      certificateEncryption, pkcs12Iterations, -1, 0));
    if (!pkcs12)
        fail(Code::internalError, "PKCS#12 creation failed: " + libraryReason() + ".", libraryErrors());

    const EVP_MD* macDigest = legacy ? EVP_sha1() : EVP_sha256();
    // The length -1 makes the library measure the passphrase up to its NUL. A null salt of length
    // 0 makes it generate a random one.
    if (PKCS12_set_mac(pkcs12.get(), passphrase.c_str(), -1, nullptr, 0, pkcs12Iterations, macDigest) != 1)
        fail(Code::internalError, "PKCS#12 MAC could not be set: " + libraryReason() + ".", libraryErrors());

    std::optional<Bytes> data = crypto::writtenToMemory([&](BIO* bio) { return i2d_PKCS12_bio(bio, pkcs12.get()); });
    if (!data || data->empty())
        fail(Code::internalError, "PKCS#12 creation failed: " + libraryReason() + ".", libraryErrors());
    return std::move(*data);
}

protocol::ConversionResult convert(const protocol::ConversionRequest& request)
{
    Working w;
    for (const Bytes& input : request.inputs) {
        // `loaded` ends with each round, so its items move into w.combined, which keeps the
        // objects alive. The borrowed pointers are collected only after the last input.
        Loaded loaded = Loaded::load(input, request.inputPassphrase);
        std::move(loaded.items.begin(), loaded.items.end(), std::back_inserter(w.combined.items));
        w.combined.warnings.insert(w.combined.warnings.end(), loaded.warnings.begin(), loaded.warnings.end());
    }

    // The same certificate read from two inputs is two objects with equal DER, so the bytes are
    // compared, not the pointers. The first one stays.
    std::vector<Bytes> seen;
    for (X509* certificate : w.combined.certificates()) {
        Bytes der = certificateDERChecked(certificate);
        if (std::find(seen.begin(), seen.end(), der) != seen.end())
            continue;
        seen.push_back(std::move(der));
        w.certificates.push_back(certificate);
    }
    w.keys = w.combined.privateKeys();
    w.requests = w.combined.certificateRequests();

    w.warnings = w.combined.warnings;
    if (w.keys.size() >= 2)
        w.warnings.push_back("Several private keys were given; only the first one is used.");
    w.key = w.keys.empty() ? nullptr : w.keys.front();

    w.leaf = chooseLeaf(w.key, w.certificates);
    for (X509* certificate : w.certificates) {
        // Comparing pointers is enough here, since each certificate is in the list only once.
        if (certificate != w.leaf)
            w.chain.push_back(certificate);
    }
    if (w.leaf) {
        auto [ordered, unchained] = orderChain(w.leaf, std::move(w.chain));
        w.chain = std::move(ordered);
        if (unchained == 1)
            w.warnings.push_back("1 certificate does not chain to the others; appended at the end.");
        else if (unchained > 1)
            w.warnings.push_back(std::to_string(unchained)
                                 + " certificates do not chain to the others; appended at the end.");
    }

    // Without a certificate the names start with "key", so a single request written as PEM becomes
    // key-request.pem.
    w.baseName = w.leaf ? conversionBaseName(certificateInfo(w.leaf).displayName()) : "key";

    // The alternatives are told apart by type at compile time. The last branch takes whatever was
    // not named before, so a new format needs its own branch ahead of it.
    std::visit(
        [&](const auto& format) {
            using Format = std::decay_t<decltype(format)>;
            if constexpr (std::is_same_v<Format, coding::Case<"pem", protocol::ConversionPEMOptions>>)
                writePEM(w, format.value);
            else if constexpr (std::is_same_v<Format, coding::Case<"der">>)
                writeDER(w);
            else if constexpr (std::is_same_v<Format, coding::Case<"pkcs12", protocol::ConversionPKCS12Options>>)
                writePKCS12(w, format.value);
            else
                writeJKS(w, format.value);
        },
        request.output);

    // Only PEM output can get here with no files; the other writers refuse input that holds
    // nothing for them.
    if (w.files.empty())
        fail(Code::invalidInput, "Nothing to convert.");
    // The chain count covers all of w.chain, including certificates that did not chain and those
    // that includeChain kept out of a PKCS#12 file.
    return protocol::ConversionResult{std::move(w.files), std::move(w.warnings), w.leaf ? 1 : 0,
                                      static_cast<std::int64_t>(w.chain.size()), w.key != nullptr};
}

EngineResponse handleConvert(const protocol::ConversionRequest& request)
{
    return protocol::response::Converted{convert(request)};
}

} // namespace vantrel::engine
