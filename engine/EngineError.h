#pragma once

#include "protocol/EngineKind.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::engine {

// What a worker throws when a request cannot be served. The dispatch sends `failure` unchanged;
// `surveyable` (a legacy-handshake survey may explain a failed handshake) never leaves the engine.
struct EngineError
{
    protocol::EngineFailure failure;
    bool surveyable = false;
};

// Throws the failure for the dispatch to send.
[[noreturn]] void fail(protocol::EngineFailure::Code code, std::string message, std::vector<std::string> lines = {});

// Drains the TLS library's error queue into one line per error, oldest first. The queue is empty
// afterwards; an empty queue gives no lines.
std::vector<std::string> libraryErrors();

// The reason text of the newest queued error, left in the queue; "unknown library error" when there
// is none.
std::string libraryReason();

// Whether the newest queued error says the peer vanished without close_notify (OpenSSL 3 reports
// it as a protocol error of its own); the queue is left as it is.
bool lastErrorIsUnexpectedEOF();

// 2000000 as "2,000,000".
std::string groupedDigits(std::uint64_t value);

// Bytes from the TLS library as UTF-8 text, each invalid sequence replaced by U+FFFD.
std::string libraryText(std::string_view bytes);

} // namespace vantrel::engine
