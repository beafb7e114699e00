/*
 * Sends one HTTP/1.1 request over a TLS session or a plain socket and reads the response until its
 * framing, the body limit, the deadline or the connection ends it. Both transports turn their
 * results into the same steps, so a single loop does the sending, waiting and reading. Once the
 * header block is complete, the body is measured by chunks, by Content-Length or by the close of
 * the connection. Trouble is written as text into the result's problem field instead of being
 * thrown, next to whatever was received, and isBodyIncomplete later sorts those texts.
 */
#include "engine/HttpExchange.h"

#include "crypto/ErrorQueue.h"

#include "engine/EngineError.h"
#include "engine/Network.h"
#include "engine/Url.h"

#include "basics/TextRules.h"

#include <openssl/err.h>

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <string_view>
#include <vector>

namespace vantrel::engine {

namespace {

using protocol::HTTPExchange;

// As large as the biggest plaintext of one TLS record, so a single SSL_read can take a full
// record.
constexpr std::size_t readSize = 16384;
// Bounds where the blank line may start and how much parseResponse looks at. The buffer itself can
// pass it by one read, up to 65536 + 16384 = 81920 bytes, before the response is refused.
constexpr std::size_t headerLimit = 65536;
// Chunk extensions and trailer fields together.
constexpr std::size_t chunkMetadataLimit = 65536;
// A chunk size has at most 16 hex digits; what a size line holds beyond that counts as extension.
constexpr std::size_t chunkSizeDigits = 16;

// These three texts are also what isBodyIncomplete looks for, so a problem about the body has to
// be built from them to be recognised as one.
constexpr std::string_view cutShortPrefix = "the body was cut short";
constexpr std::string_view malformedChunks = "the chunked body is malformed";
constexpr std::string_view overlongChunkMetadata = "the chunk extensions and trailer fields exceed 64 KiB";

// One step of a transport: bytes moved, or why none moved.
struct Step
{
    // A moved step carries a count above zero and a failed one carries the text; the other kinds
    // carry neither.
    enum class Kind { moved, waitRead, waitWrite, failed, closed };
    Kind kind = Kind::failed;
    std::size_t count = 0;
    std::string text;
};

// One attempt to move bytes, with no waiting inside. The caller waits for the event a step names
// and then tries again, which keeps the deadline in one place. Session and socket stay the
// caller's property.
class Transport
{
public:
    virtual ~Transport() = default;
    virtual Step send(std::span<const std::uint8_t> bytes) = 0;
    virtual Step receive(std::span<std::uint8_t> buffer) = 0;
    // The problem when the peer closed while the request was being sent.
    virtual std::string closedWhileSending() const = 0;
};

Step fromOutcome(const IoOutcome& outcome)
{
    switch (outcome.kind) {
    case IoOutcome::Kind::waitRead: return {Step::Kind::waitRead, 0, {}};
    case IoOutcome::Kind::waitWrite: return {Step::Kind::waitWrite, 0, {}};
    case IoOutcome::Kind::closed: return {Step::Kind::closed, 0, {}};
    case IoOutcome::Kind::failed: break;
    }
    return {Step::Kind::failed, 0, outcome.text};
}

class TLSTransport final : public Transport
{
public:
    explicit TLSTransport(SSL* session) : m_session(session) {}

    Step send(std::span<const std::uint8_t> bytes) override
    {
        // SSL_write takes an int length. Anything beyond INT_MAX is left for the next pass of the
        // send loop.
        const int length = static_cast<int>(std::min<std::size_t>(bytes.size(), INT_MAX));
        // ioOutcome reads an errno of 0 as a closed connection, so a value left by an earlier call
        // would turn a plain end of stream into a failure.
        errno = 0;
        const int result = SSL_write(m_session, bytes.data(), length);
        // Copied at once, before SSL_get_error or anything else can change errno.
        const int error = errno;
        if (result > 0)
            return {Step::Kind::moved, static_cast<std::size_t>(result), {}};
        return fromOutcome(ioOutcome(SSL_get_error(m_session, result), error));
    }

