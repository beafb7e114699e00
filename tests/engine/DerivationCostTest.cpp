/*
 * Checks that the cost of key derivation is judged from the algorithm identifiers in a key or
 * PKCS#12 file before the work is done. Small helpers build identifiers that name a chosen cost,
 * and others wrap them in encrypted keys, key bags or safes filled with junk, so a load that ends
 * in a cost refusal got there without a successful decryption. The first tests charge a
 * DerivationBudget directly under small limits; the later ones pass whole files through
 * Loaded::load and meet its own limits. The last test is the counterweight: files with ordinary
 * costs must still open.
 */
#include "engine/DerivationCost.h"
#include "engine/EngineError.h"
#include "engine/Loaded.h"

#include "crypto/Handles.h"

#include <gtest/gtest.h>

#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vantrel::engine::test {
namespace {

using Code = protocol::EngineFailure::Code;

// Algorithm identifiers made without deriving anything, so their cost is only named.
using AlgorithmHandle = crypto::Handle<X509_ALGOR, X509_ALGOR_free>;

// The count is only written into the PBES2 parameters, so an identifier asking for two billion
// rounds is as quick to make as one asking for a thousand. The handle is null when the library
// cannot build it.
AlgorithmHandle pbkdf2(int iterations)
{
    unsigned char salt[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    unsigned char iv[16] = {};
    return AlgorithmHandle(PKCS5_pbe2_set_iv(EVP_aes_256_cbc(), iterations, salt, sizeof salt, iv, NID_hmacWithSHA256));
}

// N must be a power of two greater than one, or the library makes no identifier; the tests use
// 512, 1,024 and 16,384. The work is N·r·p, while the memory depends mainly on N·r, so p raises
// the cost almost without memory.
AlgorithmHandle scrypt(std::uint64_t n, std::uint64_t r, std::uint64_t p)
{
    unsigned char salt[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    unsigned char iv[16] = {};
    return AlgorithmHandle(PKCS5_pbe2_set_scrypt(EVP_aes_256_cbc(), salt, sizeof salt, iv, n, r, p));
}

// This older scheme keeps its salt and count directly in its parameters, not in a key derivation
// function nested inside PBES2, so the count has to be read from a different structure.
AlgorithmHandle pkcs12PBE(int iterations)
{
    unsigned char salt[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    return AlgorithmHandle(PKCS5_pbe_set(NID_pbe_WithSHA1And3_Key_TripleDES_CBC, iterations, salt, sizeof salt));
}

// The failure the call throws, if any.
std::optional<protocol::EngineFailure> refusalOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const EngineError& error) {
        return error.failure;
    }
    return std::nullopt;
}

TEST(DerivationBudget, EachSchemeIsChargedAgainstItsLimit)
{
    // The scrypt cases meet the limit exactly: 1024·4·1 is 4,096 and passes, while p = 2 makes it
    // 8,192. The total is set far above every case, so only the limit on a single derivation can
    // refuse.
    const DerivationLimits limits{.iterations = 1000, .totalIterations = 1'000'000, .scryptWork = 4096};
    struct Case
    {
        const char* name;
        std::function<AlgorithmHandle()> make;
        bool refused;
    };
    const std::vector<Case> cases{
        {"PBKDF2 at the limit", [] { return pbkdf2(1000); }, false},
        {"PBKDF2 past the limit", [] { return pbkdf2(1001); }, true},
        {"PKCS#12 PBE at the limit", [] { return pkcs12PBE(1000); }, false},
        {"PKCS#12 PBE past the limit", [] { return pkcs12PBE(1001); }, true},
        {"scrypt at the limit", [] { return scrypt(1024, 4, 1); }, false},
        {"scrypt past the limit through p", [] { return scrypt(1024, 4, 2); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const AlgorithmHandle algorithm = c.make();
        ASSERT_TRUE(algorithm);
        // Each case gets a new budget, so the charges of one case cannot push the next over the
        // total.
        DerivationBudget budget("private key", limits);
        const auto failure = refusalOf([&] { budget.chargeEncryption(algorithm.get()); });
        EXPECT_EQ(failure.has_value(), c.refused);
        if (failure) {
            EXPECT_EQ(failure->code, Code::unsupported);
            // The noun in the message is the text given to the constructor, here "private key".
            EXPECT_NE(failure->message.find("This private key asks for"), std::string::npos) << failure->message;
        }
    }
}

TEST(DerivationBudget, ManyAffordableDerivationsStillAddUpToTheTotal)
{
    struct Case
    {
        const char* name;
        std::function<AlgorithmHandle()> make;
    };
    // Both algorithms cost 1,024 a time, exactly the limit for one derivation, so no single charge
    // can be refused for its own size. Two charges make 2,048; a third would make 3,072 and pass
    // the total of 2,500.
    const std::vector<Case> cases{
        {"PBKDF2", [] { return pbkdf2(1024); }},
        {"scrypt, N·r·p counted as rounds", [] { return scrypt(512, 1, 2); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DerivationBudget budget("PKCS#12 file", {.iterations = 1024, .totalIterations = 2500, .scryptWork = 1024});
        const AlgorithmHandle algorithm = c.make();
        ASSERT_TRUE(algorithm);
        budget.chargeEncryption(algorithm.get());
        budget.chargeEncryption(algorithm.get());
        EXPECT_EQ(budget.charged(), 2048u);
        const auto failure = refusalOf([&] { budget.chargeEncryption(algorithm.get()); });
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->message,
                  "Reading this PKCS#12 file takes more than 2,500 rounds of key derivation in all; it is refused, as "
                  "common tools write far fewer.");
    }
}

TEST(DerivationBudget, AttemptsAreChargedEachTime)
{
    DerivationBudget budget("private key", {.iterations = 1000, .totalIterations = 1'000'000, .scryptWork = 4096});
    // The second argument multiplies the cost by the number of attempts: 2 × 4,096 plus 3 × 1,000
    // makes 11,192. The temporary handle lives until the end of the statement, so the raw pointer
    // stays valid during the call.
    budget.chargeEncryption(scrypt(1024, 4, 1).get(), 2);
    budget.chargeEncryption(pbkdf2(1000).get(), 3);
    EXPECT_EQ(budget.charged(), 2u * 4096u + 3u * 1000u);
}

// An EC key, quick to make.
crypto::PKeyHandle smallKey()
{
    return crypto::PKeyHandle(EVP_EC_gen("P-256"));
}

// A PKCS#8 EncryptedPrivateKeyInfo naming the algorithm, whose ciphertext is not the key: its cost
// must be refused before any decryption is tried.
crypto::X509SigHandle sealedKey(AlgorithmHandle algorithm)
{
    crypto::X509SigHandle sealed(X509_SIG_new());
    X509_ALGOR* slot = nullptr;
    ASN1_OCTET_STRING* digest = nullptr;
    // The two pointers lead into `sealed`, which goes on owning what they point to. The algorithm
    // is therefore copied into its slot, and the handle passed in frees its own object on return.
    X509_SIG_getm(sealed.get(), &slot, &digest);
    X509_ALGOR_copy(slot, algorithm.get());
    const unsigned char junk[32] = {};
    ASN1_OCTET_STRING_set(digest, junk, sizeof junk);
    return sealed;
}

Bytes sealedDER(const X509_SIG* sealed)
{
    // With a null pointer to start from, i2d allocates the buffer itself. The handle below frees
    // it once the bytes have been copied into the result; the other encoders here follow the same
    // pattern.
    unsigned char* out = nullptr;
    const int length = i2d_X509_SIG(sealed, &out);
    const crypto::Allocation<unsigned char> owned(out);
    return Bytes(out, out + length);
}

Bytes sealedPEM(const X509_SIG* sealed)
{
    crypto::BIOHandle bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_PKCS8(bio.get(), sealed);
    char* data = nullptr;
    // The data pointer refers to the BIO's own memory, so the bytes have to be copied before the
    // BIO is freed on return.
    const long length = BIO_get_mem_data(bio.get(), &data);
    return Bytes(data, data + length);
}

// A PKCS#12 file with one shrouded key bag under `algorithm` and a cheap MAC (one iteration).
Bytes pkcs12WithShroudedKey(AlgorithmHandle algorithm, const std::string& password, int shroudedBags = 1)
{
    crypto::SafeBagStackHandle bags(sk_PKCS12_SAFEBAG_new_null());
    for (int index = 0; index < shroudedBags; ++index) {
        // sealedKey takes its handle over, so each bag needs its own duplicate; moving `algorithm`
        // itself would leave nothing for the second round.
        AlgorithmHandle copy(X509_ALGOR_dup(algorithm.get()));
        sk_PKCS12_SAFEBAG_push(bags.get(), PKCS12_SAFEBAG_create0_pkcs8(sealedKey(std::move(copy)).release()));
    }
    crypto::PKCS7StackHandle safes(sk_PKCS7_new_null());
    // The bags go into a plain data safe, which can be read without a passphrase. The only
    // encryption left is that of the keys in the bags.
    sk_PKCS7_push(safes.get(), PKCS12_pack_p7data(bags.get()));
    crypto::PKCS12Handle pkcs12(PKCS12_add_safes(safes.get(), 0));
    // The MAC is computed properly for `password`, so a load with the same password cannot fail
    // over a bad MAC.
    PKCS12_set_mac(pkcs12.get(), password.c_str(), -1, nullptr, 0, 1, EVP_sha256());
    unsigned char* out = nullptr;
    const int length = i2d_PKCS12(pkcs12.get(), &out);
    const crypto::Allocation<unsigned char> owned(out);
    return Bytes(out, out + length);
}

// A real PKCS#12 file whose MAC iteration count is then rewritten (the MAC no longer verifies; the
// count is what is refused).
Bytes pkcs12WithMACIterations(std::int64_t iterations)
{
    const crypto::PKeyHandle key = smallKey();
    // The MAC count of 2 matters: the field defaults to 1 and the library leaves it out for that
    // value. There would then be no integer for the lines below to rewrite.
    crypto::PKCS12Handle pkcs12(
        PKCS12_create("secret", "k", key.get(), nullptr, nullptr, NID_aes_256_cbc, NID_aes_256_cbc, 1, 2, 0));
    const ASN1_INTEGER* count = nullptr;
    PKCS12_get0_mac(nullptr, nullptr, nullptr, &count, pkcs12.get());
    // The pointer leads into the PKCS#12 structure itself, so writing through it changes the count
    // that is encoded next.
    ASN1_INTEGER_set_int64(const_cast<ASN1_INTEGER*>(count), iterations);
    unsigned char* out = nullptr;
    const int length = i2d_PKCS12(pkcs12.get(), &out);
    const crypto::Allocation<unsigned char> owned(out);
    return Bytes(out, out + length);
}

TEST(DerivationBudget, HostileInputsAreRefusedBeforeAnyWork)
{
    constexpr int hostile = 2147483647;
    struct Case
    {
        const char* name;
        std::function<Bytes()> file;
        const char* refusal;
    };
    // These files meet the loader's own limits. The case with many keys stays under 2,000,000
    // rounds for each key: four of them make 7,600,000 and fit, the fifth makes 9,500,000 and
    // passes 8,000,000. The scrypt case names 16,384·8·64, which is 8,388,608, twice the most
    // allowed for one derivation.
    const std::vector<Case> cases{
        {"PKCS#12 MAC", [] { return pkcs12WithMACIterations(hostile); },
         "This PKCS#12 file asks for 2,147,483,647 rounds of key derivation; more than 2,000,000 rounds are "
         "refused, far more than common tools write."},
        {"PKCS#12 shrouded key", [] { return pkcs12WithShroudedKey(pbkdf2(hostile), "secret"); },
         "This PKCS#12 file asks for 2,147,483,647 rounds"},
        {"PKCS#12 with many keys that add up", [] { return pkcs12WithShroudedKey(pbkdf2(1'900'000), "secret", 5); },
         "Reading this PKCS#12 file takes more than 8,000,000 rounds"},
        {"PKCS#8 DER", [] { return sealedDER(sealedKey(pbkdf2(hostile)).get()); },
         "This private key asks for 2,147,483,647 rounds"},
        {"PKCS#8 PEM", [] { return sealedPEM(sealedKey(pbkdf2(hostile)).get()); },
         "This private key asks for 2,147,483,647 rounds"},
        {"PKCS#8 PEM with scrypt", [] { return sealedPEM(sealedKey(scrypt(1 << 14, 8, 64)).get()); },
         "This private key asks for scrypt work N·r·p of 8,388,608; more than 4,194,304 is refused"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = c.file();
        ASSERT_FALSE(file.empty());
        const auto failure = refusalOf([&] { (void)Loaded::load(file, std::string("secret")); });
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->code, Code::unsupported);
        // Searching backwards from position 0 can match only at the start, so this is a test for a
        // prefix.
        EXPECT_EQ(failure->message.rfind(c.refusal, 0), 0u) << failure->message;
        // OpenSSL keeps its error queue per thread, so anything left by this load would still be
        // there in the next case.
        ERR_clear_error();
    }
}

// A PKCS#12 encrypted safe naming the algorithm, whose ciphertext is junk.
PKCS7* sealedSafe(AlgorithmHandle algorithm)
{
    PKCS7* safe = PKCS7_new();
    PKCS7_set_type(safe, NID_pkcs7_encrypted);
    PKCS7_ENC_CONTENT* content = safe->d.encrypted->enc_data;
    // The new structure comes with an algorithm of its own, which must be freed before its place
    // is taken. release() then hands the replacement over, and the PKCS7 frees it later. The
    // caller owns the PKCS7 that is returned.
    X509_ALGOR_free(content->algorithm);
    content->algorithm = algorithm.release();
    const unsigned char junk[32] = {};
    // The ciphertext is an optional field, so a new structure may come without it.
    if (!content->enc_data)
        content->enc_data = ASN1_OCTET_STRING_new();
    ASN1_OCTET_STRING_set(content->enc_data, junk, sizeof junk);
    return safe;
}

// A PKCS#12 file of `count` encrypted safes under `algorithm`, with a MAC under `macPassword` (one
// iteration) or none.
Bytes pkcs12WithSealedSafes(const std::function<AlgorithmHandle()>& algorithm, int count,
                            const std::optional<std::string>& macPassword)
{
    crypto::PKCS7StackHandle safes(sk_PKCS7_new_null());
    // The algorithm is passed as a function because each safe takes ownership of its identifier,
    // so a new one has to be made every time.
    for (int index = 0; index < count; ++index)
        sk_PKCS7_push(safes.get(), sealedSafe(algorithm()));
    crypto::PKCS12Handle pkcs12(PKCS12_add_safes(safes.get(), 0));
    if (macPassword)
        PKCS12_set_mac(pkcs12.get(), macPassword->c_str(), -1, nullptr, 0, 1, EVP_sha256());
    unsigned char* out = nullptr;
    const int length = i2d_PKCS12(pkcs12.get(), &out);
    const crypto::Allocation<unsigned char> owned(out);
    return Bytes(out, out + length);
}

// PEM text of `count` encrypted key blocks under `algorithm`, with junk ciphertext.
Bytes sealedKeysPEM(const std::function<AlgorithmHandle()>& algorithm, int count)
{
    Bytes text;
    // PEM blocks can simply follow one another, so joining the encoded blocks gives one input with
    // `count` keys.
    for (int index = 0; index < count; ++index) {
        const Bytes block = sealedPEM(sealedKey(algorithm()).get());
        text.insert(text.end(), block.begin(), block.end());
    }
    return text;
}

// scrypt at the per-derivation cap through p, as little memory as such work can take.
AlgorithmHandle scryptAtTheCap()
{
    // 16,384·8·32 is 4,194,304, exactly the limit, so one such derivation is still allowed. The
    // main table takes 128·N·r bytes, 16 MiB, whatever p is.
    return scrypt(1 << 14, 8, 32);
}

TEST(DerivationBudget, EveryDerivationOfOneInputSharesOneTotal)
{
    // No single derivation here is over its own limit; only the sum is. Two scrypt derivations at
    // 4,194,304 already make 8,388,608, and five of PBKDF2 at 1,900,000 make 9,500,000. The first
    // case shows that a load without a passphrase is held to the same total.
    const char* total = "Reading this PKCS#12 file takes more than 8,000,000 rounds of key derivation in all";
    const char* keysTotal = "Reading this private key takes more than 8,000,000 rounds of key derivation in all";
    struct Case
    {
        const char* name;
        std::function<Bytes()> file;
        std::optional<std::string> passphrase;
        const char* refusal;
    };
    const std::vector<Case> cases{
        {"PKCS#12 of scrypt safes without a MAC, no passphrase", [] {
             return pkcs12WithSealedSafes(scryptAtTheCap, 3, std::nullopt); }, std::nullopt, total},
        {"PKCS#12 of scrypt safes with a MAC", [] {
             return pkcs12WithSealedSafes(scryptAtTheCap, 3, "secret"); }, "secret", total},
        {"PKCS#12 of PBKDF2 safes with a MAC", [] {
             return pkcs12WithSealedSafes([] { return pbkdf2(1'900'000); }, 5, "secret"); }, "secret", total},
        {"PEM keys under PBKDF2", [] { return sealedKeysPEM([] { return pbkdf2(1'900'000); }, 5); }, "secret",
         keysTotal},
        {"PEM keys under scrypt", [] { return sealedKeysPEM(scryptAtTheCap, 3); }, "secret", keysTotal},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = c.file();
        ASSERT_FALSE(file.empty());
        const auto failure = refusalOf([&] { (void)Loaded::load(file, c.passphrase); });
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->code, Code::unsupported);
        EXPECT_EQ(failure->message.rfind(c.refusal, 0), 0u) << failure->message;
        ERR_clear_error();
    }
}

TEST(DerivationBudget, FilesAsCommonToolsWriteThemStillOpen)
{
    const crypto::PKeyHandle key = smallKey();
    // OpenSSL's defaults: 2,048 iterations for the key bag and the MAC.
    crypto::PKCS12Handle pkcs12(PKCS12_create("secret", "k", key.get(), nullptr, nullptr, 0, 0, 0, 0, 0));
    unsigned char* out = nullptr;
    const int length = i2d_PKCS12(pkcs12.get(), &out);
    const crypto::Allocation<unsigned char> owned(out);
    const Bytes file(out, out + length);
    const Loaded loaded = Loaded::load(file, std::string("secret"));
    EXPECT_EQ(loaded.privateKeys().size(), 1u);
    // The wrong passphrase is still told apart from a refused cost.
    const auto failure = refusalOf([&] { (void)Loaded::load(file, std::string("wrong")); });
    ASSERT_TRUE(failure);
    // A refused cost has the code unsupported, so callers can tell a mistyped passphrase from a
    // file that is too costly.
    EXPECT_EQ(failure->code, Code::wrongPassphrase);

    // Two keys under scrypt at OpenSSL's defaults (N 16,384, r 8, p 1) in one PEM text.
    Bytes text;
    for (int index = 0; index < 2; ++index) {
        crypto::PKCS8InfoHandle info(EVP_PKEY2PKCS8(key.get()));
        AlgorithmHandle algorithm = scrypt(1 << 14, 8, 1);
        crypto::X509SigHandle sealed(PKCS8_set0_pbe("secret", 6, info.get(), algorithm.get()));
        // This check must come before the release: PKCS8_set0_pbe takes the algorithm over only
        // when it succeeds, and until then the handle still has to free it.
        ASSERT_TRUE(sealed);
        (void)algorithm.release(); // now owned by `sealed`
        const Bytes block = sealedPEM(sealed.get());
        text.insert(text.end(), block.begin(), block.end());
    }
    // Each key costs 16,384·8·1, which is 131,072, so the two together come to 262,144, far below
    // the total.
    EXPECT_EQ(Loaded::load(text, std::string("secret")).privateKeys().size(), 2u);
}

} // namespace
} // namespace vantrel::engine::test
