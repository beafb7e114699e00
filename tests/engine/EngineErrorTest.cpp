#include "engine/Engine.h"
#include "engine/EngineError.h"

#include <gtest/gtest.h>

#include <openssl/err.h>
#include <openssl/evp.h>

namespace vantrel::engine {
namespace {

TEST(EngineError, LibraryErrorsDrainTheQueueOldestFirst)
{
    ERR_clear_error();
    EXPECT_TRUE(libraryErrors().empty());

    ERR_raise(ERR_LIB_PEM, ERR_R_PASSED_NULL_PARAMETER);
    ERR_raise(ERR_LIB_X509, ERR_R_MALLOC_FAILURE);
    const auto lines = libraryErrors();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("PEM routines"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("passed a null parameter"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("x509 certificate routines"), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("malloc failure"), std::string::npos) << lines[1];
    EXPECT_EQ(lines[0].rfind("error:", 0), 0u) << lines[0];
    EXPECT_TRUE(libraryErrors().empty()) << "the queue is empty afterwards";
}

TEST(EngineError, LibraryErrorsOfARealFailure)
{
    ERR_clear_error();
    const unsigned char garbage[] = {0x30, 0x03, 0x02, 0x01};
    const unsigned char* p = garbage;
    EXPECT_EQ(d2i_AutoPrivateKey(nullptr, &p, sizeof garbage), nullptr);
    const auto lines = libraryErrors();
    EXPECT_FALSE(lines.empty());
    for (const auto& line : lines)
        EXPECT_LE(line.size(), 255u);
}

TEST(EngineError, LibraryTextReplacesInvalidUTF8)
{
    const struct
    {
        const char* name;
        std::string input;
        std::string expected;
    } cases[] = {
        {"ASCII", "bad decrypt", "bad decrypt"},
        {"valid multibyte", "caf\xC3\xA9 \xF0\x9F\x94\x92", "caf\xC3\xA9 \xF0\x9F\x94\x92"},
        {"lone continuation byte", "a\x80z", "a\xEF\xBF\xBDz"},
        {"Latin-1 byte", "caf\xE9", "caf\xEF\xBF\xBD"},
        {"overlong slash", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"surrogate", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"cut short at the end", "ok\xE2\x82", "ok\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(libraryText(c.input), c.expected);
    }
}

// Error lines left over from earlier work never reach the failure of a later request.
TEST(EngineError, DispatchStartsWithAnEmptyErrorQueue)
{
    ERR_raise(ERR_LIB_PEM, ERR_R_PASSED_NULL_PARAMETER);
    auto reply = handle(protocol::request::CrashForTesting{});
    auto* failure = std::get_if<protocol::response::Failure>(&reply);
    ASSERT_NE(failure, nullptr);
    EXPECT_TRUE(failure->value.libraryErrors.empty());
    EXPECT_EQ(ERR_peek_error(), 0u);
}

} // namespace
} // namespace vantrel::engine
