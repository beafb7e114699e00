/*
 * Turns the bytes of a PEM text, a DER object, a PKCS#12 file or a Java keystore into a Loaded: a
 * list of owned library objects, plus warnings about parts that were passed over. load picks the
 * PEM or the DER path, and the DER path tries one format after another until one decodes. Before
 * passphrase-based decryption of PKCS#8 and PKCS#12 data, the cost of the key derivation is
 * charged to a DerivationBudget and the needed algorithms are loaded. The library's error queue is
 * shared state: it is cleared between attempts so that a reported reason belongs to the object
 * that failed.
 */
#include "engine/Loaded.h"

#include "certificates/JKS.h"
#include "certificates/PEMScanner.h"
#include "engine/AlgorithmParameters.h"
#include "engine/DerivationCost.h"
#include "engine/EngineBuild.h"
#include "engine/EngineError.h"
#include "engine/Parallel.h"
#include "engine/Providers.h"

#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace vantrel::engine {

using certificates::KeyInfo;
using certificates::PEMBlock;
using protocol::EngineFailure;
using Code = EngineFailure::Code;

namespace {

// These texts are shared by the PEM, DER and PKCS#12 paths, so one cause reads the same wherever
// it is found.
constexpr const char* pkcs12PassphraseNeeded = "This PKCS#12 file is protected; a passphrase is needed.";
constexpr const char* pkcs12WrongPassphrase = "The passphrase does not open this PKCS#12 file.";
constexpr const char* keyPassphraseNeeded = "This private key is encrypted; a passphrase is needed.";
constexpr const char* keyWrongPassphrase = "The passphrase does not decrypt this private key.";

// Says whether a failure carries the lines of the library's error queue. With none, the message
// stands alone, as for causes the library did not report.
enum class Lines { none, library };

// Throws through fail. With Lines::library the error queue is read here, so a caller must not
// clear it beforehand.
[[noreturn]] void failLoading(Code code, std::string message, Lines lines = Lines::none)
{
    fail(code, std::move(message), lines == Lines::library ? libraryErrors() : std::vector<std::string>{});
}

// Given to the PEM readers of objects that are never encrypted, so the library never falls back to
// asking on a terminal.
int noPassphrase(char*, int, int, void*)
{
    return 0;
}

std::string curlyQuoted(std::string_view text)
{
    return "\u201C" + std::string(text) + "\u201D";
}

// Refuses an input of more objects than one reply can describe, before any is read.
void checkCount(std::string_view holder, std::size_t count, std::string_view noun)
{
    // The limit itself is allowed: exactly maxItems objects pass.
    if (count <= Loaded::maxItems)
        return;
    failLoading(Code::unsupported, "This " + std::string(holder) + " holds " + groupedDigits(count) + " " +
                                       std::string(noun) + "; inputs of more than " +
                                       groupedDigits(Loaded::maxItems) + " objects are refused.");
}

void addCertificate(Loaded& into, crypto::X509Handle certificate)
{
    into.items.emplace_back(Loaded::Certificate{std::move(certificate)});
}

// The encryption algorithm of a PKCS#8 key block ("ENCRYPTED PRIVATE KEY"), with what holds it;
// none for any other block.
struct SealedKey
{
    // Owns the structure that `algorithm` points into, so the pointer is valid only as long as
    // this handle lives.
    crypto::X509SigHandle sealed;
    const X509_ALGOR* algorithm = nullptr;
};

// Leaves `algorithm` null when the label differs, the block has no DER or the DER does not decode;
// the callers test that pointer alone.
SealedKey sealedKey(const PEMBlock& block)
{
    SealedKey key;
    if (block.label != "ENCRYPTED PRIVATE KEY" || !block.der)
        return key;
    const unsigned char* cursor = block.der->data();
    key.sealed.reset(d2i_X509_SIG(nullptr, &cursor, static_cast<long>(block.der->size())));
    if (key.sealed)
        X509_SIG_get0(key.sealed.get(), &key.algorithm, nullptr);
    // A failed trial decode must not show up later as the reason for something else.
    ERR_clear_error();
    return key;
}

// Charges the derivation a PKCS#8 key block runs with the passphrase.
void chargePEMKey(const PEMBlock& block, const std::optional<std::string>& passphrase, DerivationBudget& budget)
{
    if (!passphrase || passphrase->empty())
        return;
    // Keys in the traditional form have no PKCS#8 algorithm and are not charged. Declaring the key
    // inside the condition keeps the structure alive while the budget reads from it.
    if (const SealedKey key = sealedKey(block); key.algorithm)
        budget.chargeEncryption(key.algorithm);
}

// Loads what decrypting an encrypted key block takes: its PKCS#8 scheme, or the cipher its RFC 1421
// DEK-Info header names.
void provideForPEMKey(const PEMBlock& block)
{
    if (const SealedKey key = sealedKey(block); key.algorithm) {
        provideForEncryption(key.algorithm);
        return;
    }
    const std::string_view text = block.text;
    constexpr std::string_view header = "DEK-Info:";
    const auto at = text.find(header);
    if (at == std::string_view::npos)
        return;
    std::string_view name = text.substr(at + header.size());
    // When nothing but blanks follows, the search gives npos; the minimum with the size then
    // empties the view instead of stepping past its end.
    name.remove_prefix(std::min(name.find_first_not_of(" \t"), name.size()));
    // The name ends at the comma before the initialisation vector, or at the end of the line.
    // "DEK-Info: AES-256-CBC,0A1B" gives "AES-256-CBC".
    provideCipher(name.substr(0, name.find_first_of(",\n")));
}

// Reads one block according to its label and appends what it holds. A private key that cannot be
// read ends the whole load with a failure, while other undecodable or unsupported blocks leave a
// warning and the load goes on.
void addPEMBlock(Loaded& loaded, const PEMBlock& block, const std::optional<std::string>& passphrase)
{
    crypto::BIOHandle bio = memoryBIO(block.text);
    const std::string& label = block.label;
    // Takes the reason from the error queue, so it must run before loadPEM clears the queue after
    // the block.
    const auto couldNotDecode = [&](std::string_view shown) {
        loaded.warnings.push_back("A " + std::string(shown) + " block could not be decoded: " + libraryReason() + ".");
    };

    if (label == "CERTIFICATE" || label == "X509 CERTIFICATE" || label == "TRUSTED CERTIFICATE") {
        // A trusted certificate has OpenSSL's trust settings after the certificate itself, which
        // the AUX reader accepts.
        crypto::X509Handle certificate(label == "TRUSTED CERTIFICATE"
                                   ? PEM_read_bio_X509_AUX(bio.get(), nullptr, noPassphrase, nullptr)
                                   : PEM_read_bio_X509(bio.get(), nullptr, noPassphrase, nullptr));
        if (certificate)
            addCertificate(loaded, std::move(certificate));
        else
            couldNotDecode(label);
    } else if (label == "CERTIFICATE REQUEST" || label == "NEW CERTIFICATE REQUEST") {
        crypto::X509ReqHandle request(PEM_read_bio_X509_REQ(bio.get(), nullptr, noPassphrase, nullptr));
        if (request)
            loaded.items.emplace_back(Loaded::CertificateRequest{std::move(request)});
        else
            couldNotDecode("CERTIFICATE REQUEST");
    } else if (block.isPrivateKey()) {
        // The password callback receives a raw pointer to this string, so the string has to
        // outlive the read. A missing passphrase becomes an empty string, for which the callback
        // reports length 0.
        const std::string password = passphrase.value_or(std::string());
        // The algorithms must be available before the read below, which decrypts as part of
        // decoding.
        if (passphrase && block.isEncryptedPrivateKey())
            provideForPEMKey(block);
        crypto::PKeyHandle key(PEM_read_bio_PrivateKey(bio.get(), nullptr, pemPassphraseCallback,
                                               const_cast<char*>(password.c_str())));
        const bool encrypted = block.isEncryptedPrivateKey();
        if (!key) {
            // The order separates the three causes: encrypted with no passphrase asks for one,
            // encrypted with a passphrase calls it wrong, and an unencrypted key that fails is bad
            // input.
            if (encrypted && !passphrase)
                failLoading(Code::passphraseRequired, keyPassphraseNeeded, Lines::library);
            if (encrypted)
                failLoading(Code::wrongPassphrase, keyWrongPassphrase, Lines::library);
            failLoading(Code::invalidInput, "The private key could not be decoded: " + libraryReason() + ".", Lines::library);
        }
        // The two PKCS#8 labels name their encoding themselves. Under another label, such as "RSA
        // PRIVATE KEY", the key is in the traditional form, and whether the block is encrypted
        // decides between the remaining two.
        KeyInfo::Encoding encoding = KeyInfo::Encoding::traditional;
        if (label == "ENCRYPTED PRIVATE KEY")
            encoding = KeyInfo::Encoding::pkcs8Encrypted;
        else if (label == "PRIVATE KEY")
            encoding = KeyInfo::Encoding::pkcs8;
        else if (encrypted)
            encoding = KeyInfo::Encoding::traditionalEncrypted;
        loaded.items.emplace_back(Loaded::PrivateKey{std::move(key), encoding, encrypted});
    } else if (label == "PUBLIC KEY" || label == "RSA PUBLIC KEY") {
        crypto::PKeyHandle key;
        if (label == "RSA PUBLIC KEY" && block.der) {
            // PKCS#1 RSAPublicKey (RFC 8017, appendix A.1.1).
            const unsigned char* cursor = block.der->data();
            // The decoder moves the pointer it is given, hence the separate cursor. The key type
            // has to be named because a PKCS#1 public key does not state its algorithm.
            key.reset(d2i_PublicKey(EVP_PKEY_RSA, nullptr, &cursor, static_cast<long>(block.der->size())));
        } else {
            key.reset(PEM_read_bio_PUBKEY(bio.get(), nullptr, noPassphrase, nullptr));
        }
        if (key)
            loaded.items.emplace_back(Loaded::PublicKey{std::move(key)});
        else
            couldNotDecode(label);
    } else if (label == "PKCS7") {
        crypto::PKCS7Handle bundle(PEM_read_bio_PKCS7(bio.get(), nullptr, noPassphrase, nullptr));
        if (!bundle)
            couldNotDecode("PKCS7");
        else if (Loaded::addCertificates(bundle.get(), loaded) == 0)
            loaded.warnings.emplace_back("The PKCS7 block holds no certificate.");
    } else if (label == "PKCS12") {
        loaded.warnings.push_back(label + " blocks are not supported yet.");
    } else {
        loaded.warnings.push_back("Skipped " + label + " block.");
    }
}

// Tries `attempt` with the password; an empty password is also tried as no password at all, as
// the MAC check does.
template <class Attempt>
auto withPassword(const std::string& password, Attempt attempt)
{
    // In PKCS#12 an empty password and no password give different derivation input: the first is
    // encoded as two zero bytes, the second as nothing. Files of both kinds exist, so a failed ""
    // is followed by a null pointer. The result of `attempt` must be testable as true or false.
    auto result = attempt(password.c_str(), static_cast<int>(password.size()));
    if (!result && password.empty())
        result = attempt(nullptr, 0);
    return result;
}

// How many derivations withPassword may run.
int attemptsFor(const std::string& password)
{
    // Has to stay in step with withPassword and pkcs12MACMatches, since the budget is charged with
    // this number before they run.
    return password.empty() ? 2 : 1;
}

// Reads the bags of a PKCS#12 file as PKCS12_parse does, but decrypts each encrypted safe and the
// first key once, and only after the budget has been charged; it also reads files without an
// integrity MAC (RFC 7292, section 4.2), which PKCS12_parse refuses when given a password. The
// first key and the certificates come back in bag order.
struct Bags
{
    crypto::PKeyHandle key;
    std::vector<crypto::X509Handle> certificates;
};

// An empty password that fails means the user has still to be asked for one; a non-empty one was
// wrong. The library's errors are dropped because the message goes out without them.
[[noreturn]] void pkcs12Locked(const std::string& password)
{
    ERR_clear_error();
    failLoading(password.empty() ? Code::passphraseRequired : Code::wrongPassphrase,
                password.empty() ? pkcs12PassphraseNeeded : pkcs12WrongPassphrase);
}

// Charges every shrouded key of the bags, before any is read: the first is decrypted, the others
// are what the file asks for. Loads what decrypting them takes.
void chargeKeys(const STACK_OF(PKCS12_SAFEBAG) * bags, DerivationBudget& budget, int attempts, int depth)
{
    // The count of a null stack is -1, so a nested bag without contents simply skips the loop.
    const int count = sk_PKCS12_SAFEBAG_num(bags);
    for (int index = 0; index < count; ++index) {
        const PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags, index);
        if (!bag)
            continue;
        const int type = PKCS12_SAFEBAG_get_nid(bag);
        if (type == NID_pkcs8ShroudedKeyBag) {
            const X509_ALGOR* algorithm = nullptr;
            if (const X509_SIG* shrouded = PKCS12_SAFEBAG_get0_pkcs8(bag))
                X509_SIG_get0(shrouded, &algorithm, nullptr);
            budget.chargeEncryption(algorithm, attempts);
            // Loaded now so that readBags finds the algorithm in place when it decrypts.
            provideForEncryption(algorithm);
        } else if (type == NID_safeContentsBag && depth < 4) {
            // The walk starts at depth 0 and goes down while the depth is below 4, so four levels
            // of nesting are followed and a fifth is ignored. readBags has the same limit; raising
            // it there alone would decrypt keys that were not charged.
            chargeKeys(PKCS12_SAFEBAG_get0_safes(bag), budget, attempts, depth + 1);
        }
    }
}

