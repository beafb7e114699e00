/*
 * Adds up, before a key is derived, the rounds of work that an input's own parameters ask for, and
 * throws once a limit is passed. Algorithms and MACs are unpacked down to their counts; one
 * derivation is held against its own limit, then its cost times the attempts goes into a running
 * total with a second limit. The arithmetic saturates, so an absurd count ends as a refusal and
 * not as a small wrapped number. The total lives in the object, so one budget has to serve all
 * derivations of an input.
 */
#include "engine/DerivationCost.h"

#include "crypto/Handles.h"
#include "engine/AlgorithmParameters.h"
#include "engine/EngineError.h"

#include <openssl/asn1t.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>

#include <limits>
#include <optional>
#include <utility>

namespace vantrel::engine {

namespace {

using Code = protocol::EngineFailure::Code;
// Also marks an amount that does not fit 64 bits, for which the refusal texts say "more" instead
// of digits.
constexpr std::uint64_t unbounded = std::numeric_limits<std::uint64_t>::max();

// An absent count is the default of one; a negative or oversized one counts as unbounded.
std::uint64_t countOf(const ASN1_INTEGER* integer)
{
    if (!integer)
        return 1;
    std::uint64_t value = 0;
    if (ASN1_INTEGER_get_uint64(&value, integer) != 1) {
        // The failure becomes a value here, so its entry must not stay in the library's error
        // queue for a later report to pick up.
        ERR_clear_error();
        return unbounded;
    }
    return value;
}

// Saturating multiplication. Dividing first finds the overflow without causing it: for a = 2^32
// the quotient is 2^32 - 1, so b = 2^32 saturates while b = 2^32 - 1 is still multiplied. The test
// for zero keeps the division defined.
std::uint64_t product(std::uint64_t a, std::uint64_t b)
{
    if (a != 0 && b > unbounded / a)
        return unbounded;
    return a * b;
}

} // namespace

DerivationBudget::DerivationBudget(std::string object, DerivationLimits limits)
    : m_object(std::move(object))
    , m_limits(limits)
{
}

// With the default limits, 2,000,000 iterations pass, and four attempts at them fill the total of
// 8,000,000 exactly; a fifth is refused.
void DerivationBudget::chargeIterations(std::uint64_t iterations, int attempts)
{
    if (iterations > m_limits.iterations) {
        fail(Code::unsupported, "This " + m_object + " asks for " +
                                    (iterations == unbounded ? std::string("more") : groupedDigits(iterations)) +
                                    " rounds of key derivation; more than " + groupedDigits(m_limits.iterations) +
                                    " rounds are refused, far more than common tools write.");
    }
    addToTotal(iterations, attempts);
}

void DerivationBudget::addToTotal(std::uint64_t rounds, int attempts)
{
    const std::uint64_t cost = product(rounds, static_cast<std::uint64_t>(attempts > 0 ? attempts : 1));
    // The total is raised before it is checked, so a refused charge stays in it and later charges
    // to the same budget are refused as well.
    m_total = cost > unbounded - m_total ? unbounded : m_total + cost;
    if (m_total > m_limits.totalIterations) {
        fail(Code::unsupported, "Reading this " + m_object + " takes more than " +
                                    groupedDigits(m_limits.totalIterations) +
                                    " rounds of key derivation in all; it is refused, as common tools write far "
                                    "fewer.");
    }
}

void DerivationBudget::chargeEncryption(const X509_ALGOR* algorithm, int attempts)
{
    if (!algorithm)
        return;
    const int nid = nidOf(algorithm);
    // PBES2 is a wrapper: the cost sits in the parameters of the key derivation function nested
    // inside its own, hence two rounds of unpacking.
    if (nid == NID_pbes2) {
        const auto params = unpacked<PBE2PARAM, PBE2PARAM_free>(ASN1_ITEM_rptr(PBE2PARAM), algorithm);
        if (!params || !params->keyfunc)
            return;
        const int function = nidOf(params->keyfunc);
        if (function == NID_id_pbkdf2) {
            const auto kdf = unpacked<PBKDF2PARAM, PBKDF2PARAM_free>(ASN1_ITEM_rptr(PBKDF2PARAM), params->keyfunc);
            if (kdf)
                chargeIterations(countOf(kdf->iter), attempts);
        } else if (function == NID_id_scrypt) {
            const auto kdf =
                unpacked<SCRYPT_PARAMS, SCRYPT_PARAMS_free>(ASN1_ITEM_rptr(SCRYPT_PARAMS), params->keyfunc);
            if (!kdf)
                return;
            // N = 16,384, r = 8, p = 1 gives 131,072, charged as that many rounds.
            const std::uint64_t work = product(
                product(countOf(kdf->costParameter), countOf(kdf->blockSize)), countOf(kdf->parallelizationParameter));
            if (work > m_limits.scryptWork) {
                fail(Code::unsupported, "This " + m_object + " asks for scrypt work N·r·p of " +
                                            (work == unbounded ? std::string("more") : groupedDigits(work)) +
                                            "; more than " + groupedDigits(m_limits.scryptWork) +
                                            " is refused, far more than common tools write.");
            }
            // One unit of N·r·p takes about as long as one PBKDF2 round.
            addToTotal(work, attempts);
        }
        return;
    }
    // PKCS#12 and PKCS#5 v1.5 schemes share one parameter form: a salt and an iteration count.
    if (EVP_PBE_find(EVP_PBE_TYPE_OUTER, nid, nullptr, nullptr, nullptr) == 1) {
        if (const auto params = unpacked<PBEPARAM, PBEPARAM_free>(ASN1_ITEM_rptr(PBEPARAM), algorithm))
            chargeIterations(countOf(params->iter), attempts);
    }
}

void DerivationBudget::chargeMAC(const PKCS12* pkcs12, int attempts)
{
    const ASN1_INTEGER* iterations = nullptr;
    const ASN1_OCTET_STRING* digest = nullptr;
    PKCS12_get0_mac(&digest, nullptr, nullptr, &iterations, pkcs12);
    // The digest, not the count, tells whether there is a MAC: a MAC without a count leaves
    // `iterations` null, which countOf reads as one.
    if (!digest)
        return; // no MAC
    chargeIterations(countOf(iterations), attempts);
}

} // namespace vantrel::engine
