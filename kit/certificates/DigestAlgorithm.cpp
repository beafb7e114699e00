/*
 * Keeps the fixed facts about each digest in one table, from which the lookups here read the row
 * for the given algorithm.
 */
#include "certificates/DigestAlgorithm.h"

#include "coding/Cases.h"

namespace vantrel::certificates {

namespace {

struct Row
{
    DigestAlgorithm value;
    std::string_view raw;
    std::string_view name;
    std::size_t byteCount;
    bool insecure;
};

// Each row ties one enum value to its raw text, shown name, output size in bytes and insecure
// flag. A new algorithm needs a row here and a larger array size.
constexpr std::array<Row, 5> rows = {{
    {DigestAlgorithm::md5, "md5", "MD5", 16, true},
    {DigestAlgorithm::sha1, "sha1", "SHA-1", 20, true},
    {DigestAlgorithm::sha256, "sha256", "SHA-256", 32, false},
    {DigestAlgorithm::sha384, "sha384", "SHA-384", 48, false},
    {DigestAlgorithm::sha512, "sha512", "SHA-512", 64, false},
}};

const Row& rowOf(DigestAlgorithm algorithm)
{
    return coding::rowOf(rows, algorithm);
}

} // namespace

VANTREL_RAW_VALUES_BY_TABLE(DigestAlgorithm, rows)

std::string_view name(DigestAlgorithm algorithm)
{
    return rowOf(algorithm).name;
}

std::size_t digestByteCount(DigestAlgorithm algorithm)
{
    return rowOf(algorithm).byteCount;
}

bool isInsecure(DigestAlgorithm algorithm)
{
    return rowOf(algorithm).insecure;
}

} // namespace vantrel::certificates
