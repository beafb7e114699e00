#include "engine/Starttls.h"

#include "engine/Network.h"

#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace vantrel::engine {

namespace {

using protocol::STARTTLSProtocol;

constexpr std::size_t lineLimit = 4096;
constexpr std::size_t replyLimit = 65536;
constexpr std::string_view hostLabel = "vantrel.local";
// RFC 6120 section 4.8.1: the streams namespace.
constexpr std::string_view streamsNamespace = "http://etherx.jabber.org/streams";
constexpr std::string_view tlsNamespace = "urn:ietf:params:xml:ns:xmpp-tls";

using network::networkError;

// When this thread's dialogue last received a byte.
thread_local std::chrono::steady_clock::time_point lastByteAt;

void heardFromServer()
{
    lastByteAt = std::chrono::steady_clock::now();
}

// Time that runs out while the server is in the middle of a reply and still sending (a byte came
// within the last second) is its long reply, not its silence.
[[noreturn]] void failTimedOut(const Deadline& deadline, bool serverMidReply)
{
    using namespace std::chrono_literals;
    if (serverMidReply && std::chrono::steady_clock::now() - lastByteAt < 1s)
        throw networkError("The server kept sending without finishing its reply (timeout after " +
                           deadline.totalText() + " s).");
    throw networkError("The server stopped answering (timeout after " + deadline.totalText() + " s).");
}

void prepare(int socket, const Deadline& deadline, bool serverMidReply = false)
{
    if (!deadline.hasTimeLeft())
        failTimedOut(deadline, serverMidReply);
    net::setTimeouts(socket, deadline.remaining());
}

[[noreturn]] void failReceive(int error, const Deadline& deadline, bool serverMidReply)
{
    if (error == EAGAIN || error == EWOULDBLOCK)
        failTimedOut(deadline, serverMidReply);
    throw networkError("Read failed: " + std::string(std::strerror(error)) + ".");
}

std::size_t characterCount(std::string_view text)
{
    std::size_t count = 0;
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++count;
    return count;
}

bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.rfind(prefix, 0) == 0;
}

bool contains(std::string_view text, std::string_view part)
{
    return text.find(part) != std::string_view::npos;
}

