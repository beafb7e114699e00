#include "core/EngineService.h"

namespace vantrel::app {

namespace {

using protocol::EngineFailure;
using protocol::EngineResponse;

// The payload of the one reply case an operation expects. Not a temporary inside co_await: the
// reply task is a named parameter of the coroutine frame.
template <class Case, class T = decltype(Case::value)>
QCoro::Task<EngineResult<T>> expect(QCoro::Task<EngineResult<EngineResponse>> pending)
{
    auto reply = co_await std::move(pending);
    if (!reply.ok())
        co_return Failure { reply.error() };
    if (auto* c = std::get_if<Case>(&*reply))
        co_return std::move(c->value);
    co_return Failure { EngineCallError { EngineCallError::Kind::failure,
        EngineFailure(EngineFailure::Code::internalError, "The engine sent an unexpected reply.", {}) } };
}

} // namespace

EngineService::~EngineService() = default;

std::string engineName(protocol::EngineKind kind)
{
    return std::string(protocol::displayName(kind));
}

QCoro::Task<EngineResult<std::vector<protocol::InspectedObject>>> EngineService::inspect(
    Bytes data, std::optional<std::string> passphrase, std::stop_token stop)
{
    return expect<protocol::response::Inspected>(
        roundTrip(protocol::request::Inspect { { std::move(data), std::move(passphrase) } }, std::nullopt,
            engineTimeouts::inspect, std::move(stop)));
}

QCoro::Task<EngineResult<protocol::ConversionResult>> EngineService::convert(
    protocol::ConversionRequest request, std::stop_token stop)
{
    return expect<protocol::response::Converted>(roundTrip(protocol::request::Convert { std::move(request) },
        std::nullopt, engineTimeouts::convert, std::move(stop)));
}

QCoro::Task<EngineResult<protocol::MatchResult>> EngineService::match(
    protocol::MatchRequest request, std::stop_token stop)
{
    return expect<protocol::response::Matched>(roundTrip(protocol::request::Match { std::move(request) },
        std::nullopt, engineTimeouts::match, std::move(stop)));
}

QCoro::Task<EngineResult<protocol::IssuedCheck>> EngineService::checkIssued(
    Bytes certificate, Bytes issuer, std::stop_token stop)
{
    return expect<protocol::response::Issued>(
        roundTrip(protocol::request::CheckIssued { std::move(certificate), std::move(issuer) }, std::nullopt,
            engineTimeouts::checkIssued, std::move(stop)));
}

QCoro::Task<EngineResult<bool>> EngineService::verifySignature(
    protocol::VerifySignatureRequest request, std::stop_token stop)
{
    return expect<protocol::response::SignatureVerified>(
        roundTrip(protocol::request::VerifySignature { std::move(request) }, std::nullopt,
            engineTimeouts::verifySignature, std::move(stop)));
}

QCoro::Task<EngineResult<protocol::TLSSessionReport>> EngineService::probe(
    protocol::TLSProbeRequest request, std::stop_token stop)
{
    const double timeout = engineTimeouts::probe(request.timeoutSeconds);
    return expect<protocol::response::Probed>(
        roundTrip(protocol::request::Probe { std::move(request) }, std::nullopt, timeout, std::move(stop)));
}

QCoro::Task<EngineResult<protocol::FetchedResource>> EngineService::fetch(
    std::string url, double timeoutSeconds, std::stop_token stop)
{
    return expect<protocol::response::Fetched>(
        roundTrip(protocol::request::Fetch { std::move(url), timeoutSeconds }, std::nullopt,
            engineTimeouts::fetch(timeoutSeconds), std::move(stop)));
}

QCoro::Task<EngineResult<protocol::RevocationResult>> EngineService::checkRevocation(
    protocol::RevocationRequest request, std::stop_token stop)
{
    const double timeout = engineTimeouts::checkRevocation(request.timeoutSeconds);
    return expect<protocol::response::Revocation>(roundTrip(
        protocol::request::CheckRevocation { std::move(request) }, std::nullopt, timeout, std::move(stop)));
}

QCoro::Task<EngineResult<protocol::EngineVersion>> EngineService::version(
    protocol::EngineKind kind, std::stop_token stop)
{
    return expect<protocol::response::Version>(
        roundTrip(protocol::request::Version {}, kind, engineTimeouts::version, std::move(stop)));
}

} // namespace vantrel::app
