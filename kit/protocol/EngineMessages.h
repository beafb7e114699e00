/*
 * Defines the two unions that the application and an engine exchange, and the functions that turn
 * them into text and back. A request case is named for what is asked and the matching reply case
 * for what came of it, as with "convert" and "converted"; any request may be answered by "failure"
 * instead. The case names are part of the encoded text, so both sides must agree on them. Nothing
 * in a reply tells which request it answers, so the caller has to keep track of that itself.
 */
#pragma once

#include "coding/Coding.h"
#include "protocol/Conversion.h"
#include "protocol/EngineKind.h"
#include "protocol/Inspect.h"
#include "protocol/Revocation.h"
#include "protocol/TLSProbeRequest.h"
#include "protocol/TLSSessionReport.h"

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vantrel::protocol {

// The cases of the request the application sends.
namespace request {

using Version = coding::Case<"version">;
using Inspect = coding::Case<"inspect", InspectRequest>;
using Convert = coding::Case<"convert", ConversionRequest>;
using Match = coding::Case<"match", MatchRequest>;
using Probe = coding::Case<"probe", TLSProbeRequest>;

// Whether `issuer` issued `certificate`; both in any certificate input form.
struct CheckIssued
{
    // Does for this struct what the template argument does for a coding::Case: it gives the name
    // under which the union encodes it.
    static constexpr std::string_view caseName = "checkIssued";
    Bytes certificate;
    Bytes issuer;
    friend bool operator==(const CheckIssued&, const CheckIssued&) = default;
};

// The two certificates have the same type, so swapping the pointers would still compile and would
// reverse the question asked.
constexpr auto codingFields(coding::Tag<CheckIssued>)
{
    return coding::fields(coding::field("certificate", &CheckIssued::certificate),
                          coding::field("issuer", &CheckIssued::issuer));
}

using CrashForTesting = coding::Case<"crashForTesting">;

// A struct of its own rather than a coding::Case, because its two values sit directly under the
// case name.
struct Fetch
{
    static constexpr std::string_view caseName = "fetch";
    std::string url;
    // In seconds, with fractions allowed. The default is zero, so a sender should set it on
    // purpose.
    double timeoutSeconds = 0;
    friend bool operator==(const Fetch&, const Fetch&) = default;
};

constexpr auto codingFields(coding::Tag<Fetch>)
{
    return coding::fields(coding::field("url", &Fetch::url),
                          coding::field("timeoutSeconds", &Fetch::timeoutSeconds));
}

using CheckRevocation = coding::Case<"checkRevocation", RevocationRequest>;
using VerifySignature = coding::Case<"verifySignature", VerifySignatureRequest>;

} // namespace request

using EngineRequest = std::variant<request::Version, request::Inspect, request::Convert, request::Match,
                                   request::Probe, request::CheckIssued, request::CrashForTesting, request::Fetch,
                                   request::CheckRevocation, request::VerifySignature>;

// The cases of the engine's reply: the result of the request's own case, or a failure.
namespace response {

using Version = coding::Case<"version", EngineVersion>;
using Inspected = coding::Case<"inspected", std::vector<InspectedObject>>;
using Converted = coding::Case<"converted", ConversionResult>;
using Matched = coding::Case<"matched", MatchResult>;
using Probed = coding::Case<"probed", TLSSessionReport>;
using Issued = coding::Case<"issued", IssuedCheck>;
using Fetched = coding::Case<"fetched", FetchedResource>;
using Revocation = coding::Case<"revocation", RevocationResult>;
using SignatureVerified = coding::Case<"signatureVerified", bool>;
using Failure = coding::Case<"failure", EngineFailure>;

} // namespace response

using EngineResponse = std::variant<response::Version, response::Inspected, response::Converted, response::Matched,
                                    response::Probed, response::Issued, response::Fetched, response::Revocation,
                                    response::SignatureVerified, response::Failure>;

// A message body is the JSON text of the union alone: no envelope, no version, no identifier.
std::string encodeRequest(const EngineRequest& message);
// Failures come back as a value, so check the result before using it. An unknown request kind gets
// an error of its own.
Result<EngineRequest, coding::DecodingError> decodeRequest(std::string_view text);
std::string encodeResponse(const EngineResponse& message);
// Has no separate check for an unknown kind, unlike decodeRequest; such a reply is left to the
// general decoder.
Result<EngineResponse, coding::DecodingError> decodeResponse(std::string_view text);

} // namespace vantrel::protocol
