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

// The words of each line, comments removed; lines without words are skipped.
std::vector<std::vector<std::string_view>> lines(std::string_view text)
{
    std::vector<std::vector<std::string_view>> out;
    while (!text.empty()) {
        auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);

        if (auto comment = line.find_first_of("#;"); comment != std::string_view::npos)
            line = line.substr(0, comment);
        std::vector<std::string_view> words;
        for (;;) {
            while (!line.empty() && isBlank(line.front()))
                line.remove_prefix(1);
            if (line.empty())
                break;
            auto stop = std::find_if(line.begin(), line.end(), isBlank);
            words.emplace_back(line.begin(), stop);
            line.remove_prefix(words.back().size());
        }
        if (!words.empty())
            out.push_back(std::move(words));
    }
    return out;
}

char lowerASCII(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Lower-cased, without a final dot ("" for the root).
std::string canonicalName(std::string_view name)
{
    if (!name.empty() && name.back() == '.')
        name.remove_suffix(1);
    std::string out(name);
    std::transform(out.begin(), out.end(), out.begin(), lowerASCII);
    return out;
}

bool isAtOrBelow(const std::string& name, const std::string& domain)
{
    if (domain.empty())
        return true;
    if (name.size() < domain.size() || !name.ends_with(domain))
        return false;
    return name.size() == domain.size() || name[name.size() - domain.size() - 1] == '.';
}

} // namespace

std::vector<std::string> Snapshot::serversFor(std::string_view name) const
{
    const std::string asked = canonicalName(name);
    // The most specific domain wins: a VPN's "corp.example" before a catch-all "." or "example".
    const Scope* best = nullptr;
    std::size_t bestLength = 0;
    for (const Scope& scope : supplemental) {
        if (scope.servers.empty())
            continue;
        for (const std::string& domain : scope.domains) {
            if (domain.empty())
                continue;
            const std::string canonical = canonicalName(domain);
            if (!isAtOrBelow(asked, canonical))
                continue;
            const std::size_t length = canonical.empty() ? 0 : canonical.size() + 1;
            if (!best || length > bestLength) {
                best = &scope;
                bestLength = length;
            }
        }
    }
    return best ? best->servers : servers;
}

Snapshot parseSnapshot(std::string_view text)
{
    Snapshot snapshot;
    snapshot.source = "resolv.conf";
    for (const auto& words : lines(text)) {
        if (words.size() < 2)
            continue;
        if (words[0] == "nameserver")
            snapshot.servers.emplace_back(words[1]);
        else if (words[0] == "search")
            snapshot.searchDomains.assign(words.begin() + 1, words.end());
        else if (words[0] == "domain")
            snapshot.domainName = std::string(words[1]);
    }
    return snapshot;
}

std::vector<std::string> parseResolvConf(std::string_view text)
{
    return parseSnapshot(text).servers;
}

Snapshot current(const std::filesystem::path& resolvConfPath, const std::filesystem::path& upstreamPath)
{
    auto text = readFile(resolvConfPath);
    if (!text)
        return {};
    Snapshot snapshot = parseSnapshot(*text);
    if (snapshot.servers.empty())
        return {};
    const bool onlyStub = std::all_of(snapshot.servers.begin(), snapshot.servers.end(),
                                      [](const std::string& s) { return s == stubAddress; });
    if (onlyStub) {
        if (auto upstream = readFile(upstreamPath)) {
            Snapshot behind = parseSnapshot(*upstream);
            if (!behind.servers.empty())
                return behind;
        }
    }
    return snapshot;
}

std::vector<std::string> systemServers(const std::filesystem::path& resolvConfPath,
                                       const std::filesystem::path& upstreamPath)
{
    return current(resolvConfPath, upstreamPath).servers;
}

} // namespace vantrel::sysdns
