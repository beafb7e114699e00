#pragma once

#include "engine/EngineError.h"
#include "engine/Network.h"
#include "protocol/ServerAddress.h"

#include <string>
#include <string_view>
#include <vector>

namespace vantrel::engine {

// Runs the plain-text dialogue of the protocol on a connected, blocking socket until the server
// agrees to start TLS, and returns the transcript: "S: " entries for what the server sent, "C: "
// entries for what was sent to it, in order. Line replies are read one byte at a time, so nothing
// after the server's last line is taken from the socket. The socket stays open in every case.
// `serverName` is used by XMPP only. Every failure is a `network` EngineError:
//   "STARTTLS (<display name>) failed: <detail>"   when the server's answer breaks the dialogue
//   the socket routines' own messages below       when the connection fails
[[nodiscard]] std::vector<std::string> startTLS(protocol::STARTTLSProtocol protocol, int socket,
                                                const std::string& serverName, const Deadline& deadline);

namespace starttls {

// Before every receive and send: "The server stopped answering (timeout after <total> s)." once the
// deadline has passed, or "The server kept sending without finishing its reply (timeout after
// <total> s)." when it passed, or a receive timed out, while the server was in the middle of a reply
// (part of a line or of the awaited text had come, or, with midReply, earlier lines of the same
// reply); otherwise the socket's time-outs are set to the time that remains.

// One line without its line end (LF, or CR LF); invalid UTF-8 replaced.
//   "The server closed the connection before TLS started."
//   "The server sent an over-long line before TLS."  (more than 4,096 bytes before the LF)
//   "Read failed: <system text>."
[[nodiscard]] std::string readLine(int socket, const Deadline& deadline, bool midReply = false);
//   "Write failed: <system text>."
void writeAll(int socket, std::string_view text, const Deadline& deadline);
// Reads chunks of up to 4,096 bytes until the text holds one of the markers.
//   "The server sent too much before TLS."  (65,537 characters or more)
[[nodiscard]] std::string readUntil(int socket, const std::vector<std::string_view>& markers, const Deadline& deadline);

// White-space runs condensed to one space; more than 200 characters cut to 200 and "…".
[[nodiscard]] std::string transcriptText(std::string_view text);
// The text with the five XML special characters escaped (XML 1.0 section 2.4), for an attribute.
[[nodiscard]] std::string xmlEscaped(std::string_view text);

} // namespace starttls

} // namespace vantrel::engine
