#pragma once

#include "coding/Coding.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::protocol {

// One HTTP/1.1 request the engine sent and what came back. A failed exchange is still an exchange:
// `problem` says what went wrong.
struct HTTPExchange
{
    struct Header
    {
        std::string name; // as the server sent it
        std::string value;
        friend bool operator==(const Header&, const Header&) = default;
    };

    std::string requestLine; // "GET /path HTTP/1.1", without line end
    std::optional<std::string> statusLine;
    std::optional<std::int64_t> status;
    std::vector<Header> headers; // in the order received
    std::optional<std::string> problem;
    std::optional<std::string> body; // the kept bytes when they are valid UTF-8
    std::int64_t bodyBytes = 0;
    bool bodyTruncated = false;
    Bytes bodyData;

    // The value of the first header of that name, ignoring letter case.
    std::optional<std::string> header(std::string_view name) const;

    friend bool operator==(const HTTPExchange&, const HTTPExchange&) = default;
};

constexpr auto codingFields(coding::Tag<HTTPExchange::Header>)
{
    return coding::fields(coding::field("name", &HTTPExchange::Header::name),
                          coding::field("value", &HTTPExchange::Header::value));
}

constexpr auto codingFields(coding::Tag<HTTPExchange>)
{
    return coding::fields(coding::field("requestLine", &HTTPExchange::requestLine),
                          coding::field("statusLine", &HTTPExchange::statusLine),
                          coding::field("status", &HTTPExchange::status),
                          coding::field("headers", &HTTPExchange::headers),
                          coding::field("problem", &HTTPExchange::problem),
                          coding::field("body", &HTTPExchange::body),
                          coding::field("bodyBytes", &HTTPExchange::bodyBytes),
                          coding::field("bodyTruncated", &HTTPExchange::bodyTruncated),
                          coding::field("bodyData", &HTTPExchange::bodyData));
}

} // namespace vantrel::protocol