// Walks the bags in the same way as chargeKeys, which must have run on them first. One Bags is
// filled across all safes, so "first key" means the first of the file, not of a safe.
void readBags(const STACK_OF(PKCS12_SAFEBAG) * bags, const std::string& password, Bags& into, int depth)
{
    const int count = sk_PKCS12_SAFEBAG_num(bags);
    for (int index = 0; index < count; ++index) {
        const PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags, index);
        if (!bag)
            continue;
        switch (PKCS12_SAFEBAG_get_nid(bag)) {
        case NID_keyBag:
            if (!into.key)
                into.key.reset(EVP_PKCS82PKEY(PKCS12_SAFEBAG_get0_p8inf(bag)));
            break;
        case NID_pkcs8ShroudedKeyBag: {
            // Once a key is held, later shrouded keys are not decrypted, although they were
            // charged.
            if (into.key)
                break;
            crypto::PKCS8InfoHandle info(withPassword(password, [&](const char* pass, int length) {
                return crypto::PKCS8InfoHandle(PKCS12_decrypt_skey(bag, pass, length));
            }).release());
            // A key that does not decrypt with the password ends the load; it is not skipped in
            // favour of a later one.
            if (!info)
                pkcs12Locked(password);
            // If the decrypted data is not a key the library can read, the slot stays empty and a
            // later key bag may fill it.
            into.key.reset(EVP_PKCS82PKEY(info.get()));
            break;
        }
        case NID_certBag:
            // A certificate bag can also hold other certificate types, which are passed over. The
            // library returns an object of its own here, and the handle frees it.
            if (PKCS12_SAFEBAG_get_bag_nid(bag) == NID_x509Certificate) {
                if (crypto::X509Handle certificate{PKCS12_SAFEBAG_get1_cert(bag)})
                    into.certificates.push_back(std::move(certificate));
            }
            break;
        case NID_safeContentsBag:
            if (depth < 4)
                readBags(PKCS12_SAFEBAG_get0_safes(bag), password, into, depth + 1);
            break;
        default:
            break;
        }
    }
}