    Step receive(std::span<std::uint8_t> buffer) override
    {
        errno = 0;
        const int result = SSL_read(m_session, buffer.data(), static_cast<int>(buffer.size()));
        const int error = errno;
        if (result > 0)
            return {Step::Kind::moved, static_cast<std::size_t>(result), {}};
        return fromOutcome(ioOutcome(SSL_get_error(m_session, result), error));
    }

    std::string closedWhileSending() const override
    {
        return "the server closed the connection before the request was sent";
    }

private:
    SSL* m_session;
};

class PlainTransport final : public Transport
{
public:
    explicit PlainTransport(int socket) : m_socket(socket) {}

    Step send(std::span<const std::uint8_t> bytes) override
    {
        for (;;) {
            // With MSG_NOSIGNAL a write to a closed connection returns EPIPE instead of raising
            // SIGPIPE, which would end the process by default.
            const ssize_t result = ::send(m_socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (result > 0)
                return {Step::Kind::moved, static_cast<std::size_t>(result), {}};
            if (result < 0 && errno == EINTR)
                continue;
            if (result < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return {Step::Kind::waitWrite, 0, {}};
            // A result of 0 sets no errno, so EPIPE stands in for it in the message.
            return {Step::Kind::failed, 0, "write failed: " + std::string(std::strerror(result < 0 ? errno : EPIPE))};
        }
    }

    Step receive(std::span<std::uint8_t> buffer) override
    {
        for (;;) {
            const ssize_t result = ::recv(m_socket, buffer.data(), buffer.size(), 0);
            if (result > 0)
                return {Step::Kind::moved, static_cast<std::size_t>(result), {}};
            // The buffer is never empty here, so 0 bytes means that the peer has finished sending.
            if (result == 0)
                return {Step::Kind::closed, 0, {}};
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return {Step::Kind::waitRead, 0, {}};
            return {Step::Kind::failed, 0, "read failed: " + std::string(std::strerror(errno))};
        }
    }

    std::string closedWhileSending() const override
    {
        return "write failed: " + std::string(std::strerror(EPIPE));
    }

private:
    int m_socket;
};

// Waits for the step's event; false when time ran out or the wait itself failed.
bool waitFor(const Step& step, int socket, const Deadline& deadline)
{
    try {
        // The event comes from the step and not from the direction of the transfer, because TLS
        // may need to read while sending or to write while receiving.
        return network::waitReady(socket, step.kind == Step::Kind::waitRead ? net::readEvents : net::writeEvents,
                                  deadline);
    } catch (const EngineError&) {
        return false;
    }
}

// The whole text must be a number that fits: "200" gives 200, while "", "+5", "12a" and an
// overflowing value give nothing. A minus sign is accepted, so a caller that needs a length checks
// the sign itself.
std::optional<std::int64_t> decimal(std::string_view text)
{
    std::int64_t value = 0;
    if (text.empty())
        return std::nullopt;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Strips spaces and tabs only. The result is a view into the caller's text and must not outlive
// it.
std::string_view trimmedBlanks(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// RFC 9112 section 6.3: chunked is the last transfer coding listed.
bool isChunked(const HTTPExchange& exchange)
{
    const auto value = exchange.header("Transfer-Encoding");
    if (!value)
        return false;
    std::string_view codings = *value;
    // "gzip, chunked" gives true and "chunked, gzip" gives false. In the second case the body is
    // measured by Content-Length or by the close.
    const auto comma = codings.rfind(',');
    const auto last = trimmedBlanks(comma == std::string_view::npos ? codings : codings.substr(comma + 1));
    return text::asciiLowercased(last) == "chunked";
}

// RFC 9110 section 6.4.1: these responses end with their header block.
bool hasNoBody(const HTTPExchange& exchange, std::string_view method)
{
    if (method == "HEAD")
        return true;
    // A status that could not be read counts as 200, so a body is still expected.
    const auto status = exchange.status.value_or(200);
    return (status >= 100 && status < 200) || status == 204 || status == 304;
}

// Returns the bytes as text only when they are entirely well-formed UTF-8. Otherwise the result
// has no text body and the data is found in bodyData alone, which also happens when the body limit
// cuts through a character.
std::optional<std::string> strictUTF8(const Bytes& bytes)
{
    // RFC 3629 section 4.
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    while (i < n) {
        const std::uint8_t c = bytes[i];
        std::size_t length = 0;
        // The smallest value that needs this many bytes. It refuses overlong forms: C0 80 decodes
        // to 0, which is below 0x80.
        std::uint32_t minimum = 0;
        std::uint32_t value = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            length = 2, minimum = 0x80, value = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3, minimum = 0x800, value = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4, minimum = 0x10000, value = c & 0x07;
        } else {
            return std::nullopt;
        }
        // Checked before the continuation bytes are read, so a character cut off at the end never
        // leads past the buffer.
        if (n - i < length)
            return std::nullopt;
        for (std::size_t k = 1; k < length; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80)
                return std::nullopt;
            value = (value << 6) | (bytes[i + k] & 0x3F);
        }
        // Also refuses surrogates and values past the last code point; F4 90 80 80, for example,
        // decodes to 0x110000.
        if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            return std::nullopt;
        i += length;
    }
    return std::string(bytes.begin(), bytes.end());
}

HTTPExchange exchange(Transport& transport, int socket, const HTTPRequest& request, const Deadline& deadline)
{
    // An empty path becomes "/" and "ocsp" becomes "/ocsp". The request line is recorded before
    // the checks, so the result shows it even when nothing is sent.
    const std::string target = (!request.path.empty() && request.path.front() == '/') ? request.path : "/" + request.path;
    HTTPExchange result;
    result.requestLine = request.method + " " + target + " HTTP/1.1";
    // A line break would end the request line or a header early and let the rest pass for more.
    if (hasUnsafeCharacter(target) || hasUnsafeCharacter(request.method) || hasControlCharacter(request.host) ||
        (request.contentType && hasControlCharacter(*request.contentType))) {
        result.problem = "the request was not sent: it holds a space or a control character where none can stand";
        return result;
    }

    // Connection: close asks the server to hang up after its answer, which is what ends a body
    // that has neither chunks nor a length.
    std::string head = result.requestLine + "\r\nHost: " + request.host +
                       "\r\nUser-Agent: Vantrel\r\nAccept: */*\r\nConnection: close\r\n";
    if (request.body) {
        // A body that is present but empty still sends a length of 0, while an absent body sends
        // no such header.
        head += "Content-Length: " + std::to_string(request.body->size()) + "\r\n";
        if (request.contentType)
            head += "Content-Type: " + *request.contentType + "\r\n";
    }
    head += "\r\n";
    Bytes outgoing(head.begin(), head.end());
    if (request.body)
        outgoing.insert(outgoing.end(), request.body->begin(), request.body->end());

    // A partial write moves sent forward. After a wait the same pointer and length are passed
    // again, as SSL_write requires of a retry, so outgoing must not change during this loop.
    for (std::size_t sent = 0; sent < outgoing.size();) {
        const Step step = transport.send(std::span(outgoing).subspan(sent));
        switch (step.kind) {
        case Step::Kind::moved: sent += step.count; continue;
        case Step::Kind::waitRead:
        case Step::Kind::waitWrite:
            if (waitFor(step, socket, deadline))
                continue;
            result.problem = "the request could not be sent within the timeout";
            return result;
        case Step::Kind::failed: result.problem = step.text; return result;
        case Step::Kind::closed: result.problem = transport.closedWhileSending(); return result;
        }
    }

    // A negative limit counts as 0, which keeps no body bytes.
    const std::uint64_t limit = request.bodyLimit > 0 ? static_cast<std::uint64_t>(request.bodyLimit) : 0;
    // Raw bytes from the start of the response. The body of a chunked response is removed from it
    // after each decoding, a body of any other kind stays.
    Bytes buffer;
    bool headersComplete = false;
    std::size_t bodyStart = 0;
    std::optional<std::int64_t> expected;
    bool chunked = false;
    bool bodiless = false;
    ChunkedDecoder decoder;
    Bytes decoded;
    std::uint64_t chunkedBytes = 0; // raw bytes of a chunked body, dropped once decoded
    std::size_t searchedUpTo = 0;   // where the search for the blank line goes on

    // With complete, nothing more needs to be read, and limit means enough was read. The other
    // three mean reading stopped early, which is harmless only when a close is the proper end of
    // the body.
    enum class End { complete, limit, timeout, closed, readError };
    End end = End::complete;
    std::string readError;
    std::vector<std::uint8_t> chunk(readSize);

    for (;;) {
        // The bytes at hand are judged before the next read. The whole body may have come with the
        // headers, and another read would then wait for data that never arrives.
        if (headersComplete) {
            if (bodiless) {
                end = End::complete;
                break;
            }
            if (chunked) {
                // Only new bytes are behind bodyStart, since the resize below drops what was
                // decoded. The decoder remembers its place between calls.
                decoder.feed(std::span(buffer).subspan(bodyStart), decoded);
                chunkedBytes += buffer.size() - bodyStart;
                buffer.resize(bodyStart);
                // A malformed body also stops as complete; the decoder's failure flag supplies the
                // problem text at the end.
                if (decoder.isDone() || decoder.hasFailed()) {
                    end = End::complete;
                    break;
                }
                if (decoded.size() >= limit) {
                    end = End::limit;
                    break;
                }
            } else {
                const std::uint64_t soFar = buffer.size() - bodyStart;
                // Tested before the limit, so a body that fits exactly is not called cut. With
                // length 10 and limit 10, 10 bytes are complete; with length 12, 10 bytes stop at
                // the limit.
                if (expected && soFar >= static_cast<std::uint64_t>(*expected)) {
                    end = End::complete;
                    break;
                }
                if (soFar >= limit) {
                    end = End::limit;
                    break;
                }
            }
        }

        // A peer that always has more bytes ready never makes a read wait, so the deadline is
        // checked before every read.
        const bool late = deadline.passed();
        // When time has run out, an artificial waitRead step leads into the timeout handling below
        // without another read or wait.
        const Step step = late ? Step{Step::Kind::waitRead, 0, {}} : transport.receive(chunk);
        if (step.kind == Step::Kind::waitRead || step.kind == Step::Kind::waitWrite) {
            if (!late && waitFor(step, socket, deadline))
                continue;
            if (headersComplete) {
                end = End::timeout;
                break;
            }
            result.problem = buffer.empty() ? "no response within the timeout"
                                            : "the response headers did not finish within the timeout";
            // The problem is set before parsing because parseResponse leaves an existing one
            // alone. The partial status line and headers are still recorded.
            parseResponse(buffer, result);
            return result;
        }
        if (step.kind == Step::Kind::closed) {
            if (headersComplete) {
                end = End::closed;
                break;
            }
            result.problem = "the server closed the connection without answering";
            parseResponse(buffer, result);
            return result;
        }
        if (step.kind == Step::Kind::failed) {
            if (headersComplete) {
                end = End::readError;
                readError = step.text;
                break;
            }
            result.problem = step.text;
            parseResponse(buffer, result);
            return result;
        }

        buffer.insert(buffer.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(step.count));
        if (headersComplete)
            continue;
        static constexpr std::uint8_t blankLine[] = {'\r', '\n', '\r', '\n'};
        const auto from = buffer.begin() + static_cast<std::ptrdiff_t>(searchedUpTo);
        const auto found = std::search(from, buffer.end(), std::begin(blankLine), std::end(blankLine));
        const auto position = static_cast<std::size_t>(found - buffer.begin());
        // A blank line that starts beyond the limit is treated like a missing one. The buffer is
        // then larger than the limit too, so the response is refused.
        if (found == buffer.end() || position > headerLimit) {
            if (buffer.size() > headerLimit) {
                result.problem = "the response headers exceed 64 KiB";
                parseResponse(buffer, result);
                return result;
            }
            // The last three bytes are searched again because the blank line may be split between
            // two reads. After 100 bytes without a match the next search starts at 97.
            searchedUpTo = buffer.size() - std::min<std::size_t>(buffer.size(), std::size(blankLine) - 1);
            continue;
        }
        bodyStart = position + 4;
        parseResponse(std::span(buffer).first(position), result);
        // Without a status line this is not HTTP. headersComplete stays false, so no framing is
        // applied, but bytes after the blank line are still kept as body data.
        if (!result.statusLine) {
            end = End::complete;
            break;
        }
        headersComplete = true;
        chunked = isChunked(result);
        bodiless = hasNoBody(result, request.method);
        // Chunked framing overrides Content-Length. A length that is negative or not a number is
        // ignored, and the body then runs until the connection closes.
        if (!chunked)
            if (const auto length = result.header("Content-Length"))
                if (const auto value = decimal(*length); value && *value >= 0)
                    expected = value;
    }

    // The kept body.
    Bytes kept;
    // True when raw body bytes arrived, even if none are kept. The chunked body "0", blank line,
    // gives an empty body, while Content-Length: 0 leaves the body fields unset.
    bool anyBody = false;
    if (headersComplete && chunked && !bodiless) {
        anyBody = chunkedBytes > 0;
        kept.assign(decoded.begin(), decoded.begin() + static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(decoded.size(), limit)));
    } else if (buffer.size() > bodyStart) {
        anyBody = true;
        const std::size_t available = buffer.size() - bodyStart;
        const std::size_t keep = static_cast<std::size_t>(std::min<std::uint64_t>(available, limit));
        kept.assign(buffer.begin() + static_cast<std::ptrdiff_t>(bodyStart),
                    buffer.begin() + static_cast<std::ptrdiff_t>(bodyStart + keep));
    }
    // Cut at the limit, also when the whole body had already arrived in one read.
    const std::uint64_t bodyLength = headersComplete && chunked && !bodiless ? decoded.size()
                                     : buffer.size() > bodyStart            ? buffer.size() - bodyStart
                                                                            : 0;
    if (end == End::limit || bodyLength > limit)
        result.bodyTruncated = true;
    if (anyBody) {
        // The size and the text are taken from kept before it is moved away.
        result.bodyBytes = static_cast<std::int64_t>(kept.size());
        result.body = strictUTF8(kept);
        result.bodyData = std::move(kept);
    }

    // Whether the body is whole.
    if (headersComplete && !bodiless && end != End::complete && end != End::limit) {
        // Counted for the Content-Length message, for example "200 of 500 bytes arrived before the
        // server closed the connection". A close without chunks or a length sets no problem,
        // because it is the regular end of such a body.
        const std::string received = std::to_string(buffer.size() - bodyStart);
        if (end == End::readError)
            result.problem = std::string(cutShortPrefix) + ": " + readError;
        else if (chunked)
            result.problem = std::string(cutShortPrefix) +
                             (end == End::closed ? ": the server closed the connection before the last chunk"
                                                 : ": the last chunk did not arrive within the timeout");
        else if (expected)
            result.problem = std::string(cutShortPrefix) + ": " + received + " of " + std::to_string(*expected) +
                             (end == End::closed ? " bytes arrived before the server closed the connection"
                                                 : " bytes arrived within the timeout");
        else if (end == End::timeout)
            result.problem = std::string(cutShortPrefix) +
                             ": the server neither closed the connection nor finished the body within the timeout";
    }
    if (headersComplete && chunked && decoder.hasFailed())
        result.problem = std::string(decoder.hasOverflowed() ? overlongChunkMetadata : malformedChunks);
    return result;
}

} // namespace

// Decodes a chunked body that may arrive in pieces of any size, appending the data to out. State,
// partial line and remaining count survive between calls. "5", "hello", "0" and an empty line pass
// through sizeLine, data, dataEnd, sizeLine and trailer to done.
void ChunkedDecoder::feed(std::span<const std::uint8_t> bytes, Bytes& out)
{
    std::size_t i = 0;
    while (i < bytes.size()) {
        switch (m_state) {
        case State::done:
        // Bytes after the last chunk or after a failure are ignored.
        case State::failed: return;
        case State::data: {
            // The minimum is taken in 64 bits before narrowing, so a huge declared size cannot
            // wrap and a chunk may span many calls.
            const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(m_remaining, bytes.size() - i));
            out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(i),
                       bytes.begin() + static_cast<std::ptrdiff_t>(i + take));
            i += take;
            m_remaining -= take;
            if (m_remaining == 0)
                m_state = State::dataEnd;
            continue;
        }
        case State::sizeLine:
        case State::dataEnd:
        case State::trailer: break;
        }

