#include "sysdns/SystemDNS.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>

namespace vantrel::sysdns {

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::optional<std::string> readFile(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    // resolv.conf is small; a runaway file is cut rather than read whole.
    constexpr std::size_t limit = 1 << 20;
    std::string text;
    text.resize(limit);
    file.read(text.data(), static_cast<std::streamsize>(limit));
    text.resize(static_cast<std::size_t>(file.gcount()));
    return text;
}

constexpr std::string_view stubAddress = "127.0.0.53";

} // namespace

std::vector<std::string> parseResolvConf(std::string_view text)
{
    std::vector<std::string> servers;
    while (!text.empty()) {
        auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);

        if (auto comment = line.find_first_of("#;"); comment != std::string_view::npos)
            line = line.substr(0, comment);
        auto next = [&line]() {
            while (!line.empty() && isBlank(line.front()))
                line.remove_prefix(1);
            auto stop = std::find_if(line.begin(), line.end(), isBlank);
            std::string_view word(line.begin(), stop);
            line.remove_prefix(word.size());
            return word;
        };
        if (next() != "nameserver")
            continue;
        std::string_view address = next();
        if (!address.empty())
            servers.emplace_back(address);
    }
    return servers;
}

std::vector<std::string> systemServers(const std::filesystem::path& resolvConfPath,
                                       const std::filesystem::path& upstreamPath)
{
    auto text = readFile(resolvConfPath);
    if (!text)
        return {};
    auto servers = parseResolvConf(*text);
    bool onlyStub = !servers.empty()
        && std::all_of(servers.begin(), servers.end(), [](const std::string& s) { return s == stubAddress; });
    if (onlyStub) {
        if (auto upstream = readFile(upstreamPath)) {
            auto behind = parseResolvConf(*upstream);
            if (!behind.empty())
                return behind;
        }
    }
    return servers;
}

} // namespace vantrel::sysdns