// Works in three passes. The first unpacks the plain safes and charges what is visible, the second
// decrypts the encrypted safes and charges the keys found inside, and the third reads the bags.
// Reading comes last so that no key is decrypted before the keys of every opened safe have been
// charged.
Loaded readPKCS12(PKCS12* pkcs12, const std::string& password, DerivationBudget& budget)
{
    crypto::PKCS7StackHandle safes(PKCS12_unpack_authsafes(pkcs12));
    if (!safes)
        failLoading(Code::invalidInput, "The PKCS#12 contents could not be read: " + libraryReason() + ".", Lines::library);
    const auto unreadable = [] {
        failLoading(Code::invalidInput, "The PKCS#12 contents could not be read: " + libraryReason() + ".", Lines::library);
    };
    const int attempts = attemptsFor(password);
    // What is charged first is all that can be seen without the passphrase (every encrypted safe,
    // the keys of the plain ones), so a file that asks too much is refused before any work.
    const int count = sk_PKCS7_num(safes.get());
    // Has one slot per safe, at the same index. An empty slot marks a safe that is not opened yet,
    // or one of a type that is not read.
    std::vector<crypto::SafeBagStackHandle> contents(static_cast<std::size_t>(count));
    for (int index = 0; index < count; ++index) {
        PKCS7* safe = sk_PKCS7_value(safes.get(), index);
        const int type = safe ? OBJ_obj2nid(safe->type) : NID_undef;
        if (type == NID_pkcs7_data) {
            contents[index].reset(PKCS12_unpack_p7data(safe));
            if (!contents[index])
                unreadable();
            chargeKeys(contents[index].get(), budget, attempts, 0);
        } else if (type == NID_pkcs7_encrypted) {
            // The encrypted content is optional in the structure, so both pointers are tested
            // before the algorithm is reached.
            if (safe->d.encrypted && safe->d.encrypted->enc_data) {
                budget.chargeEncryption(safe->d.encrypted->enc_data->algorithm, attempts);
                provideForEncryption(safe->d.encrypted->enc_data->algorithm);
            }
        }
    }
    for (int index = 0; index < count; ++index) {
        PKCS7* safe = sk_PKCS7_value(safes.get(), index);
        // Skips the safes the first pass has opened and those that are neither plain nor encrypted
        // with a password; the latter keep an empty slot, which the last pass leaves out.
        if (contents[index] || !safe || OBJ_obj2nid(safe->type) != NID_pkcs7_encrypted)
            continue;
        contents[index].reset(withPassword(password, [&](const char* pass, int length) {
            return crypto::SafeBagStackHandle(PKCS12_unpack_p7encdata(safe, pass, length));
        }).release());
        if (!contents[index])
            pkcs12Locked(password);
        // These keys were hidden by the encryption until now, so this is the earliest point at
        // which they can be charged.
        chargeKeys(contents[index].get(), budget, attempts, 0);
    }
    Bags bags;
    for (const auto& bagsOfSafe : contents) {
        if (bagsOfSafe)
            readBags(bagsOfSafe.get(), password, bags, 0);
    }
    // At most one key is kept, so a file with a key and three certificates counts as 4.
    checkCount("PKCS#12 file", bags.certificates.size() + (bags.key ? 1 : 0), "keys and certificates");

    // As PKCS12_parse orders them: the certificate of the key, the key, then the others.
    Loaded loaded;
    if (bags.key) {
        for (auto it = bags.certificates.begin(); it != bags.certificates.end(); ++it) {
            // A certificate that does not fit the key makes the library record an error. The mark
            // removes just those entries and leaves earlier ones in place.
            ERR_set_mark();
            const bool matches = X509_check_private_key(it->get(), bags.key.get()) == 1;
            ERR_pop_to_mark();
            if (matches) {
                addCertificate(loaded, std::move(*it));
                // Erasing makes the iterator invalid, so the loop must end right after it. The
                // certificates left over keep their order.
                bags.certificates.erase(it);
                break;
            }
        }
        loaded.items.emplace_back(Loaded::PrivateKey{std::move(bags.key), KeyInfo::Encoding::pkcs12, true});
    }
    for (auto& certificate : bags.certificates)
        addCertificate(loaded, std::move(certificate));
    return loaded;
}