        const char c = static_cast<char>(bytes[i++]);
        if (c != '\n') {
            m_line += c;
            // Bounds the partial line held in memory. After chunk data only a line break may
            // follow, so anything but a single carriage return before the line feed fails at once.
            if (m_line.size() > 4096 || (m_state == State::dataEnd && m_line != "\r"))
                m_state = State::failed;
            continue;
        }
        std::string_view line = m_line;
        // A line may end with a bare line feed as well as with CR LF.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (m_state == State::dataEnd) {
            m_state = line.empty() ? State::sizeLine : State::failed;
        } else if (m_state == State::trailer) {
            if (line.empty())
                m_state = State::done;
            else if (!countMetadata(m_line.size() + 1))
                return;
        } else {
            // chunk-size [ chunk-ext ]
            if (line.size() > chunkSizeDigits && !countMetadata(line.size() - chunkSizeDigits))
                return;
            // "1A;name=x" is cut to "1A", a chunk of 26 bytes.
            line = line.substr(0, line.find(';'));
            line = trimmedBlanks(line);
            std::uint64_t size = 0;
            const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), size, 16);
            // The whole text must be hex digits and fit in 64 bits. "0x10" fails because parsing
            // stops at the x.
            if (line.empty() || error != std::errc() || end != line.data() + line.size()) {
                m_state = State::failed;
            } else if (size == 0) {
                m_state = State::trailer;
            } else {
                m_remaining = size;
                m_state = State::data;
            }
        }
        // Cleared only now, because line is a view into m_line.
        m_line.clear();
    }
}