std::string upperCased(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::string quotedLine(std::string_view line)
{
    return "“" + std::string(line) + "”.";
}

class Dialogue final
{
public:
    Dialogue(STARTTLSProtocol protocol, int socket, const Deadline& deadline)
        : m_protocol(protocol), m_socket(socket), m_deadline(deadline)
    {
    }

    std::string receive()
    {
        std::string line = starttls::readLine(m_socket, m_deadline, m_heardSinceSend);
        m_heardSinceSend = true;
        m_transcript.push_back("S: " + line);
        return line;
    }

    void send(std::string_view text)
    {
        starttls::writeAll(m_socket, std::string(text) + "\r\n", m_deadline);
        m_heardSinceSend = false;
        m_transcript.push_back("C: " + std::string(text));
    }

    [[noreturn]] void fail(const std::string& detail) const
    {
        throw networkError("STARTTLS (" + std::string(protocol::displayName(m_protocol)) + ") failed: " + detail);
    }

    std::vector<std::string> run(const std::string& serverName)
    {
        switch (m_protocol) {
        case STARTTLSProtocol::smtp: smtp("EHLO"); break;
        case STARTTLSProtocol::lmtp: smtp("LHLO"); break;
        case STARTTLSProtocol::imap: imap(); break;
        case STARTTLSProtocol::pop3: simple({"+OK"}, "STLS", "+OK", "STLS"); break;
        case STARTTLSProtocol::ftp: ftp(); break;
        case STARTTLSProtocol::nntp: simple({"200", "201"}, "STARTTLS", "382", "STARTTLS"); break;
        case STARTTLSProtocol::xmpp: xmpp(serverName); break;
        case STARTTLSProtocol::irc: irc(); break;
        case STARTTLSProtocol::sieve: sieve(); break;
        }
        return std::move(m_transcript);
    }

private:
    // RFC 3207 (SMTP) and RFC 2033 (LMTP).
    void smtp(std::string_view hello)
    {
        std::string line = receive();
        while (startsWith(line, "220-"))
            line = receive();
        if (!startsWith(line, "220"))
            fail("unexpected greeting " + quotedLine(line));
        send(std::string(hello) + " " + std::string(hostLabel));
        bool advertised = false;
        for (;;) {
            line = receive();
            if (!startsWith(line, "250"))
                fail(std::string(hello) + " was refused: " + quotedLine(line));
            if (contains(upperCased(line), "STARTTLS"))
                advertised = true;
            if (!startsWith(line, "250-"))
                break;
        }
        if (!advertised)
            fail("the server does not advertise STARTTLS.");
        send("STARTTLS");
        line = receive();
        if (!startsWith(line, "220"))
            fail("STARTTLS was refused: " + quotedLine(line));
    }

    // RFC 9051 section 6.2.1.
    void imap()
    {
        const std::string greeting = receive();
        if (!startsWith(greeting, "* OK") && !startsWith(greeting, "* PREAUTH"))
            fail("unexpected greeting " + quotedLine(greeting));
        send("a001 STARTTLS");
        std::string line = receive();
        while (!startsWith(line, "a001 "))
            line = receive();
        if (!startsWith(line, "a001 OK"))
            fail("STARTTLS was refused: " + quotedLine(line));
    }

    // POP3 (RFC 2595 section 4) and NNTP (RFC 4642 section 2.2): greeting, one command, one reply.
    void simple(std::initializer_list<std::string_view> greetings, std::string_view command, std::string_view go,
                std::string_view commandName)
    {
        const std::string greeting = receive();
        bool accepted = false;
        for (const auto prefix : greetings)
            accepted = accepted || startsWith(greeting, prefix);
        if (!accepted)
            fail("unexpected greeting " + quotedLine(greeting));
        send(command);
        const std::string line = receive();
        if (!startsWith(line, go))
            fail(std::string(commandName) + " was refused: " + quotedLine(line));
    }

    // RFC 4217 section 4.
    void ftp()
    {
        std::string line = receive();
        for (;;) {
            if (startsWith(line, "4") || startsWith(line, "5"))
                fail("unexpected greeting " + quotedLine(line));
            if (startsWith(line, "220") && !startsWith(line, "220-"))
                break;
            line = receive();
        }
        send("AUTH TLS");
        line = receive();
        if (!startsWith(line, "234"))
            fail("AUTH TLS was refused: " + quotedLine(line));
    }

    // RFC 6120 section 5.4.2.
    void xmpp(const std::string& serverName)
    {
        const std::string name = starttls::xmlEscaped(serverName);
        starttls::writeAll(m_socket,
                           "<?xml version='1.0'?><stream:stream to='" + name +
                               "' xmlns='jabber:client' xmlns:stream='" + std::string(streamsNamespace) +
                               "' version='1.0'>",
                           m_deadline);
        m_transcript.push_back("C: <stream:stream to='" + name + "' … version='1.0'>");
        std::string reply =
            starttls::readUntil(m_socket, {"</stream:features>", "<stream:error", "</stream:stream>"}, m_deadline);
        m_transcript.push_back("S: " + starttls::transcriptText(reply));
        if (!contains(reply, tlsNamespace))
            fail("the server does not offer STARTTLS.");
        const std::string request = "<starttls xmlns='" + std::string(tlsNamespace) + "'/>";
        starttls::writeAll(m_socket, request, m_deadline);
        m_transcript.push_back("C: " + request);
        reply = starttls::readUntil(m_socket, {"<proceed", "<failure", "</stream:stream>"}, m_deadline);
        m_transcript.push_back("S: " + starttls::transcriptText(reply));
        if (!contains(reply, "<proceed"))
            fail("STARTTLS was refused.");
    }

    // The IRCv3 tls extension: 670 RPL_STARTTLS, 691 ERR_STARTTLS.
    void irc()
    {
        send("STARTTLS");
        std::string line = receive();
        while (!contains(line, " 670 ")) {
            if (contains(line, " 691 "))
                break;
            const std::string upper = upperCased(line);
            if (startsWith(upper, "ERROR"))
                break;
            if ((contains(line, " 421 ") || contains(line, " 451 ")) && contains(upper, "STARTTLS"))
                fail("the server does not support STARTTLS: " + quotedLine(line));
            if (startsWith(upper, "PING"))
                send("PONG" + (line.size() > 4 ? line.substr(4) : std::string()));
            line = receive();
        }
        if (!contains(line, " 670 "))
            fail("STARTTLS was refused: " + quotedLine(line));
    }

    // RFC 5804 section 2.2.
    void sieve()
    {
        for (;;) {
            const std::string line = receive();
            if (startsWith(line, "OK"))
                break;
            if (startsWith(line, "NO") || startsWith(line, "BYE"))
                fail("unexpected greeting " + quotedLine(line));
        }
        send("STARTTLS");
        const std::string line = receive();
        if (!startsWith(line, "OK"))
            fail("STARTTLS was refused: " + quotedLine(line));
    }

    STARTTLSProtocol m_protocol;
    int m_socket;
    const Deadline& m_deadline;
    std::vector<std::string> m_transcript;
    bool m_heardSinceSend = false; // a line of the server's reply came since our last command
};

} // namespace

