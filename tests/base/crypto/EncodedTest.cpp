#include "crypto/Encoded.h"

#include <gtest/gtest.h>

#include <openssl/err.h>
#include <openssl/pem.h>

#include <string>

namespace {

using namespace vantrel::crypto;

std::string text(const Bytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

class Encoded : public ::testing::Test
{
protected:
    void TearDown() override { ERR_clear_error(); }

    PKeyHandle key{EVP_EC_gen("P-256")};
    PKeyHandle empty{EVP_PKEY_new()}; // a key with no type: every writer refuses it
};

TEST_F(Encoded, AFailedWriteIsNoOutput)
{
    const auto written = writtenToMemory([&](BIO* bio) {
        return PEM_write_bio_PKCS8PrivateKey(bio, empty.get(), nullptr, nullptr, 0, nullptr, nullptr);
    });
    EXPECT_EQ(written, std::nullopt);
    // Output before a failure is not passed on as if it were complete.
    const auto cut = writtenToMemory([](BIO* bio) {
        BIO_puts(bio, "-----BEGIN PRIVATE KEY-----\n");
        return 0;
    });
    EXPECT_EQ(cut, std::nullopt);
}

TEST_F(Encoded, ASuccessfulWriteIsAllItWrote)
{
    ASSERT_NE(key, nullptr);
    const auto written = writtenToMemory([&](BIO* bio) {
        return PEM_write_bio_PKCS8PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    });
    ASSERT_TRUE(written);
    EXPECT_EQ(text(*written).rfind("-----BEGIN PRIVATE KEY-----\n", 0), 0u);
    EXPECT_EQ(text(*written).substr(written->size() - 26), "-----END PRIVATE KEY-----\n");
    EXPECT_EQ(writtenToMemory([](BIO*) { return 1; }), Bytes());
}

TEST_F(Encoded, DEROfAnObject)
{
    EXPECT_EQ(encodedDER(empty.get(), i2d_PUBKEY), std::nullopt);
    const auto der = encodedDER(key.get(), i2d_PUBKEY);
    ASSERT_TRUE(der);
    const unsigned char* cursor = der->data();
    PKeyHandle back(d2i_PUBKEY(nullptr, &cursor, static_cast<long>(der->size())));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(cursor, der->data() + der->size());
    EXPECT_EQ(EVP_PKEY_eq(back.get(), key.get()), 1);
}

} // namespace
