/*
 * Checks a recorded HTTP exchange: header lookup by name, and its JSON form with and without a
 * response. Body text is optional and body bytes are separate, so an exchange can keep data that
 * no text could hold.
 */
#include "protocol/HTTPExchange.h"

#include "Samples.h"

#include <gtest/gtest.h>

namespace vantrel::protocol::test {

TEST(HTTPExchange, HeaderLookupTakesTheFirstIgnoringCase)
{
    // Two headers differ only in case and carry different values, so the lookup must return "5",
    // the first. In the third name, C3 84 is a capital letter whose small form is C3 A4, so case
    // folding has to go beyond ASCII.
    const HTTPExchange exchange{"GET / HTTP/1.1",
                                "HTTP/1.1 200 OK",
                                200,
                                {{"Content-Length", "5"}, {"content-length", "7"}, {"X-\xC3\x84rger", "yes"}},
                                std::nullopt,
                                std::nullopt,
                                0,
                                false};
    struct Row
    {
        const char* name;
        std::optional<std::string> expected;
    };
    // A name with a trailing space or an empty name matches nothing.
    const Row rows[] = {
        {"CONTENT-LENGTH", "5"},
        {"content-length", "5"},
        {"Content-Length", "5"},
        {"x-\xC3\xA4rger", "yes"},
        {"Content-Type", std::nullopt},
        {"Content-Length ", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(exchange.header(row.name), row.expected);
    }
    const HTTPExchange empty{"GET / HTTP/1.1", std::nullopt, std::nullopt, {}, std::nullopt, std::nullopt, 0, false};
    EXPECT_EQ(empty.header("Content-Length"), std::nullopt);
}

TEST(HTTPExchange, FreshExchangeWritesEmptyBodyDataAndOmitsAbsentFields)
{
    const HTTPExchange exchange{"HEAD / HTTP/1.1", std::nullopt, std::nullopt, {}, std::nullopt, std::nullopt, 0, false};
    EXPECT_TRUE(exchange.bodyData.empty());
    EXPECT_EQ(coding::encodeJson(exchange),
              R"({"requestLine":"HEAD / HTTP/1.1","headers":[],"bodyBytes":0,"bodyTruncated":false,"bodyData":""})");
    EXPECT_EQ(roundTrip(exchange), exchange);

    // Empty body data is written as "", so its key is required on reading.
    coding::Json json = coding::encode(exchange);
    json.erase("bodyData");
    auto missing = coding::decodeJson<HTTPExchange>(json.dump());
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().kind, coding::DecodingError::Kind::keyNotFound);
}

TEST(HTTPExchange, BodyThatIsNotUTF8HasNoText)
{
    HTTPExchange exchange{"GET / HTTP/1.1", "HTTP/1.1 200 OK", 200, {}, std::nullopt, std::nullopt, 2, false};
    // 0xFF can never occur in UTF-8, so the bytes have no text form and body stays absent while
    // bodyData carries them.
    exchange.bodyData = Bytes{0xFF, 0xFE};
    const HTTPExchange back = roundTrip(exchange);
    EXPECT_EQ(back, exchange);
    EXPECT_FALSE(back.body);
    EXPECT_EQ(back.bodyBytes, 2);
    EXPECT_EQ(back.bodyData, (Bytes{0xFF, 0xFE}));
}

TEST(HTTPExchange, FullExchangeRoundTrips)
{
    const HTTPExchange exchange = sampleExchange();
    // Nine keys means that no optional is absent from the sample.
    EXPECT_EQ(writtenKeys(exchange).size(), 9u);
    EXPECT_EQ(roundTrip(exchange), exchange);
    EXPECT_FALSE(coding::decodeJson<HTTPExchange::Header>(R"({"name":"Server"})").ok());
}

} // namespace vantrel::protocol::test
