#include "certificates/Keys.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vantrel::certificates {
namespace {

using Algorithm = PublicKeyInfo::Algorithm;
using Encoding = KeyInfo::Encoding;
using coding::DecodingError;

PublicKeyInfo key(Algorithm algorithm, std::int64_t bits, std::optional<std::string> curve = std::nullopt,
                  std::string algorithmName = "")
{
    PublicKeyInfo k;
    k.algorithm = algorithm;
    k.bits = bits;
    k.curve = std::move(curve);
    k.algorithmName = std::move(algorithmName);
    return k;
}

TEST(Keys, Summaries)
{
    struct Row
    {
        const char* name;
        PublicKeyInfo key;
        const char* expected;
    };
    const Row rows[] = {
        {"rsa", key(Algorithm::rsa, 2048), "RSA 2048-bit"},
        {"rsa-pss reads like rsa", key(Algorithm::rsaPSS, 3072, std::nullopt, "RSASSA-PSS"), "RSA 3072-bit"},
        {"rsa bits without grouping", key(Algorithm::rsa, 16384), "RSA 16384-bit"},
        {"ec with curve", key(Algorithm::ec, 256, "prime256v1"), "EC prime256v1"},
        {"ec curve wins over bits", key(Algorithm::ec, 999, "secp384r1"), "EC secp384r1"},
        {"ec with empty curve", key(Algorithm::ec, 384, ""), "EC "},
        {"ec without curve", key(Algorithm::ec, 384), "EC 384-bit"},
        {"ed25519 hides bits", key(Algorithm::ed25519, 253), "Ed25519"},
        {"ed448", key(Algorithm::ed448, 456), "Ed448"},
        {"x25519", key(Algorithm::x25519, 253), "X25519"},
        {"x448", key(Algorithm::x448, 448), "X448"},
        {"dsa", key(Algorithm::dsa, 1024), "DSA 1024-bit"},
        {"dh", key(Algorithm::dh, 2048), "DH 2048-bit"},
        {"other with name", key(Algorithm::other, 256, std::nullopt, "SM2"), "SM2"},
        {"other without name", key(Algorithm::other, 256), "Unknown"},
        {"empty key", PublicKeyInfo{}, "Unknown"},
        {"zero bits", key(Algorithm::rsa, 0), "RSA 0-bit"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.key.summary(), row.expected);
    }
}

TEST(Keys, RawValuesAreTheCaseNames)
{
    const std::pair<Algorithm, const char*> algorithms[] = {
        {Algorithm::rsa, "rsa"},         {Algorithm::rsaPSS, "rsaPSS"}, {Algorithm::ec, "ec"},
        {Algorithm::ed25519, "ed25519"}, {Algorithm::ed448, "ed448"},   {Algorithm::x25519, "x25519"},
        {Algorithm::x448, "x448"},       {Algorithm::dsa, "dsa"},       {Algorithm::dh, "dh"},
        {Algorithm::other, "other"},
    };
    for (const auto& [value, text] : algorithms) {
        SCOPED_TRACE(text);
        EXPECT_EQ(rawValue(value), text);
        EXPECT_EQ(fromRawValue(text, coding::Tag<Algorithm>{}), value);
    }
    const std::pair<Encoding, const char*> encodings[] = {
        {Encoding::traditional, "traditional"},
        {Encoding::pkcs8, "pkcs8"},
        {Encoding::pkcs8Encrypted, "pkcs8Encrypted"},
        {Encoding::traditionalEncrypted, "traditionalEncrypted"},
        {Encoding::der, "der"},
        {Encoding::pkcs12, "pkcs12"},
        {Encoding::jks, "jks"},
    };
    for (const auto& [value, text] : encodings) {
        SCOPED_TRACE(text);
        EXPECT_EQ(rawValue(value), text);
        EXPECT_EQ(fromRawValue(text, coding::Tag<Encoding>{}), value);
    }
    for (const char* text : {"RSA", "rsapss", "EC", "Ed25519", "", "other "}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(fromRawValue(text, coding::Tag<Algorithm>{}), std::nullopt);
    }
    for (const char* text : {"PKCS8", "pkcs8encrypted", "pem", ""}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(fromRawValue(text, coding::Tag<Encoding>{}), std::nullopt);
    }
}

TEST(Keys, EmptyPublicKey)
{
    PublicKeyInfo empty;
    EXPECT_EQ(empty.algorithm, Algorithm::other);
    EXPECT_EQ(empty.bits, 0);
    EXPECT_FALSE(empty.curve);
    EXPECT_FALSE(empty.rsaExponent);
    EXPECT_TRUE(empty.spkiSHA256.empty());
    EXPECT_EQ(coding::encodeJson(empty),
              R"({"algorithm":"other","algorithmName":"","bits":0,"spkiSHA256":"","pem":"","text":""})");
}

KeyInfo sampleKey()
{
    PublicKeyInfo pub;
    pub.algorithm = Algorithm::rsa;
    pub.algorithmName = "RSA";
    pub.bits = 2048;
    pub.rsaExponent = "65537 (0x10001)";
    pub.spkiSHA256 = Bytes(32, 0xAB);
    pub.pem = "-----BEGIN PUBLIC KEY-----\nMA==\n-----END PUBLIC KEY-----\n";
    pub.text = "Public-Key: (2048 bit)\n";
    return {pub, true, Encoding::pkcs8Encrypted, "-----BEGIN PRIVATE KEY-----\n", "Private-Key: (2048 bit)"};
}

TEST(KeysCoding, RoundTrips)
{
    auto ecKey = key(Algorithm::ec, 256, "prime256v1", "EC");
    ecKey.spkiSHA256 = {0x00, 0x01};
    const KeyInfo keys[] = {
        sampleKey(),
        {ecKey, false, Encoding::jks, "", ""},
        {PublicKeyInfo{}, false, Encoding::traditional, "", ""},
    };
    for (const auto& k : keys) {
        const auto text = coding::encodeJson(k);
        SCOPED_TRACE(text);
        auto back = coding::decodeJson<KeyInfo>(text);
        ASSERT_TRUE(back.ok()) << back.error().text();
        EXPECT_EQ(*back, k);
    }
    EXPECT_EQ(coding::encode(sampleKey())["publicKey"]["rsaExponent"], "65537 (0x10001)");
    EXPECT_EQ(coding::encode(sampleKey())["encoding"], "pkcs8Encrypted");
}

TEST(KeysCoding, OptionalsMayBeMissingOthersMayNot)
{
    auto noOptionals = coding::decodeJson<PublicKeyInfo>(
        R"({"algorithm":"ec","algorithmName":"EC","bits":384,"spkiSHA256":"","pem":"","text":""})");
    ASSERT_TRUE(noOptionals.ok()) << noOptionals.error().text();
    EXPECT_FALSE(noOptionals->curve);
    EXPECT_FALSE(noOptionals->rsaExponent);
    EXPECT_EQ(noOptionals->summary(), "EC 384-bit");

    struct Row
    {
        const char* name;
        const char* removedKey;
        DecodingError::Kind kind;
        const char* path;
    };
    const Row rows[] = {
        {"key without text", "text", DecodingError::Kind::keyNotFound, ""},
        {"key without wasEncrypted", "wasEncrypted", DecodingError::Kind::keyNotFound, ""},
        {"key without encoding", "encoding", DecodingError::Kind::keyNotFound, ""},
        {"key without publicKey", "publicKey", DecodingError::Kind::keyNotFound, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto json = coding::encode(sampleKey());
        json.erase(row.removedKey);
        auto result = coding::decodeJson<KeyInfo>(json.dump());
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().kind, row.kind);
        EXPECT_EQ(result.error().codingPath, row.path);
    }

    const char* inner[] = {"algorithm", "algorithmName", "bits", "spkiSHA256", "pem", "text"};
    for (const char* removed : inner) {
        SCOPED_TRACE(removed);
        auto json = coding::encode(sampleKey());
        json["publicKey"].erase(removed);
        auto result = coding::decodeJson<KeyInfo>(json.dump());
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().kind, DecodingError::Kind::keyNotFound);
        EXPECT_EQ(result.error().codingPath, "publicKey");
    }
}