// Adds up over the whole body, so many small extensions count like one large one. They never reach
// the decoded data, so the body limit would not stop them. Exactly 65536 bytes pass; one more
// fails and marks the overflow, which selects the message.
bool ChunkedDecoder::countMetadata(std::size_t count)
{
    m_metadata += count;
    if (m_metadata <= chunkMetadataLimit)
        return true;
    m_state = State::failed;
    m_overflowed = true;
    return false;
}

// Maps an SSL_get_error value, with the errno saved right after the call, to what the exchange
// loop can act on.
IoOutcome ioOutcome(int kind, int errorNumber)
{
    switch (kind) {
    case SSL_ERROR_WANT_READ: return {IoOutcome::Kind::waitRead, {}};
    case SSL_ERROR_WANT_WRITE: return {IoOutcome::Kind::waitWrite, {}};
    case SSL_ERROR_ZERO_RETURN: return {IoOutcome::Kind::closed, {}};
    case SSL_ERROR_SYSCALL:
        if (errorNumber == 0)
            return {IoOutcome::Kind::closed, {}};
        return {IoOutcome::Kind::failed,
                "the server dropped the connection (" + std::string(std::strerror(errorNumber)) + ")"};
    case SSL_ERROR_SSL:
        // An end of stream without a closing alert is reported as closed, not failed. The exchange
        // then decides from the framing whether the body is whole.
        if (lastErrorIsUnexpectedEOF())
            return {IoOutcome::Kind::closed, {}};
        return {IoOutcome::Kind::failed, crypto::newestReason().value_or("unknown library error")};
    default: return {IoOutcome::Kind::failed, "read failed (" + std::to_string(kind) + ")"};
    }
}

