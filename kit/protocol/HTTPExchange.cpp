#include "protocol/HTTPExchange.h"

#include "basics/TextRules.h"

namespace vantrel::protocol {

std::optional<std::string> HTTPExchange::header(std::string_view name) const
{
    const std::string wanted = text::lowercased(name);
    for (const auto& h : headers) {
        if (text::lowercased(h.name) == wanted)
            return h.value;
    }
    return std::nullopt;
}

void encodeFields(coding::Writer& w, const HTTPExchange::Header& v)
{
    w("name", v.name);
    w("value", v.value);
}

HTTPExchange::Header decodeFields(const coding::Reader& r, coding::Tag<HTTPExchange::Header>)
{
    return {r.get<std::string>("name"), r.get<std::string>("value")};
}

void encodeFields(coding::Writer& w, const HTTPExchange& v)
{
    w("requestLine", v.requestLine);
    w("statusLine", v.statusLine);
    w("status", v.status);
    w("headers", v.headers);
    w("problem", v.problem);
    w("body", v.body);
    w("bodyBytes", v.bodyBytes);
    w("bodyTruncated", v.bodyTruncated);
    w("bodyData", v.bodyData);
}

HTTPExchange decodeFields(const coding::Reader& r, coding::Tag<HTTPExchange>)
{
    return {r.get<std::string>("requestLine"),
            r.get<std::optional<std::string>>("statusLine"),
            r.get<std::optional<std::int64_t>>("status"),
            r.get<std::vector<HTTPExchange::Header>>("headers"),
            r.get<std::optional<std::string>>("problem"),
            r.get<std::optional<std::string>>("body"),
            r.get<std::int64_t>("bodyBytes"),
            r.get<bool>("bodyTruncated"),
            r.get<Bytes>("bodyData")};
}

} // namespace vantrel::protocol
