#pragma once

#include "protocol/EngineMessages.h"

#include <string>

namespace vantrel::engine {

using protocol::EngineResponse;

// The workers, one per request case, each in a file of its own. A worker returns its result case or
// throws EngineError (engine/EngineError.h); any other exception becomes an internalError failure.
//
// To plug a worker in: declare it here and add the Worker<> entry that names it, for example
//     EngineResponse handleInspect(const protocol::InspectRequest& request);   // Inspect.cpp
//     template <>
//     struct Worker<protocol::request::Inspect>
//     {
//         static EngineResponse run(const protocol::request::Inspect& c) { return handleInspect(c.value); }
//     };
// The dispatch (Engine.cpp) runs the entry of each request case; a case without an entry is answered
// with an `unsupported` failure. An entry may also give `std::string reply(const Case&)`: the
// encoded reply, byte for byte the encoding of run(c), which the engine then sends instead.

EngineResponse handleVersion(); // Version.cpp
EngineResponse handleInspect(const protocol::InspectRequest& request); // Inspect.cpp
// The encoded reply to handleInspect(request), written as the objects are described. Throws as
// handleInspect does.
std::string inspectReply(const protocol::InspectRequest& request); // Inspect.cpp
EngineResponse handleConvert(const protocol::ConversionRequest& request); // Convert.cpp
EngineResponse handleMatch(const protocol::MatchRequest& request); // Match.cpp
EngineResponse handleCheckIssued(const protocol::request::CheckIssued& request); // Issuer.cpp
EngineResponse handleVerifySignature(const protocol::VerifySignatureRequest& request); // Signature.cpp
EngineResponse handleProbe(const protocol::TLSProbeRequest& request); // Probe.cpp
EngineResponse handleFetch(const protocol::request::Fetch& request); // Fetch.cpp
EngineResponse handleCheckRevocation(const protocol::RevocationRequest& request); // Revocation.cpp

// No entry: the engine does not serve this case.
template <class Case>
struct Worker
{
};

template <>
struct Worker<protocol::request::Version>
{
    static EngineResponse run(const protocol::request::Version&) { return handleVersion(); }
};

template <>
struct Worker<protocol::request::Inspect>
{
    static EngineResponse run(const protocol::request::Inspect& c) { return handleInspect(c.value); }
    static std::string reply(const protocol::request::Inspect& c) { return inspectReply(c.value); }
};

template <>
struct Worker<protocol::request::Convert>
{
    static EngineResponse run(const protocol::request::Convert& c) { return handleConvert(c.value); }
};

template <>
struct Worker<protocol::request::Match>
{
    static EngineResponse run(const protocol::request::Match& c) { return handleMatch(c.value); }
};

template <>
struct Worker<protocol::request::CheckIssued>
{
    static EngineResponse run(const protocol::request::CheckIssued& c) { return handleCheckIssued(c); }
};

template <>
struct Worker<protocol::request::VerifySignature>
{
    static EngineResponse run(const protocol::request::VerifySignature& c) { return handleVerifySignature(c.value); }
};

template <>
struct Worker<protocol::request::Probe>
{
    static EngineResponse run(const protocol::request::Probe& c) { return handleProbe(c.value); }
};

template <>
struct Worker<protocol::request::Fetch>
{
    static EngineResponse run(const protocol::request::Fetch& c) { return handleFetch(c); }
};

template <>
struct Worker<protocol::request::CheckRevocation>
{
    static EngineResponse run(const protocol::request::CheckRevocation& c) { return handleCheckRevocation(c.value); }
};

} // namespace vantrel::engine