void parseResponse(std::span<const std::uint8_t> bytes, HTTPExchange& exchange)
{
    if (bytes.empty())
        return;
    const auto first = bytes.first(std::min(bytes.size(), headerLimit));
    const std::string text = libraryText(std::string_view(reinterpret_cast<const char*>(first.data()), first.size()));
    // The lines and words below are views into text, so whatever goes into the exchange is copied
    // into strings.
    std::string_view head = text;
    // Callers that gave up early may pass a buffer without a blank line, in which case everything
    // at hand is parsed.
    if (const auto end = head.find("\r\n\r\n"); end != std::string_view::npos)
        head = head.substr(0, end);

    std::vector<std::string_view> lines;
    for (std::size_t start = 0;;) {
        const auto next = head.find("\r\n", start);
        lines.push_back(head.substr(start, next == std::string_view::npos ? std::string_view::npos : next - start));
        if (next == std::string_view::npos)
            break;
        start = next + 2;
    }
    // There is at least one line, even if it is empty, so front is valid here.
    if (lines.front().rfind("HTTP/", 0) != 0) {
        if (!exchange.problem)
            exchange.problem = "the server did not answer with HTTP";
        return;
    }
    exchange.statusLine = std::string(lines.front());
    std::vector<std::string_view> words;
    std::string_view rest = lines.front();
    // Runs of spaces are skipped and the third word takes the rest: "HTTP/1.1 404 Not Found" gives
    // "HTTP/1.1", "404" and "Not Found". A second word that is not a number leaves the status
    // empty while the status line is kept.
    while (words.size() < 3 && !rest.empty()) {
        const auto space = rest.find(' ');
        if (space == 0) {
            rest.remove_prefix(1);
            continue;
        }
        if (words.size() == 2 || space == std::string_view::npos) {
            words.push_back(rest);
            break;
        }
        words.push_back(rest.substr(0, space));
        rest.remove_prefix(space + 1);
    }
    if (words.size() >= 2)
        exchange.status = decimal(words[1]);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const auto line = lines[i];
        // The first colon splits name and value, so a port in a Location value survives. Lines
        // without a colon are skipped, and repeated names stay separate entries.
        const auto colon = line.find(':');
        if (line.empty() || colon == std::string_view::npos)
            continue;
        exchange.headers.push_back({std::string(trimmedBlanks(line.substr(0, colon))), std::string(trimmedBlanks(line.substr(colon + 1)))});
    }
}

bool isBodyIncomplete(const HTTPExchange& exchange)
{
    if (!exchange.problem)
        return false;
    // The first text is compared as a prefix because details follow it, the other two as a whole.
    return exchange.problem->rfind(cutShortPrefix, 0) == 0 || *exchange.problem == malformedChunks ||
           *exchange.problem == overlongChunkMetadata;
}

HTTPExchange exchangeHTTP(SSL* session, int socket, const HTTPRequest& request, const Deadline& deadline)
{
    // The socket must be the one beneath the session, since it is used for waiting while the
    // session moves the bytes.
    TLSTransport transport(session);
    return exchange(transport, socket, request, deadline);
}

HTTPExchange exchangePlainHTTP(int socket, const HTTPRequest& request, const Deadline& deadline)
{
    PlainTransport transport(socket);
    return exchange(transport, socket, request, deadline);
}

} // namespace vantrel::engine