TEST(KeysCoding, BadValuesFail)
{
    struct Row
    {
        const char* name;
        const char* path; // JSON pointer of the value to replace
        coding::Json value;
        DecodingError::Kind kind;
        const char* codingPath;
    };
    const Row rows[] = {
        {"unknown encoding", "/encoding", "pem", DecodingError::Kind::dataCorrupted, "encoding"},
        {"unknown algorithm", "/publicKey/algorithm", "RSA", DecodingError::Kind::dataCorrupted,
         "publicKey.algorithm"},
        {"bits as text", "/publicKey/bits", "2048", DecodingError::Kind::typeMismatch, "publicKey.bits"},
        {"bits fractional", "/publicKey/bits", 2048.5, DecodingError::Kind::typeMismatch, "publicKey.bits"},
        {"digest not base64", "/publicKey/spkiSHA256", "***", DecodingError::Kind::dataCorrupted,
         "publicKey.spkiSHA256"},
        {"curve as number", "/publicKey/curve", 1, DecodingError::Kind::typeMismatch, "publicKey.curve"},
        {"wasEncrypted as number", "/wasEncrypted", 1, DecodingError::Kind::typeMismatch, "wasEncrypted"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto json = coding::encode(sampleKey());
        json[coding::Json::json_pointer(row.path)] = row.value;
        auto result = coding::decodeJson<KeyInfo>(json.dump());
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().kind, row.kind);
        EXPECT_EQ(result.error().codingPath, row.codingPath);
    }
}

} // namespace
} // namespace vantrel::certificates
