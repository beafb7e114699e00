#include "protocol/EngineMessages.h"

namespace vantrel::protocol {

namespace request {

void encodeFields(coding::Writer& w, const CheckIssued& v)
{
    w("certificate", v.certificate);
    w("issuer", v.issuer);
}

CheckIssued decodeFields(const coding::Reader& r, coding::Tag<CheckIssued>)
{
    return {r.get<Bytes>("certificate"), r.get<Bytes>("issuer")};
}

void encodeFields(coding::Writer& w, const Fetch& v)
{
    w("url", v.url);
    w("timeoutSeconds", v.timeoutSeconds);
}

Fetch decodeFields(const coding::Reader& r, coding::Tag<Fetch>)
{
    return {r.get<std::string>("url"), r.get<double>("timeoutSeconds")};
}

} // namespace request

std::string encodeRequest(const EngineRequest& message)
{
    return coding::encodeJson(message);
}

Result<EngineRequest, coding::DecodingError> decodeRequest(std::string_view text)
{
    return coding::decodeJson<EngineRequest>(text);
}

std::string encodeResponse(const EngineResponse& message)
{
    return coding::encodeJson(message);
}

Result<EngineResponse, coding::DecodingError> decodeResponse(std::string_view text)
{
    return coding::decodeJson<EngineResponse>(text);
}

} // namespace vantrel::protocol
