#include "hostresolver/HostResolver.h"

#include <gtest/gtest.h>

using vantrel::Bytes;
using vantrel::hostresolver::messageLength;

namespace {

// A response to "a.test. A" with one answer whose owner is a pointer to the question's name.
Bytes response()
{
    return Bytes{0x12, 0x34, 0x81, 0x80, 0, 1, 0, 1, 0, 0, 0, 0,         // header
                 1, 'a', 4, 't', 'e', 's', 't', 0, 0, 1, 0, 1,          // question
                 0xC0, 12, 0, 1, 0, 1, 0, 0, 0x0E, 0x10, 0, 4, 192, 0, 2, 1}; // answer
}

} // namespace

TEST(HostResolverMessageLength, FindsTheEndOrRefuses)
{
    const Bytes whole = response();
    Bytes padded = whole;
    padded.resize(512, 0);
    Bytes badLabel = whole;
    badLabel[12] = 0x80; // the reserved label type 10
    Bytes shortData = whole;
    shortData[whole.size() - 5] = 5; // RDLENGTH past the end

    struct Case
    {
        const char* name;
        Bytes bytes;
        std::size_t expected;
    };
    const Case cases[] = {
        {"a whole message", whole, whole.size()},
        {"zeros after it are not part of it", padded, whole.size()},
        {"a bare header", Bytes(12, 0), 12},
        {"shorter than a header", Bytes(11, 0), 0},
        {"a reserved label type", badLabel, 0},
        {"record data past the end", shortData, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(messageLength(c.bytes), c.expected);
    }
    // Cut anywhere inside, the message is never taken as whole.
    for (std::size_t size = 0; size < whole.size(); ++size) {
        SCOPED_TRACE(size);
        EXPECT_EQ(messageLength(std::span(whole).first(size)), 0u);
    }
}
