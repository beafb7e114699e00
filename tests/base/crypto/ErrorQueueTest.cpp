#include "crypto/ErrorQueue.h"

#include <gtest/gtest.h>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

namespace {

using namespace vantrel::crypto;

class ErrorQueue : public ::testing::Test
{
protected:
    void SetUp() override { ERR_clear_error(); }
    void TearDown() override { ERR_clear_error(); }

    static void pushTwo()
    {
        ERR_raise(ERR_LIB_X509, X509_R_CERT_ALREADY_IN_HASH_TABLE);
        ERR_raise(ERR_LIB_PEM, PEM_R_NO_START_LINE);
    }
};

TEST_F(ErrorQueue, DrainGivesEveryLineOldestFirstAndEmptiesTheQueue)
{
    pushTwo();
    const auto lines = drainErrors();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("cert already in hash table"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("no start line"), std::string::npos) << lines[1];
    EXPECT_EQ(lines[0].rfind("error:", 0), 0u) << lines[0];
    EXPECT_EQ(ERR_peek_error(), 0u);
    EXPECT_TRUE(drainErrors().empty());
}

TEST_F(ErrorQueue, NewestReasonLeavesTheQueueAsItIs)
{
    EXPECT_EQ(newestReason(), std::nullopt);
    pushTwo();
    EXPECT_EQ(newestReason(), "no start line");
    EXPECT_EQ(drainErrors().size(), 2u);
}

TEST_F(ErrorQueue, AReasonWithoutTextIsNone)
{
    ERR_raise(ERR_LIB_USER, 4000);
    EXPECT_EQ(newestReason(), std::nullopt);
    EXPECT_EQ(drainErrors().size(), 1u);
}

} // namespace
