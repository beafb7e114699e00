#include "zone-checks/WebFindings.h"

#include "basics/TextRules.h"
#include "zone-checks/ZoneText.h"

#include <algorithm>

namespace vantrel::zonechecks::ZoneChecks {

namespace {

using Tone = ZoneFinding::Tone;
using dns::DNSRData;

constexpr std::uint16_t alpnKey = 1, portKey = 3, echKey = 5;

std::string httpsText(const dns::DNSResourceRecord& record, const DNSRData::SVCB& svcb)
{
    std::vector<std::string> parts;
    if (svcb.priority == 0)
        parts.push_back("alias of " + svcb.target.unicode());
    for (const auto& param : svcb.params) {
        if (param.key == echKey)
            parts.push_back("Encrypted Client Hello configured");
        else if (param.key == portKey)
            parts.push_back(param.presentation());
        else if (param.key == alpnKey)
            parts.push_back(replacingAll(param.presentation(), "alpn=", "ALPN "));
    }
    return record.name.unicode() + ": "
        + (parts.empty() ? std::string("record present") : text::joined(parts, ", "));
}

} // namespace

std::vector<ZoneFinding> webFindings(const dns::DNSName& name, bool apexHasCNAME,
    const std::vector<std::string>& apexAddresses, const std::vector<std::string>& wwwAddresses,
    const std::optional<std::string>& wwwIsAlias, const std::vector<dns::DNSResourceRecord>& https,
    const std::vector<dns::DNSResourceRecord>& tlsa, bool wildcardAnswered)
{
    std::vector<ZoneFinding> findings;
    if (apexHasCNAME)
        findings.emplace_back("Apex",
            "A CNAME at the zone apex: invalid — it clashes with the SOA and NS records there, and "
            "some resolvers fail the zone. Providers offer ALIAS/ANAME records or CNAME flattening "
            "instead.",
            Tone::bad,
            "RFC 1912 §2.4: a name with a CNAME may have no other records, and the apex always has "
            "SOA and NS. Replace it with A/AAAA records or the provider's ALIAS/ANAME.",
            std::nullopt, Reference::rfc(1912));

    if (!apexAddresses.empty())
        findings.emplace_back(
            "Addresses", name.unicode() + ": " + text::joined(apexAddresses, ", "), Tone::good);
    else
        findings.emplace_back("Addresses", name.unicode() + " has no A or AAAA record", Tone::neutral);

    if (wwwIsAlias)
        findings.emplace_back("www",
            "www is an alias of " + *wwwIsAlias
                + (wwwAddresses.empty() ? std::string() : " → " + text::joined(wwwAddresses, ", ")),
            Tone::neutral);
    else if (!wwwAddresses.empty())
        findings.emplace_back("www", text::joined(wwwAddresses, ", "), Tone::neutral);

    const auto hasColon = [](const std::string& a) { return a.find(':') != std::string::npos; };
    if (std::any_of(apexAddresses.begin(), apexAddresses.end(), hasColon)
        || std::any_of(wwwAddresses.begin(), wwwAddresses.end(), hasColon))
        findings.emplace_back("IPv6", "Reachable over IPv6 (AAAA present)", Tone::good);
    else
        findings.emplace_back("IPv6", "No AAAA record: IPv4 only", Tone::neutral);

    bool anyHTTPS = false;
    for (const auto& record : https) {
        if (record.type != dns::DNSRecordType::https)
            continue;
        anyHTTPS = true;
        if (const auto* svcb = record.rdata.as<DNSRData::SVCB>())
            findings.emplace_back("HTTPS", httpsText(record, *svcb), Tone::good);
    }
    if (!anyHTTPS)
        findings.emplace_back(
            "HTTPS", "No HTTPS record: clients learn ALPN and ECH only at connection time", Tone::neutral);

    std::vector<std::string> dane;
    for (const auto& record : tlsa)
        if (record.type == dns::DNSRecordType::tlsa)
            dane.push_back(record.rdata.presentation());
    if (!dane.empty()) {
        const auto n = static_cast<long long>(dane.size());
        findings.emplace_back("TLSA",
            std::to_string(n) + " DANE record" + plural(n) + " at _443._tcp: " + text::joined(dane, "; "),
            Tone::neutral);
    }

    if (wildcardAnswered)
        findings.emplace_back("Wildcard",
            "A random name under the zone resolves: a wildcard record catches every name", Tone::neutral);
    return findings;
}

} // namespace vantrel::zonechecks::ZoneChecks