// The name of the file's MAC algorithm when the library has no digest for it (PBMAC1, RFC 9579,
// for one): such a MAC never verifies, whatever the passphrase.
std::optional<std::string> uncheckableMAC(const PKCS12* pkcs12)
{
    // Stays null when the file has no MAC; the function then returns no name.
    const X509_ALGOR* algorithm = nullptr;
    PKCS12_get0_mac(nullptr, &algorithm, nullptr, nullptr, pkcs12);
    const ASN1_OBJECT* object = nullptr;
    if (algorithm)
        X509_ALGOR_get0(&object, nullptr, nullptr, algorithm);
    if (!object)
        return std::nullopt;
    const int nid = OBJ_obj2nid(object);
    // A fetch by name shows whether a loaded provider implements the digest. The error of a failed
    // fetch is dropped by the mark, since a missing digest is an answer here and not a failure.
    if (const char* name = nid != NID_undef ? OBJ_nid2sn(nid) : nullptr) {
        ERR_set_mark();
        const crypto::MDHandle digest(EVP_MD_fetch(nullptr, name, nullptr));
        ERR_pop_to_mark();
        if (digest)
            return std::nullopt;
        return std::string(name);
    }
    // The library has no name for this identifier, so it is shown as dotted numbers; the last
    // argument of OBJ_obj2txt asks for that form.
    char dotted[128] = {};
    OBJ_obj2txt(dotted, sizeof dotted, object, 1);
    return std::string(dotted);
}

