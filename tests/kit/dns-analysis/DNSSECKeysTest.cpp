#include "dns-analysis/DNSSECKeys.h"

#include "TestBytes.h"

#include <gtest/gtest.h>

namespace vantrel::dnsanalysis {
namespace {

using testing::concat;
using testing::hexBytes;

TEST(DNSSECKeys, VerifiableAlgorithmsAndDigestNames)
{
    struct Case
    {
        std::uint8_t algorithm;
        bool verifiable;
        std::optional<std::string> digest;
    };
    const Case cases[] = {
        {1, false, {}},          {3, false, {}},        {5, true, "sha1"},  {6, false, {}},
        {7, true, "sha1"},       {8, true, "sha256"},   {10, true, "sha512"}, {12, false, {}},
        {13, true, "sha256"},    {14, true, "sha384"},  {15, true, {}},     {16, false, {}},
        {255, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.algorithm));
        EXPECT_EQ(DNSSECKeys::isVerifiable(c.algorithm), c.verifiable);
        EXPECT_EQ(DNSSECKeys::digestName(c.algorithm), c.digest);
    }
}

TEST(DNSSECKeys, RSAKeyBecomesSubjectPublicKeyInfo)
{
    Bytes modulus(128, 0x11);
    modulus[0] = 0xC0;
    const auto spki = DNSSECKeys::subjectPublicKeyInfo(8, concat({{0x01, 0x03}, modulus}));
    ASSERT_TRUE(spki);
    ASSERT_EQ(spki->size(), 160u);
    const Bytes head = hexBytes("30819D300D06092A864886F70D0101010500");
    EXPECT_TRUE(std::equal(head.begin(), head.end(), spki->begin()));
    const Bytes expectedKey = concat({hexBytes("0381 8B00 3081 8702 8181 00"), modulus, hexBytes("020103")});
    EXPECT_TRUE(std::equal(expectedKey.begin(), expectedKey.end(), spki->begin() + head.size()));
}

TEST(DNSSECKeys, RSAKeyFieldForms)
{
    struct Case
    {
        const char* name;
        Bytes key;
        std::optional<Bytes> modulusThenExponent; // the two INTEGERs, or none
    };
    const Case cases[] = {
        {"empty", {}, std::nullopt},
        {"long form cut after the zero", {0x00}, std::nullopt},
        {"long form cut in the length", {0x00, 0x01}, std::nullopt},
        {"exponent reaches the end", {0x03, 0x01, 0x00, 0x01}, std::nullopt},
        {"long form exponent reaches the end", {0x00, 0x00, 0x02, 0x01, 0x01}, std::nullopt},
        {"long form, empty exponent", {0x00, 0x00, 0x00, 0x05}, hexBytes("020105 020100")},
        {"leading zero bytes of the modulus dropped", {0x01, 0x03, 0x00, 0x00, 0x7F}, hexBytes("02017F 020103")},
        {"all-zero modulus", {0x01, 0x03, 0x00, 0x00}, hexBytes("020100 020103")},
        {"long form exponent", {0x00, 0x00, 0x03, 0x01, 0x00, 0x01, 0x80},
         hexBytes("0202 0080 0203 010001")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (std::uint8_t algorithm : {5, 7, 8, 10}) {
            const auto spki = DNSSECKeys::subjectPublicKeyInfo(algorithm, c.key);
            ASSERT_EQ(spki.has_value(), c.modulusThenExponent.has_value()) << int(algorithm);
            if (!spki)
                continue;
            const Bytes& ints = *c.modulusThenExponent;
            const Bytes rsaPublicKey = concat({{0x30, static_cast<std::uint8_t>(ints.size())}, ints});
            const Bytes bits = concat({{0x03, static_cast<std::uint8_t>(rsaPublicKey.size() + 1), 0x00}, rsaPublicKey});
            const Bytes algorithmId = hexBytes("300D06092A864886F70D0101010500");
            const Bytes all = concat({algorithmId, bits});
            EXPECT_EQ(*spki, concat({{0x30, static_cast<std::uint8_t>(all.size())}, all}));
        }
    }
}

TEST(DNSSECKeys, CurveKeysHaveExactLengths)
{
    Bytes p256(64, 0xAB), p384(96, 0xCD), ed(32, 0xEF);
    const auto a = DNSSECKeys::subjectPublicKeyInfo(13, p256);
    ASSERT_TRUE(a);
    EXPECT_EQ(*a, concat({hexBytes("3059301306072A8648CE3D020106082A8648CE3D030107034200 04"), p256}));
    const auto b = DNSSECKeys::subjectPublicKeyInfo(14, p384);
    ASSERT_TRUE(b);
    EXPECT_EQ(*b, concat({hexBytes("3076301006072A8648CE3D020106052B81040022036200 04"), p384}));
    const auto c = DNSSECKeys::subjectPublicKeyInfo(15, ed);
    ASSERT_TRUE(c);
    EXPECT_EQ(*c, concat({hexBytes("302A300506032B6570032100"), ed}));

    struct Case
    {
        std::uint8_t algorithm;
        std::size_t length;
    };
    for (auto [algorithm, length] : {Case{13, 63}, Case{13, 65}, Case{13, 96}, Case{14, 95}, Case{14, 64},
                                     Case{15, 31}, Case{15, 33}, Case{1, 64}, Case{16, 32}, Case{3, 20}}) {
        SCOPED_TRACE(std::to_string(algorithm) + " / " + std::to_string(length));
        EXPECT_FALSE(DNSSECKeys::subjectPublicKeyInfo(algorithm, Bytes(length, 1)));
    }
}

TEST(DNSSECKeys, SignatureForms)
{
    Bytes p256 = concat({Bytes{0x80}, Bytes(31, 0x22), Bytes(31, 0x00), Bytes{0x01}});
    const auto der = DNSSECKeys::librarySignature(13, p256);
    ASSERT_TRUE(der);
    EXPECT_EQ(*der, concat({hexBytes("3026 0221 0080"), Bytes(31, 0x22), hexBytes("020101")}));

    const auto zeros = DNSSECKeys::librarySignature(14, Bytes(96, 0));
    ASSERT_TRUE(zeros);
    EXPECT_EQ(*zeros, hexBytes("3006 020100 020100"));

    EXPECT_FALSE(DNSSECKeys::librarySignature(13, Bytes(63, 1)));
    EXPECT_FALSE(DNSSECKeys::librarySignature(14, Bytes(64, 1)));
    EXPECT_FALSE(DNSSECKeys::librarySignature(6, Bytes(64, 1)));
    for (std::uint8_t algorithm : {5, 7, 8, 10, 15})
        for (std::size_t length : {0u, 1u, 64u, 300u}) {
            Bytes signature(length, 0x5A);
            EXPECT_EQ(DNSSECKeys::librarySignature(algorithm, signature), signature);
        }
}

TEST(DNSSECKeys, LongDERLengthsUseTheShortestForm)
{
    // A 300-byte modulus: the INTEGER length 301 needs two bytes (82 01 2D).
    const auto spki = DNSSECKeys::subjectPublicKeyInfo(8, concat({{0x01, 0x03}, Bytes(300, 0xFF)}));
    ASSERT_TRUE(spki);
    const Bytes modulusHeader = hexBytes("0282012D00FF");
    EXPECT_NE(std::search(spki->begin(), spki->end(), modulusHeader.begin(), modulusHeader.end()), spki->end());
    EXPECT_EQ((*spki)[0], 0x30);
    EXPECT_EQ((*spki)[1], 0x82);
    EXPECT_EQ(((*spki)[2] << 8 | (*spki)[3]) + 4u, spki->size());
}

} // namespace
} // namespace vantrel::dnsanalysis