namespace starttls {

std::string readLine(int socket, const Deadline& deadline, bool midReply)
{
    std::string buffer;
    for (;;) {
        prepare(socket, deadline, midReply || !buffer.empty());
        char byte = 0;
        const ssize_t result = ::recv(socket, &byte, 1, 0);
        if (result == 0)
            throw networkError("The server closed the connection before TLS started.");
        if (result < 0) {
            if (errno == EINTR)
                continue;
            failReceive(errno, deadline, midReply || !buffer.empty());
        }
        heardFromServer();
        if (byte == '\n') {
            if (!buffer.empty() && buffer.back() == '\r')
                buffer.pop_back();
            return libraryText(buffer);
        }
        if (buffer.size() >= lineLimit)
            throw networkError("The server sent an over-long line before TLS.");
        buffer += byte;
    }
}

void writeAll(int socket, std::string_view text, const Deadline& deadline)
{
    std::size_t sent = 0;
    while (sent < text.size()) {
        prepare(socket, deadline);
        const ssize_t result = ::send(socket, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (result > 0) {
            sent += static_cast<std::size_t>(result);
            continue;
        }
        if (result < 0 && errno == EINTR)
            continue;
        const int error = result < 0 ? errno : EPIPE;
        throw networkError("Write failed: " + std::string(std::strerror(error)) + ".");
    }
}

std::string readUntil(int socket, const std::vector<std::string_view>& markers, const Deadline& deadline)
{
    std::string text;
    std::size_t characters = 0;
    for (;;) {
        for (const auto marker : markers)
            if (contains(text, marker))
                return text;
        prepare(socket, deadline, !text.empty());
        char chunk[4096];
        const ssize_t result = ::recv(socket, chunk, sizeof chunk, 0);
        if (result == 0)
            throw networkError("The server closed the connection before TLS started.");
        if (result < 0) {
            if (errno == EINTR)
                continue;
            failReceive(errno, deadline, !text.empty());
        }
        heardFromServer();
        const std::string piece = libraryText(std::string_view(chunk, static_cast<std::size_t>(result)));
        text += piece;
        characters += characterCount(piece);
        if (characters > replyLimit)
            throw networkError("The server sent too much before TLS.");
    }
}

std::string transcriptText(std::string_view text)
{
    std::string out;
    bool inSpace = false;
    for (const char c : text) {
        const bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
        if (space) {
            if (!inSpace)
                out += ' ';
            inSpace = true;
        } else {
            out += c;
            inSpace = false;
        }
    }
    if (characterCount(out) <= 200)
        return out;
    std::size_t count = 0;
    std::size_t i = 0;
    for (; i < out.size(); ++i) {
        if ((static_cast<unsigned char>(out[i]) & 0xC0) != 0x80) {
            if (count == 200)
                break;
            ++count;
        }
    }
    return out.substr(0, i) + "…";
}

std::string xmlEscaped(std::string_view text)
{
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '\'': out += "&apos;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

} // namespace starttls

std::vector<std::string> startTLS(protocol::STARTTLSProtocol protocol, int socket, const std::string& serverName,
                                  const Deadline& deadline)
{
    return Dialogue(protocol, socket, deadline).run(serverName);
}

} // namespace vantrel::engine