// Whether the bytes can begin one of the DER (or BER) objects the readers take: every one is a
// SEQUENCE whose first element is a SEQUENCE, an INTEGER or an OBJECT IDENTIFIER, and whose
// length, when given, fits in the input. Random or text input fails here at once, instead of being
// copied and read once by every reader.
bool couldBeDER(std::span<const std::uint8_t> bytes)
{
    std::size_t at = 0;
    // The length of the element whose length octets start at `at`; none for the indefinite form.
    const auto length = [&](std::optional<std::size_t>& out) {
        if (at >= bytes.size())
            return false;
        const std::uint8_t first = bytes[at++];
        // Below 0x80 the octet is the length itself.
        if (first < 0x80) {
            out = first;
            return true;
        }
        // 0x80 is BER's indefinite form: the end is marked in the content, so there is no length
        // to compare.
        if (first == 0x80) {
            out.reset();
            return true;
        }
        // Otherwise the low seven bits say how many length octets follow. More than four are
        // refused, which also keeps the shifts below within a 32-bit size.
        const std::size_t octets = first & 0x7Fu;
        if (octets > 4 || bytes.size() - at < octets)
            return false;
        std::size_t value = 0;
        for (std::size_t index = 0; index < octets; ++index)
            value = (value << 8) | bytes[at++];
        out = value;
        return true;
    };
    if (bytes.size() < 4 || bytes[at++] != 0x30)
        return false;
    std::optional<std::size_t> outer;
    // A length larger than the rest of the input means a truncated file. A smaller one passes, so
    // bytes after the object do not fail this check.
    if (!length(outer) || (outer && *outer > bytes.size() - at))
        return false;
    // With the indefinite form the content may reach to the end of the input.
    const std::size_t contentEnd = outer ? at + *outer : bytes.size();
    if (at >= contentEnd)
        return false;
    const std::uint8_t inner = bytes[at++];
    if (inner != 0x30 && inner != 0x02 && inner != 0x06)
        return false;
    std::optional<std::size_t> first;
    if (!length(first))
        return false;
    // The length octets of the inner element may themselves run past the outer end. For 30 03 02
    // 82 01 00 the outer content ends at 5 while `at` is already 6; the minimum makes the room 0
    // instead of letting the unsigned subtraction wrap, and 256 is refused.
    return !first || *first <= contentEnd - std::min(at, contentEnd);
}

} // namespace

// Copies the bytes into a memory BIO, so the input need not outlive the result. Empty input gives
// an empty BIO; a failed allocation is thrown as internalError, so the handle returned is not
// null.
crypto::BIOHandle memoryBIO(std::span<const std::uint8_t> bytes)
{
    crypto::BIOHandle bio(BIO_new(BIO_s_mem()));
    if (!bio)
        failLoading(Code::internalError, "The engine could not allocate memory for the input.", Lines::library);
    std::size_t written = 0;
    while (written < bytes.size()) {
        // BIO_write takes its length as an int, so large inputs go in pieces of at most 1 GiB; 3
        // GiB takes three writes.
        const std::size_t chunk = std::min<std::size_t>(bytes.size() - written, 1u << 30);
        if (BIO_write(bio.get(), bytes.data() + written, static_cast<int>(chunk)) != static_cast<int>(chunk))
            failLoading(Code::internalError, "The engine could not allocate memory for the input.", Lines::library);
        written += chunk;
    }
    return bio;
}

