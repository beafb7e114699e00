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

void encodeFields(coding::Writer& w, const HTTPExchange::Header& v);
HTTPExchange::Header decodeFields(const coding::Reader& r, coding::Tag<HTTPExchange::Header>);
void encodeFields(coding::Writer& w, const HTTPExchange& v);
HTTPExchange decodeFields(const coding::Reader& r, coding::Tag<HTTPExchange>);

} // namespace vantrel::protocol
