#include <gtest/gtest.h>

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/opensslv.h>

#include <link.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

bool loaded(const char* name)
{
    struct Search
    {
        const char* name;
        bool found = false;
    } search{name};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* s = static_cast<Search*>(data);
            if (info->dlpi_name && std::strstr(info->dlpi_name, s->name))
                s->found = true;
            return 0;
        },
        &search);
    return search.found;
}

std::string hex(const unsigned char* bytes, size_t count)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

// The suite runs in a process of its own, so this is the program's first call into OpenSSL.
TEST(OpenSSLOnDemand, NothingIsLoadedBeforeTheFirstCallAndTheCallWorks)
{
    EXPECT_FALSE(loaded("libcrypto"));
    EXPECT_FALSE(loaded("libssl"));

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    ASSERT_EQ(EVP_Digest("abc", 3, digest, &size, EVP_sha256(), nullptr), 1);
    EXPECT_EQ(hex(digest, size), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_TRUE(loaded("libcrypto"));
    EXPECT_EQ(OpenSSL_version_num() >> 28, OPENSSL_VERSION_NUMBER >> 28);
}

TEST(OpenSSLOnDemand, ArgumentsReachTheFunctionOnTheFirstCallAndLater)
{
    // Eight arguments: the last two travel on the stack.
    for (int round = 0; round < 2; ++round) {
        unsigned char key[20];
        ASSERT_EQ(PKCS5_PBKDF2_HMAC("password", 8, reinterpret_cast<const unsigned char*>("salt"), 4, 2, EVP_sha1(),
                                    sizeof key, key),
                  1);
        EXPECT_EQ(hex(key, sizeof key), "ea6c014dc72d6f8ccd1ed92ace1d41f0d8de8957") << "round " << round;
    }
    // Variadic, with floating-point values in vector registers.
    for (int round = 0; round < 2; ++round) {
        char text[64];
        ASSERT_GT(BIO_snprintf(text, sizeof text, "%.2f %d %s %.1f", 1.5, 7, "x", -0.75), 0);
        EXPECT_STREQ(text, "1.50 7 x -0.8") << "round " << round;
    }
}

TEST(OpenSSLOnDemand, ThreadsCallingAFunctionForTheFirstTimeTogetherAllGetIt)
{
    constexpr int threads = 8;
    std::atomic<int> waiting{threads};
    std::vector<std::string> results(threads);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            waiting.fetch_sub(1);
            while (waiting.load() > 0) {
            }
            unsigned char digest[EVP_MAX_MD_SIZE];
            unsigned int size = 0;
            if (EVP_Digest("abc", 3, digest, &size, EVP_sha512_256(), nullptr) == 1)
                results[t] = hex(digest, size);
        });
    }
    for (auto& thread : pool)
        thread.join();
    for (const auto& result : results)
        EXPECT_EQ(result, "53048e2681941ef99b2e29b76b4c7dabe4c2d0c634fc6d46e0e2f13107e7af23");
}

}