crypto::BIOHandle memoryBIO(std::string_view text)
{
    return memoryBIO(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// Passes on the passphrase that the caller gave the PEM reader as `user`, which must be a
// NUL-terminated string. Returns the number of bytes written, without a terminator.
int pemPassphraseCallback(char* buffer, int size, int, void* user)
{
    if (!buffer || !user || size <= 0)
        return 0;
    const char* passphrase = static_cast<const char*>(user);
    const std::size_t length = std::strlen(passphrase);
    // A passphrase that does not fit is refused and not cut, since a shortened one would be a
    // different passphrase. With a buffer of 1024 bytes, 1023 are accepted and 1024 give 0.
    if (length == 0 || length >= static_cast<std::size_t>(size))
        return 0;
    std::memcpy(buffer, passphrase, length);
    return static_cast<int>(length);
}

// The entry point for every format. The result owns its objects and holds at least one; input that
// yields none is thrown as a failure.
Loaded Loaded::load(std::span<const std::uint8_t> bytes, const std::optional<std::string>& passphrase)
{
    if (bytes.empty())
        failLoading(Code::invalidInput, "The input is empty.");
    // Errors left on this thread by earlier work would otherwise be reported as the reason for a
    // failure in this input.
    ERR_clear_error();
    if (certificates::PEMScanner::looksLikePEM(bytes))
        return loadPEM(bytes, passphrase);
    return loadDER(bytes, passphrase);
}

// Goes over the blocks three times: certificates in parallel, then the charge for the keys, then
// all blocks in order. The items therefore come out in the order of the text, whichever thread
// finished first.
Loaded Loaded::loadPEM(std::span<const std::uint8_t> bytes, const std::optional<std::string>& passphrase)
{
    const std::vector<PEMBlock> blocks = certificates::PEMScanner::blocks(bytes);
    if (blocks.empty())
        failLoading(Code::invalidInput, "No PEM block found (BEGIN \u2026 END markers are missing or unbalanced).");
    checkCount("PEM text", blocks.size(), "blocks");
    // Certificates make up the large bundles: their blocks are read on several threads first, each
    // thread in a library context of its own, then every block is taken in order. A certificate
    // block that fails is read again in order, so its warning carries the library's reason.
    std::vector<crypto::X509Handle> certificates(blocks.size());
    // Each index writes to its own slot of a vector that does not change size, so no lock is
    // needed. Slots of other labels and of failed certificates stay empty, which sends those
    // blocks to addPEMBlock below.
    forEachOnThreads(blocks.size(), [&](std::size_t index) {
        const PEMBlock& block = blocks[index];
        if (block.label == "CERTIFICATE" || block.label == "X509 CERTIFICATE") {
            crypto::BIOHandle bio = memoryBIO(block.text);
            // Without a context for the thread no object is prepared, and the reader creates one
            // itself.
            OSSL_LIB_CTX* context = threadLibraryContext();
            X509* given = context ? X509_new_ex(context, nullptr) : nullptr;
            // The reader fills the object given; when the DER does not decode it frees it and clears
            // the pointer, when the PEM text is at fault it leaves it to us.
            if (X509* read = PEM_read_bio_X509(bio.get(), given ? &given : nullptr, noPassphrase, nullptr))
                certificates[index].reset(read);
            else
                X509_free(given);
            // The error queue belongs to the thread, and the next block this thread reads must
            // start with an empty one.
            ERR_clear_error();
        }
    });
    // The keys of one text share one budget, charged in full before any key is decrypted.
    DerivationBudget budget("private key");
    for (const PEMBlock& block : blocks)
        chargePEMKey(block, passphrase, budget);
    Loaded loaded;
    for (std::size_t index = 0; index < blocks.size(); ++index) {
        if (certificates[index])
            addCertificate(loaded, std::move(certificates[index]));
        else
            addPEMBlock(loaded, blocks[index], passphrase);
        // Clears what this block left behind, so that the next warning names its own cause.
        ERR_clear_error();
    }
    // Warnings travel with a result that has items. With no items there is no result to carry
    // them, so the first warning becomes the message of the failure.
    if (loaded.items.empty()) {
        failLoading(Code::invalidInput,
             loaded.warnings.empty() ? "No certificate, key or request found in the PEM text." : loaded.warnings.front());
    }
    return loaded;
}

// The first reader that decodes the bytes settles the format. Each one gets a new BIO, because a
// failed read has already consumed bytes. A failure after that point, such as a wrong passphrase,
// is thrown at once and does not lead on to the next reader.
Loaded Loaded::loadDER(std::span<const std::uint8_t> bytes, const std::optional<std::string>& passphrase)
{
    // Must come before the DER check: a keystore is a format of its own, not a DER SEQUENCE, and
    // would be turned away there.
    if (certificates::JKS::looksLikeKeystore(bytes))
        return loadJKS(bytes, passphrase);
    constexpr const char* notAnObject =
        "Not a certificate, private key, certificate request, PKCS#7, PKCS#12 or JKS file in PEM or DER form.";
    if (!couldBeDER(bytes))
        failLoading(Code::invalidInput, notAnObject);

    // Wraps the one object of a file in a Loaded. The item is moved, as the object inside has a
    // single owner.
    const auto single = [](Item item) {
        Loaded loaded;
        loaded.items.push_back(std::move(item));
        return loaded;
    };
    // Forgets the errors of the reader that did not fit, so they cannot be reported for a later
    // one.
    const auto nextReader = [] { ERR_clear_error(); };

    {
        crypto::BIOHandle bio = memoryBIO(bytes);
        if (crypto::PKCS12Handle pkcs12{d2i_PKCS12_bio(bio.get(), nullptr)})
            return loadPKCS12(pkcs12.get(), passphrase);
        nextReader();
    }
    {
        crypto::BIOHandle bio = memoryBIO(bytes);
        if (crypto::X509Handle certificate{d2i_X509_bio(bio.get(), nullptr)})
            return single(Certificate{std::move(certificate)});
        nextReader();
    }
    {
        crypto::BIOHandle bio = memoryBIO(bytes);
        if (crypto::X509ReqHandle request{d2i_X509_REQ_bio(bio.get(), nullptr)})
            return single(CertificateRequest{std::move(request)});
        nextReader();
    }
    {
        crypto::BIOHandle bio = memoryBIO(bytes);
        // Accepts the traditional forms and unencrypted PKCS#8 alike; both are recorded as `der`.
        if (crypto::PKeyHandle key{d2i_PrivateKey_bio(bio.get(), nullptr)})
            return single(PrivateKey{std::move(key), KeyInfo::Encoding::der, false});
        nextReader();
    }
    {
        crypto::BIOHandle bio = memoryBIO(bytes);
        if (crypto::X509SigHandle encrypted{d2i_PKCS8_bio(bio.get(), nullptr)}) {
            // An empty passphrase counts as missing here, so the user is asked for one and no
            // derivation is run.
            if (!passphrase || passphrase->empty())
                failLoading(Code::passphraseRequired, keyPassphraseNeeded);
            const X509_ALGOR* algorithm = nullptr;
            X509_SIG_get0(encrypted.get(), &algorithm, nullptr);
            // The charge comes before the decryption, as it may refuse the file. The file has one
            // key, so the budget need not outlive this statement.
            DerivationBudget("private key").chargeEncryption(algorithm);
            provideForEncryption(algorithm);
            // The length counts up to the first NUL, as the library's C callers do.
            crypto::PKCS8InfoHandle info(PKCS8_decrypt(encrypted.get(), passphrase->c_str(),
                                               static_cast<int>(std::strlen(passphrase->c_str()))));
            if (!info)
                failLoading(Code::wrongPassphrase, keyWrongPassphrase, Lines::library);
            // Decryption gave a well-formed PKCS#8 structure; what can still fail is the key in
            // it, for example when the library does not support its algorithm.
            crypto::PKeyHandle key(EVP_PKCS82PKEY(info.get()));
            if (!key)
                failLoading(Code::invalidInput, "The decrypted key could not be read.", Lines::library);
            return single(PrivateKey{std::move(key), KeyInfo::Encoding::pkcs8Encrypted, true});
        }
        nextReader();
    }
    {
        crypto::BIOHandle bio = memoryBIO(bytes);
        // Reads the SubjectPublicKeyInfo form, the one that a "PUBLIC KEY" block holds in PEM.
        if (crypto::PKeyHandle key{d2i_PUBKEY_bio(bio.get(), nullptr)})
            return single(PublicKey{std::move(key)});
        nextReader();
    }
    {
        crypto::BIOHandle bio = memoryBIO(bytes);
        if (crypto::PKCS7Handle bundle{d2i_PKCS7_bio(bio.get(), nullptr)}) {
            Loaded loaded;
            if (addCertificates(bundle.get(), loaded) == 0)
                failLoading(Code::invalidInput, "The PKCS#7 file holds no certificate.");
            return loaded;
        }
        nextReader();
    }
    // Reached when the bytes look like DER but fit none of the readers; the message is the one
    // given when couldBeDER says no.
    failLoading(Code::invalidInput, notAnObject);
}

// Appends the bundle's certificates to `into` and returns how many were added. Zero is not an
// error here: loadPEM's path turns it into a warning and loadDER into a failure.
std::size_t Loaded::addCertificates(PKCS7* pkcs7, Loaded& into)
{
    // The content of a PKCS#7 object is optional, so the union may be empty even when the type is
    // set.
    if (!pkcs7 || !pkcs7->type || !pkcs7->d.ptr)
        return 0;
    STACK_OF(X509)* list = nullptr;
    switch (OBJ_obj2nid(pkcs7->type)) {
    case NID_pkcs7_signed:
        list = pkcs7->d.sign ? pkcs7->d.sign->cert : nullptr;
        break;
    case NID_pkcs7_signedAndEnveloped:
        list = pkcs7->d.signed_and_enveloped ? pkcs7->d.signed_and_enveloped->cert : nullptr;
        break;
    // The other PKCS#7 types, such as plain or encrypted data, have no certificate list.
    default:
        return 0;
    }
    std::size_t added = 0;
    const int count = sk_X509_num(list);
    // A null list has the count -1, which the maximum turns into 0 before the conversion to an
    // unsigned size. The items already in `into` count too, because a PEM text can hold several
    // bundles.
    checkCount("PKCS#7 bundle", into.items.size() + static_cast<std::size_t>(std::max(count, 0)), "certificates");
    for (int index = 0; index < count; ++index) {
        X509* certificate = sk_X509_value(list, index);
        // The bundle frees its certificates when it goes away. The extra reference lets the item
        // keep the certificate after that.
        if (!certificate || X509_up_ref(certificate) != 1)
            continue;
        addCertificate(into, crypto::X509Handle(certificate));
        ++added;
    }
    return added;
}

void Loaded::checkPKCS12Passphrase(const std::optional<std::string>& passphrase)
{
    // OpenSSL turns a UTF-8 passphrase into the BMPString of RFC 7292, appendix B.1, as other tools
    // do; LibreSSL does not, so korvex refuses what it would get wrong.
    if (!followsLibreSSLRules())
        return;
    if (!passphrase)
        return;
    for (const char c : *passphrase) {
        // In UTF-8 every byte of a non-ASCII character is 0x80 or above, so testing bytes is
        // enough: "é" is C3 A9 and is refused at its first byte. The cast is needed where char is
        // signed.
        if (static_cast<unsigned char>(c) >= 0x80) {
            failLoading(Code::unsupported,
                 "This engine cannot use a PKCS#12 passphrase with accented or non-Latin characters the way other "
                 "tools do. Use an ASCII passphrase, or switch to the OpenSSL engine in Settings.");
        }
    }
}

// The copy supplies the terminating NUL that the length -1 relies on. For an empty password the
// second call tries the no-password form, as withPassword does for decryption.
bool Loaded::pkcs12MACMatches(PKCS12* pkcs12, std::string_view password)
{
    const std::string text(password);
    if (PKCS12_verify_mac(pkcs12, text.c_str(), -1) == 1)
        return true;
    return text.empty() && PKCS12_verify_mac(pkcs12, nullptr, 0) == 1;
}

// Checks the MAC before it opens the contents, so a wrong passphrase is normally found here. One
// budget covers both the MAC and the decryption in readPKCS12.
Loaded Loaded::loadPKCS12(PKCS12* pkcs12, const std::optional<std::string>& passphrase)
{
    checkPKCS12Passphrase(passphrase);
    const std::string password = passphrase.value_or(std::string());

    DerivationBudget budget("PKCS#12 file");
    // When a file without a MAC is let through, a wrong passphrase shows only when a safe or a key
    // in it fails to decrypt.
    if (PKCS12_mac_present(pkcs12) != 1) {
        if (followsLibreSSLRules()) {
            failLoading(Code::unsupported, "This PKCS#12 file has no integrity MAC, which this engine refuses to open. "
                                    "Switch to the OpenSSL engine in Settings.");
        }
    } else {
        // Checking the MAC runs a key derivation with an iteration count chosen by the file, so it
        // is charged before the check. An empty password counts as two attempts.
        budget.chargeMAC(pkcs12, attemptsFor(password));
        const X509_ALGOR* macAlgorithm = nullptr;
        PKCS12_get0_mac(nullptr, &macAlgorithm, nullptr, nullptr, pkcs12);
        // Without its digest loaded, the MAC could not be verified and a correct passphrase would
        // look wrong.
        provideDigest(nidOf(macAlgorithm));
        if (!pkcs12MACMatches(pkcs12, password)) {
            ERR_clear_error();
            // Asked only after the MAC has failed. If the library has no such digest, the
            // passphrase was not really tested, and calling it wrong would send the user after the
            // wrong cause.
            if (const auto algorithm = uncheckableMAC(pkcs12)) {
                failLoading(Code::unsupported, "The integrity MAC of this PKCS#12 file uses " + *algorithm +
                                                   ", which this engine cannot check, so the passphrase could not "
                                                   "be tried. Export the file again with a SHA-256 MAC.");
            }
            failLoading(password.empty() ? Code::passphraseRequired : Code::wrongPassphrase,
                 password.empty() ? pkcs12PassphraseNeeded : pkcs12WrongPassphrase);
        }
    }
    Loaded loaded = readPKCS12(pkcs12, password, budget);
    // A file can open correctly and still have no key or certificate, for instance when its bags
    // are of other types.
    if (loaded.items.empty())
        failLoading(Code::invalidInput, "The PKCS#12 file holds no certificate or key.");
    return loaded;
}

// Reads the whole keystore with the passphrase first and then converts the entries. A missing
// passphrase is asked for, but an empty one is tried. An entry that cannot be decoded ends the
// load instead of leaving a warning.
Loaded Loaded::loadJKS(std::span<const std::uint8_t> bytes, const std::optional<std::string>& passphrase)
{
    if (!passphrase)
        failLoading(Code::passphraseRequired, "This Java keystore is protected; the store passphrase is needed.");
    auto contents = certificates::JKS::read(bytes, *passphrase);
    if (!contents.ok()) {
        using Kind = certificates::JKS::Failure::Kind;
        const auto& failure = contents.error();
        // The cases need no break because failLoading does not return.
        switch (failure.kind) {
        case Kind::unsupportedVersion:
            failLoading(Code::unsupported, "Java keystore version " + std::to_string(failure.version) + " is not supported.");
        case Kind::keyPasswordDiffers:
            failLoading(Code::unsupported, "The key entry " + curlyQuoted(failure.alias) +
                                        " is protected with a different password than the keystore, which the app "
                                        "cannot ask for.");
        case Kind::wrongPassword:
            failLoading(Code::wrongPassphrase, "The passphrase does not open this Java keystore.");
        default:
            failLoading(Code::invalidInput, "The Java keystore could not be read: it is truncated or malformed.");
        }
    }

    // Counts keys, trusted certificates and the certificates of each key's chain: two keys with
    // chains of three and one trusted certificate make 2 + 1 + 6 = 9. This is done before the
    // library decodes any of them.
    std::size_t count = contents->keys.size() + contents->trusted.size();
    for (const auto& entry : contents->keys)
        count += entry.chain.size();
    checkCount("Java keystore", count, "keys and certificates");

    Loaded loaded;
    const auto addChainCertificate = [&](const std::string& alias, const Bytes& der) {
        crypto::BIOHandle bio = memoryBIO(der);
        crypto::X509Handle certificate(d2i_X509_bio(bio.get(), nullptr));
        if (!certificate)
            failLoading(Code::invalidInput, "A certificate of entry " + curlyQuoted(alias) + " could not be decoded.",
                 Lines::library);
        addCertificate(loaded, std::move(certificate));
    };
    // Each key is followed by its own chain, and the trusted certificates come after all the keys,
    // so a key's certificates stand directly behind it in the list.
    for (const auto& entry : contents->keys) {
        crypto::BIOHandle bio = memoryBIO(entry.pkcs8);
        // The structure read here is the unencrypted PKCS#8 form, so the entry's own protection is
        // already removed at this point.
        crypto::PKCS8InfoHandle info(d2i_PKCS8_PRIV_KEY_INFO_bio(bio.get(), nullptr));
        if (!info)
            failLoading(Code::invalidInput, "The key entry " + curlyQuoted(entry.alias) + " is not a PKCS#8 key.", Lines::library);
        crypto::PKeyHandle key(EVP_PKCS82PKEY(info.get()));
        if (!key)
            failLoading(Code::invalidInput, "The key entry " + curlyQuoted(entry.alias) + " could not be read.", Lines::library);
        loaded.items.emplace_back(PrivateKey{std::move(key), KeyInfo::Encoding::jks, true});
        for (const Bytes& der : entry.chain)
            addChainCertificate(entry.alias, der);
    }
    for (const auto& entry : contents->trusted)
        addChainCertificate(entry.alias, entry.certificate);
    if (loaded.items.empty())
        failLoading(Code::invalidInput, "The Java keystore holds no certificate or key.");
    return loaded;
}

// The pointers are borrowed, in item order, and stay valid only while this Loaded keeps its items.
// The list is empty when there is no certificate, so a caller must check before taking the first.
std::vector<X509*> Loaded::certificates() const
{
    std::vector<X509*> result;
    for (const Item& item : items) {
        if (const auto* certificate = std::get_if<Certificate>(&item))
            result.push_back(certificate->object.get());
    }
    return result;
}

// Borrowed pointers as in certificates(). Items that hold just a public key are left out, although
// their objects have the same library type.
std::vector<EVP_PKEY*> Loaded::privateKeys() const
{
    std::vector<EVP_PKEY*> result;
    for (const Item& item : items) {
        if (const auto* key = std::get_if<PrivateKey>(&item))
            result.push_back(key->object.get());
    }
    return result;
}

// Borrowed pointers as in certificates(), under the same lifetime rule.
std::vector<X509_REQ*> Loaded::certificateRequests() const
{
    std::vector<X509_REQ*> result;
    for (const Item& item : items) {
        if (const auto* request = std::get_if<CertificateRequest>(&item))
            result.push_back(request->object.get());
    }
    return result;
}

} // namespace vantrel::engine
