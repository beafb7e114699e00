#include "tools/zone/MTASTSFetch.h"

#include "basics/Utf8.h"
#include "http/HttpClient.h"

#include <algorithm>

namespace vantrel::app::zone::ZoneQueries {

namespace {

constexpr std::size_t policyLimit = 65536;
constexpr std::string_view hostPrefix = "mta-sts.";

bool isLetterDigitHyphenLabel(std::string_view label)
{
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-')
        return false;
    return std::all_of(label.begin(), label.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    });
}

// The platform's sentence, made to follow a colon: first letter lower-cased, final stop dropped.
std::string problemText(std::string sentence)
{
    if (!sentence.empty() && sentence.back() == '.')
        sentence.pop_back();
    if (!sentence.empty() && sentence.front() >= 'A' && sentence.front() <= 'Z')
        sentence.front() = static_cast<char>(sentence.front() - 'A' + 'a');
    return sentence.empty() ? std::string("the request failed") : sentence;
}

MTASTSFetchOutcome problem(std::string text)
{
    return { std::nullopt, std::move(text) };
}

} // namespace

std::optional<std::string> mtaSTSPolicyURL(const dns::DNSName& zone)
{
    if (zone.isRoot())
        return std::nullopt;
    std::string host;
    for (const auto label : zone.labels) {
        if (!isLetterDigitHyphenLabel(label.text()))
            return std::nullopt;
        host += (host.empty() ? "" : ".") + std::string(label.text());
    }
    return "https://" + std::string(hostPrefix) + host + "/.well-known/mta-sts.txt";
}

MTASTSFetchOutcome fetchMTASTSPolicy(
    const dns::DNSName& zone, const HttpPerform& perform, std::stop_token stop)
{
    const auto url = mtaSTSPolicyURL(zone);
    if (!url)
        return problem("the policy URL could not be formed");
    http::Request request;
    request.url = *url;
    request.timeout = std::chrono::seconds(10);
    request.bodyLimit = policyLimit;
    request.maxRedirects = 0;
    request.allowedProtocols = "https";
    auto response = perform(request, stop);
    if (!response.ok()) {
        if (response.error().kind == http::Error::Kind::tooLarge)
            return problem("the policy file is larger than 64 KB");
        return problem(problemText(response.error().description));
    }
    if (response->status != 200) {
        // The host asked, never that of a redirect target.
        const auto host = url->substr(8, url->find('/', 8) - 8);
        return problem("HTTP " + std::to_string(response->status) + " from " + host);
    }
    if (response->body.size() > policyLimit)
        return problem("the policy file is larger than 64 KB");
    const std::string_view body(reinterpret_cast<const char*>(response->body.data()), response->body.size());
    return { utf8::encoded(utf8::scalars(body)), std::nullopt };
}

} // namespace vantrel::app::zone::ZoneQueries
