// A scripted engine for the engine client's tests. It reads frames on descriptor 3 and answers
// one at a time. `version` gets a fixed version reply; a `fetch` request's url is a command:
//   "ok"                  reply `fetched` with this process's id as the body
//   "sleep:<ms>"          wait, then reply as "ok"
//   "hold:<file>"         create <file>, then wait 30 s before replying as "ok"
//   "crash"               exit at once without a reply
//   "crash-once:<file>"   crash when <file> does not exist (creating it), else reply as "ok"
//   "count:<file>"        append one line to <file>, then reply as "ok"
//   "count-sleep:<ms>:<file>"  append one line to <file>, wait, then reply as "ok"
//   "garbage"             send a frame header announcing more than 256 MiB
//   "wrong-id"            reply as "ok" but under another message id
//   "undecodable"         reply with JSON that is no engine response
//   "unexpected"          reply with the `version` case
//   "failure"             reply with the `failure` case
#include "protocol/EngineMessages.h"
#include "xpc/Frame.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace vantrel;

constexpr int sessionFd = 3;

void sendBytes(const Bytes& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(sessionFd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            std::_Exit(0);
        done += static_cast<std::size_t>(n);
    }
}

void reply(std::uint64_t id, const std::string& payload)
{
    sendBytes(*xpc::encodeFrame(id, payload));
}

std::string okReply()
{
    protocol::FetchedResource resource;
    resource.url = "fake";
    resource.status = 200;
    const std::string pid = std::to_string(::getpid());
    resource.data = Bytes(pid.begin(), pid.end());
    return protocol::encodeResponse(protocol::response::Fetched{resource});
}

bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.rfind(prefix, 0) == 0;
}

void handle(const xpc::Frame& frame)
{
    auto request = protocol::decodeRequest(frame.payload);
    if (!request.ok()) {
        reply(frame.id, protocol::encodeResponse(protocol::response::Failure{
                            {protocol::EngineFailure::Code::internalError, "Undecodable request.", {}}}));
        return;
    }
    if (std::holds_alternative<protocol::request::Version>(*request)) {
        reply(frame.id, protocol::encodeResponse(protocol::response::Version{
                            {protocol::EngineKind::openssl, "Fake 1.0", "Fake 1.0 (run time)"}}));
        return;
    }
    const auto* fetch = std::get_if<protocol::request::Fetch>(&*request);
    if (!fetch) {
        reply(frame.id, protocol::encodeResponse(protocol::response::Failure{
                            {protocol::EngineFailure::Code::unsupported, "The fake engine only fetches.", {}}}));
        return;
    }
    const std::string& command = fetch->url;
    if (command == "ok") {
        reply(frame.id, okReply());
    } else if (startsWith(command, "sleep:")) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::stol(command.substr(6))));
        reply(frame.id, okReply());
    } else if (startsWith(command, "hold:")) {
        std::ofstream(command.substr(5)) << "held\n";
        std::this_thread::sleep_for(std::chrono::seconds(30));
        reply(frame.id, okReply());
    } else if (command == "crash") {
        std::_Exit(3);
    } else if (startsWith(command, "crash-once:")) {
        const std::string file = command.substr(11);
        if (::access(file.c_str(), F_OK) != 0) {
            std::ofstream(file) << "crashed\n";
            std::_Exit(3);
        }
        reply(frame.id, okReply());
    } else if (startsWith(command, "count:")) {
        std::ofstream(command.substr(6), std::ios::app) << ::getpid() << "\n";
        reply(frame.id, okReply());
    } else if (startsWith(command, "count-sleep:")) {
        const std::size_t colon = command.find(':', 12);
        std::ofstream(command.substr(colon + 1), std::ios::app) << ::getpid() << "\n";
        std::this_thread::sleep_for(std::chrono::milliseconds(std::stol(command.substr(12, colon - 12))));
        reply(frame.id, okReply());
    } else if (command == "garbage") {
        sendBytes(Bytes{0x7f, 0xff, 0xff, 0xff, 0, 0, 0, 0, 0, 0, 0, 1});
    } else if (command == "wrong-id") {
        reply(frame.id + 1000, okReply());
    } else if (command == "undecodable") {
        reply(frame.id, "{\"nothing\":{}}");
    } else if (command == "unexpected") {
        reply(frame.id, protocol::encodeResponse(protocol::response::Version{
                            {protocol::EngineKind::openssl, "Fake 1.0", "Fake 1.0"}}));
    } else if (command == "failure") {
        reply(frame.id, protocol::encodeResponse(protocol::response::Failure{
                            {protocol::EngineFailure::Code::network, "The server could not be reached.",
                             {"error:1"}}}));
    } else {
        reply(frame.id, protocol::encodeResponse(protocol::response::Failure{
                            {protocol::EngineFailure::Code::invalidInput, "Unknown command " + command, {}}}));
    }
}

} // namespace

int main()
{
    std::signal(SIGPIPE, SIG_IGN);
    int type = 0;
    socklen_t length = sizeof type;
    if (::getsockopt(sessionFd, SOL_SOCKET, SO_TYPE, &type, &length) != 0) {
        std::fprintf(stderr, "fake engine: descriptor 3 is not a socket\n");
        return 1;
    }
    xpc::FrameDecoder decoder;
    std::uint8_t buffer[65536];
    for (;;) {
        const ssize_t got = ::recv(sessionFd, buffer, sizeof buffer, 0);
        if (got <= 0)
            return 0;
        decoder.feed({buffer, static_cast<std::size_t>(got)});
        while (auto frame = decoder.next())
            handle(*frame);
        if (decoder.error())
            return 1;
    }
}
