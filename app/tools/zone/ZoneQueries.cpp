#include "tools/zone/ZoneQueries.h"

#include "basics/TextRules.h"
#include "crypto/SecureRandom.h"
#include "dns-analysis/AuthoritativeFinder.h"
#include "dns-analysis/Parallel.h"
#include "dns/Vocabulary.h"
#include "http/HttpClient.h"
#include "tools/zone/MTASTSFetch.h"
#include "zone-checks/CAA.h"
#include "zone-checks/DNSSECFindings.h"
#include "zone-checks/DelegationFindings.h"
#include "zone-checks/MailFindings.h"
#include "zone-checks/WebFindings.h"
#include "zone-checks/ZoneText.h"

#include <algorithm>
#include <array>
#include <map>
#include <random>
#include <set>

namespace vantrel::app::zone::ZoneQueries {

namespace {

using dns::DNSName;
using dns::DNSRecordType;
using dns::DNSResourceRecord;
using dnsanalysis::parallelInvoke;
using dnsanalysis::parallelMap;
using zonechecks::ZoneFinding;
using zonechecks::ZoneChecks::sameName;

std::vector<DNSResourceRecord> ofType(const std::vector<DNSResourceRecord>& records, DNSRecordType type)
{
    std::vector<DNSResourceRecord> out;
    std::copy_if(records.begin(), records.end(), std::back_inserter(out),
        [type](const DNSResourceRecord& r) { return r.type == type; });
    return out;
}

// NS target names of the NS records, of every owner or of `owner` alone; in Unicode form, as the
// report writes every name.
std::set<std::string> nsTargets(const std::vector<DNSResourceRecord>& records, const DNSName* owner = nullptr)
{
    std::set<std::string> out;
    for (const auto& r : records)
        if (r.type == DNSRecordType::ns && (!owner || sameName(r.name, *owner)))
            if (auto target = r.rdata.targetName())
                out.insert(target->unicode());
    return out;
}

bool answered(const dns::DNSResult<dns::DNSQueryResult>& result)
{
    return result.ok()
        && (result->rcode() == dns::DNSRCode::noError || result->rcode() == dns::DNSRCode::nxDomain);
}

dns::DNSQueryOptions dnssecOptions(dns::DNSQueryOptions options)
{
    options.edns = dns::EDNSOptions { 1232, true, false, std::nullopt };
    return options;
}

// What the zone's parent's nameservers refer to: the zone's NS set, and the hosts (as hostKey
// gives them) whose addresses came with the referral.
struct ParentView
{
    std::set<std::string> ns;
    std::set<std::string> glued;
};

// None when the parent's view cannot be had.
std::optional<ParentView> parentView(const Context& c)
{
    const auto parent = c.zone.parent();
    if (!parent)
        return std::nullopt;
    auto cut = dnsanalysis::AuthoritativeFinder::delegation(
        *parent, *c.client, c.via, c.options, c.stop, c.silent.get());
    if (!cut.ok())
        return std::nullopt;
    const dns::DNSQuestion question { c.zone, DNSRecordType::ns };
    for (const auto& answer : dnsanalysis::AuthoritativeFinder::askAuthoritative(
             question, *cut, *c.client, c.options, c.nameserverPort, c.stop, c.silent.get())) {
        if (!answer.result.ok())
            continue;
        const auto& message = answer.result->message;
        auto records = message.answers;
        records.insert(records.end(), message.authority.begin(), message.authority.end());
        auto found = nsTargets(records, &c.zone);
        if (found.empty())
            continue;
        ParentView view { std::move(found), {} };
        for (const auto& r : message.additional)
            if (r.type == DNSRecordType::a || r.type == DNSRecordType::aaaa)
                view.glued.insert(zonechecks::ZoneChecks::hostKey(r.name.unicode()));
        return view;
    }
    return std::nullopt;
}

} // namespace

dns::DNSQueryOptions queryOptions(double timeoutSeconds)
{
    dns::DNSQueryOptions options;
    options.recursionDesired = true;
    options.checkingDisabled = false;
    options.edns = dns::EDNSOptions { 1232, false, false, std::nullopt };
    options.timeout
        = std::chrono::duration_cast<dns::Duration>(std::chrono::duration<double>(timeoutSeconds));
    options.udpRetries = 1;
    options.fallbackToTCPOnTruncation = true;
    return options;
}

std::optional<dns::DNSQueryResult> ask(
    const Context& context, const DNSName& name, DNSRecordType type, const dns::DNSQueryOptions& options)
{
    auto result = dnsanalysis::query(context.silent.get(), *context.client, dns::DNSQuestion { name, type },
        context.via, options, context.stop);
    if (!answered(result))
        return std::nullopt;
    return std::move(*result);
}

std::optional<dns::DNSQueryResult> ask(const Context& context, const DNSName& name, DNSRecordType type)
{
    return ask(context, name, type, context.options);
}

Addresses addresses(const DNSName& name, const Context& context)
{
    static constexpr DNSRecordType types[] = { DNSRecordType::a, DNSRecordType::aaaa };
    const auto answers
        = parallelMap(std::size(types), [&](std::size_t i) { return ask(context, name, types[i]); });
    Addresses out;
    for (std::size_t i = 0; i < answers.size(); ++i) {
        const auto& answer = answers[i];
        const auto type = types[i];
        if (!answer) {
            out.failed = true;
            continue;
        }
        for (const auto& r : ofType(answer->message.answers, type))
            out.addresses.push_back(r.rdata.presentation());
    }
    return out;
}

TXTStrings txtStrings(const std::optional<DNSName>& name, const Context& context)
{
    if (!name)
        return {};
    const auto answer = ask(context, *name, DNSRecordType::txt);
    if (!answer)
        return { {}, true };
    TXTStrings out;
    for (const auto& r : ofType(answer->message.answers, DNSRecordType::txt))
        if (auto text = r.rdata.textValue())
            out.strings.push_back(std::move(*text));
    return out;
}

std::vector<ZoneFinding> delegationArea(const Context& c)
{
    using dnsanalysis::AuthoritativeFinder::askAuthoritative;
    const auto& servers = c.delegation.nameservers;

    // The four views are independent: asked at once, a silent server costs one time-out, not one
    // per question.
    const dns::DNSQuestion nsQuestion { c.zone, DNSRecordType::ns }, soaQuestion { c.zone, DNSRecordType::soa };
    std::vector<dnsanalysis::AuthoritativeAnswer> nsAnswers, soaAnswers;
    std::optional<dns::DNSQueryResult> resolverAnswer;
    std::optional<ParentView> parent;
    const auto authoritative = [&](const dns::DNSQuestion& question) {
        return askAuthoritative(
            question, c.delegation, *c.client, c.options, c.nameserverPort, c.stop, c.silent.get());
    };
    parallelInvoke([&] { soaAnswers = authoritative(soaQuestion); },
        [&] { resolverAnswer = ask(c, c.zone, DNSRecordType::ns); }, [&] { parent = parentView(c); },
        [&] { nsAnswers = authoritative(nsQuestion); });

    std::set<std::string> childNS;
    std::vector<std::string> notAuthoritative;
    for (const auto& answer : nsAnswers) {
        if (!answer.result.ok())
            continue;
        childNS.merge(nsTargets(answer.result->message.answers));
        if (!answer.result->message.header.flags.contains(dns::DNSHeaderFlags::aa))
            notAuthoritative.push_back(answer.nameserver.host.unicode());
    }
    if (childNS.empty())
        for (const auto& s : servers)
            childNS.insert(s.host.unicode());

    std::vector<zonechecks::ZoneChecks::ServerSerial> serials;
    for (const auto& answer : soaAnswers) {
        std::optional<std::uint32_t> serial;
        if (answer.result.ok()) {
            const auto soa = ofType(answer.result->message.answers, DNSRecordType::soa);
            if (!soa.empty())
                if (const auto* data = soa.front().rdata.as<dns::DNSRData::SOA>())
                    serial = data->serial;
        }
        serials.push_back({ answer.nameserver.host.unicode(), serial });
    }

    std::set<std::string> resolverNS;
    if (resolverAnswer)
        resolverNS = nsTargets(resolverAnswer->message.answers);

    std::vector<std::string> unresolvable;
    for (const auto& s : servers)
        if (s.addresses.empty())
            unresolvable.push_back(s.host.unicode());

    // Glue as the parent's referral carries it, for the nameservers it names inside the zone.
    std::vector<std::string> glued, withoutGlue;
    if (parent)
        for (const auto& host : parent->ns) {
            const auto hostName = DNSName::parse(host);
            if (!hostName.ok() || !hostName->isSubdomain(c.zone))
                continue;
            (parent->glued.contains(zonechecks::ZoneChecks::hostKey(host)) ? glued : withoutGlue)
                .push_back(hostName->unicode());
        }

    auto findings = zonechecks::ZoneChecks::delegationFindings(c.zone,
        parent ? std::optional(parent->ns) : std::nullopt, childNS, resolverNS, unresolvable, notAuthoritative,
        glued, withoutGlue);
    const auto serialFindings = zonechecks::ZoneChecks::serialFindings(serials);
    findings.insert(findings.end(), serialFindings.begin(), serialFindings.end());
    return findings;
}

std::optional<ZoneFinding> keySetSignatureFinding(const dns::DNSMessage& message, const DNSName& zone,
    const VerifySignature& verify, const EngineText& engineText, Date now)
{
    // Owners are taken in the zone's spelling: signatures are made over the lower-case form, and
    // an answer may echo the question's letter case.
    std::vector<DNSResourceRecord> keys, signatures;
    for (auto r : message.answers) {
        if (!sameName(r.name, zone))
            continue;
        r.name = zone;
        if (r.type == DNSRecordType::dnskey)
            keys.push_back(std::move(r));
        else if (r.type == DNSRecordType::rrsig)
            signatures.push_back(std::move(r));
    }
    if (keys.empty() || signatures.empty())
        return std::nullopt;

    const std::string label = "Key set signature";
    const auto reference = zonechecks::ZoneChecks::Reference::rfc(9364);
    const std::string advice
        = "Re-sign the zone; a wrong signature over the key set breaks every name under it.";
    int uncheckable = 0;
    std::optional<dnsanalysis::SignatureVerification> outsideWindow;
    std::optional<std::uint16_t> failedTag;
    for (const auto& signature : signatures) {
        const auto* data = signature.rdata.as<dns::DNSRData::RRSIG>();
        if (!data || data->typeCovered != DNSRecordType::dnskey)
            continue;
        const auto candidates = dnsanalysis::SignatureVerification::candidates(signature, keys, keys);
        if (candidates.empty()) {
            ++uncheckable;
            continue;
        }
        for (const auto& candidate : candidates) {
            const auto verified = verify(candidate.request);
            if (!verified)
                continue;
            if (!*verified) {
                failedTag = failedTag.value_or(candidate.keyTag);
                continue;
            }
            if (candidate.isCurrent(now))
                return ZoneFinding(label,
                    "The RRSIG over the DNSKEY set verifies with key tag " + std::to_string(candidate.keyTag)
                        + " (" + dns::DNSSECAlgorithm::name(candidate.algorithm) + "), checked by "
                        + (engineText ? engineText() : std::string("the engine")),
                    ZoneFinding::Tone::good);
            if (!outsideWindow)
                outsideWindow = candidate;
        }
    }
    if (outsideWindow)
        return ZoneFinding(label, "The RRSIG over the DNSKEY set is outside its validity window",
            ZoneFinding::Tone::bad, advice, std::nullopt, reference);
    if (failedTag)
        return ZoneFinding(label,
            "The RRSIG over the DNSKEY set does NOT verify with key tag " + std::to_string(*failedTag)
                + ": validating resolvers reject the zone",
            ZoneFinding::Tone::bad, advice, std::nullopt, reference);
    if (uncheckable > 0)
        return ZoneFinding(label,
            "The RRSIG over the DNSKEY set uses a key or an algorithm the app cannot check",
            ZoneFinding::Tone::neutral);
    return std::nullopt;
}

std::vector<ZoneFinding> dnssecArea(
    const Context& c, const VerifySignature& verify, const EngineText& engineText, Date now)
{
    const auto options = dnssecOptions(c.options);
    std::optional<dns::DNSQueryResult> dsAnswer, keyAnswer;
    parallelInvoke([&] { dsAnswer = ask(c, c.zone, DNSRecordType::ds, options); },
        [&] { keyAnswer = ask(c, c.zone, DNSRecordType::dnskey, options); });
    const auto ds = dsAnswer ? dsAnswer->message.answers : std::vector<DNSResourceRecord> {};
    const auto keys = keyAnswer ? keyAnswer->message.answers : std::vector<DNSResourceRecord> {};
    auto rrsigs = ofType(ds, DNSRecordType::rrsig);
    const auto keySigs = ofType(keys, DNSRecordType::rrsig);
    rrsigs.insert(rrsigs.end(), keySigs.begin(), keySigs.end());
    const bool validated = keyAnswer && keyAnswer->message.header.flags.contains(dns::DNSHeaderFlags::ad);

    auto findings = zonechecks::ZoneChecks::dnssecFindings(
        c.zone, ds, keys, rrsigs, validated, c.resolverName, now, { !dsAnswer, !keyAnswer, c.resolverRefuses });
    if (!keyAnswer || !verify)
        return findings;
    if (auto keySet = keySetSignatureFinding(keyAnswer->message, c.zone, verify, engineText, now)) {
        const auto validation = std::find_if(
            findings.begin(), findings.end(), [](const ZoneFinding& f) { return f.label == "Validation"; });
        if (validation != findings.end())
            findings.insert(validation, std::move(*keySet));
    }
    return findings;
}

void SPFExpansion::expand(const zonechecks::SPFRecord& record, const Context& context)
{
    lookups += record.directLookups();
    auto targets = record.includes();
    if (auto redirect = record.redirect())
        targets.push_back(std::move(*redirect));

    // The targets the limits leave room for are asked at once, before the walk below decides, in
    // order, which it takes up.
    std::vector<std::string> ahead; // lower-cased
    std::vector<DNSName> aheadNames;
    for (const auto& target : targets) {
        if (lookups > 10 || followed + ahead.size() > 9)
            break;
        auto key = text::lowercased(target);
        if (visited.contains(key) || std::find(ahead.begin(), ahead.end(), key) != ahead.end())
            continue;
        ahead.push_back(std::move(key));
        if (auto name = DNSName::parse(target); name.ok())
            aheadNames.push_back(std::move(*name));
    }
    const auto answers
        = parallelMap(aheadNames.size(), [&](std::size_t i) { return txtStrings(aheadNames[i], context); });
    std::map<std::string, TXTStrings> asked;
    for (std::size_t i = 0; i < aheadNames.size(); ++i)
        asked.emplace(text::lowercased(aheadNames[i].ascii()), answers[i]);

    for (const auto& target : targets) {
        if (!visited.insert(text::lowercased(target)).second)
            continue;
        if (followed > 9 || lookups > 10)
            return;
        ++followed;
        const auto name = DNSName::parse(target);
        if (!name.ok()) {
            problems.push_back({ target + " is not a valid name", true });
            continue;
        }
        const auto earlier = asked.find(text::lowercased(name->ascii()));
        const auto txt = earlier != asked.end() ? earlier->second : txtStrings(*name, context);
        std::optional<zonechecks::SPFRecord> included;
        for (const auto& t : txt.strings)
            if ((included = zonechecks::SPFRecord::parse(t)))
                break;
        if (!included) {
            // A failed question says nothing about the target's record.
            problems.push_back(txt.failed
                    ? zonechecks::ZoneChecks::SPFIncludeProblem {
                        target + " could not be looked up: the DNS query failed", false }
                    : zonechecks::ZoneChecks::SPFIncludeProblem {
                        target + " has no SPF record: the include fails as a permanent error", true });
            continue;
        }
        expand(*included, context);
    }
}

std::vector<ZoneFinding> mailArea(const Context& c, const HttpPerform& http)
{
    namespace judge = zonechecks::ZoneChecks;
    std::vector<ZoneFinding> findings;
    const auto append = [&](std::vector<ZoneFinding> more) {
        findings.insert(
            findings.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    };
    const auto under = [&](std::string_view prefix) -> std::optional<DNSName> {
        auto built = c.zone.prefixed(prefix);
        return built.ok() ? std::optional(std::move(*built)) : std::nullopt;
    };
    // A selector that makes no name under the zone has no key to look up.
    const auto dkimKey = c.dkimSelector.empty()
        ? std::nullopt
        : std::optional(c.zone.prefixed(c.dkimSelector + "._domainkey"));

    std::optional<dns::DNSQueryResult> mx;
    TXTStrings apex, dmarc, sts, tlsrpt, dkim;
    parallelInvoke([&] { mx = ask(c, c.zone, DNSRecordType::mx); }, [&] { apex = txtStrings(c.zone, c); },
        [&] { dmarc = txtStrings(under("_dmarc"), c); }, [&] { sts = txtStrings(under("_mta-sts"), c); },
        [&] { tlsrpt = txtStrings(under("_smtp._tls"), c); },
        [&] {
            if (dkimKey && dkimKey->ok())
                dkim = txtStrings(**dkimKey, c);
        });

    // The mail hosts, with the glue of the MX answer before any address question.
    std::vector<const dns::DNSRData::MX*> exchanges;
    bool nullMX = false;
    if (mx)
        for (const auto& r : mx->message.answers) {
            const auto* data = r.type == DNSRecordType::mx ? r.rdata.as<dns::DNSRData::MX>() : nullptr;
            if (data && data->exchange.isRoot())
                nullMX = true;
            else if (data)
                exchanges.push_back(data);
        }
    std::optional<zonechecks::SPFRecord> spf;
    for (const auto& t : apex.strings)
        if ((spf = zonechecks::SPFRecord::parse(t)))
            break;

    // What the records lead to, each as soon as its record is in.
    std::vector<judge::MXEntry> hosts;
    SPFExpansion expansion;
    MTASTSFetchOutcome policy;
    parallelInvoke(
        [&] {
            hosts = parallelMap(exchanges.size(), [&](std::size_t i) {
                const auto& exchange = exchanges[i]->exchange;
                std::vector<std::string> found;
                for (const auto& extra : mx->message.additional)
                    if ((extra.type == DNSRecordType::a || extra.type == DNSRecordType::aaaa)
                        && sameName(extra.name, exchange))
                        found.push_back(extra.rdata.presentation());
                if (found.empty())
                    found = addresses(exchange, c).addresses;
                return judge::MXEntry { exchanges[i]->preference, exchange.unicode(), std::move(found) };
            });
        },
        [&] {
            if (spf)
                expansion.expand(*spf, c);
        },
        [&] {
            if (zonechecks::MTASTSRecord::announced(sts.strings))
                policy = fetchMTASTSPolicy(c.zone, http, c.stop);
        });

    append(judge::mxFindings(hosts, nullMX && hosts.empty(), !mx));
    if (spf)
        append(judge::spfFindings(apex.strings, expansion.lookups, expansion.problems, apex.failed));
    else
        append(judge::spfFindings(apex.strings, std::nullopt, {}, apex.failed));
    append(judge::dmarcFindings(dmarc.strings, dmarc.failed));
    std::vector<std::string> mxHosts;
    for (const auto& h : hosts)
        mxHosts.push_back(h.host);
    append(judge::mtaSTSFindings(sts.strings, policy.policyText, policy.policyProblem, mxHosts, sts.failed));
    append(judge::tlsrptFindings(tlsrpt.strings, tlsrpt.failed));
    if (dkimKey && !dkimKey->ok())
        findings.emplace_back("DKIM",
            "Selector " + c.dkimSelector + " cannot be looked up: " + dkimKey->error().message,
            ZoneFinding::Tone::warning);
    else if (dkimKey)
        append(judge::dkimFindings(c.dkimSelector, dkim.strings, dkim.failed));
    return findings;
}

std::string probeLabel()
{
    std::array<std::uint8_t, 12> bytes {};
    if (!crypto::fillRandom(bytes)) {
        std::random_device device;
        for (auto& b : bytes)
            b = static_cast<std::uint8_t>(device());
    }
    std::string label;
    // 26 divides 234 evenly: bytes above it are drawn again, so every letter is as likely.
    for (auto b : bytes) {
        while (b >= 234) {
            std::array<std::uint8_t, 1> again {};
            b = crypto::fillRandom(again) ? again[0] : static_cast<std::uint8_t>(std::random_device {}());
        }
        label += static_cast<char>('a' + b % 26);
    }
    return label;
}

CAAClimb caaClimb(const Context& c)
{
    CAAClimb out;
    if (c.name.isRoot())
        return out;
    auto current = c.name;
    for (int step = 0; step < 10; ++step) {
        const auto answer = ask(c, current, DNSRecordType::caa);
        if (!answer)
            out.failed = true;
        else if (auto records = ofType(answer->message.answers, DNSRecordType::caa); !records.empty()) {
            out.records = std::move(records);
            out.foundAt = current;
            return out;
        }
        auto parent = current.parent();
        if (!parent || parent->isRoot())
            break;
        current = std::move(*parent);
    }
    return out;
}

std::vector<ZoneFinding> webArea(const Context& c)
{
    const auto builtWWW = c.zone.prefixed("www");
    const auto www = builtWWW.ok() ? std::optional(*builtWWW) : std::nullopt;
    const auto port443 = c.name.prefixed("_443._tcp");
    const auto probe = c.zone.prefixed(probeLabel());

    std::optional<dns::DNSQueryResult> apexAlias, wwwA, wwwAAAA, apexHTTPS, wwwHTTPS, tlsaAnswer, probeAnswer;
    std::vector<std::string> apexAddresses;
    CAAClimb caa;
    const auto askIf = [&](const auto& name, DNSRecordType type) -> std::optional<dns::DNSQueryResult> {
        return name ? ask(c, *name, type) : std::nullopt;
    };
    parallelInvoke([&] { apexAlias = ask(c, c.zone, DNSRecordType::cname); },
        [&] { apexAddresses = addresses(c.zone, c).addresses; }, [&] { wwwA = askIf(www, DNSRecordType::a); },
        [&] { wwwAAAA = askIf(www, DNSRecordType::aaaa); }, [&] { caa = caaClimb(c); },
        [&] { apexHTTPS = ask(c, c.zone, DNSRecordType::https); },
        [&] { wwwHTTPS = askIf(www, DNSRecordType::https); },
        [&] { tlsaAnswer = port443.ok() ? ask(c, *port443, DNSRecordType::tlsa) : std::nullopt; },
        [&] { probeAnswer = probe.ok() ? ask(c, *probe, DNSRecordType::a) : std::nullopt; });

    bool apexHasCNAME = false;
    if (apexAlias)
        for (const auto& r : ofType(apexAlias->message.answers, DNSRecordType::cname))
            apexHasCNAME = apexHasCNAME || sameName(r.name, c.zone);

    std::vector<std::string> wwwAddresses;
    std::optional<std::string> wwwIsAlias;
    for (const auto& [answer, type] :
        { std::pair { &wwwA, DNSRecordType::a }, { &wwwAAAA, DNSRecordType::aaaa } }) {
        if (!*answer)
            continue;
        for (const auto& r : ofType((*answer)->message.answers, type))
            wwwAddresses.push_back(r.rdata.presentation());
        if (wwwIsAlias)
            continue;
        for (const auto& r : ofType((*answer)->message.answers, DNSRecordType::cname))
            if (sameName(r.name, *www)) {
                if (auto target = r.rdata.targetName())
                    wwwIsAlias = target->unicode();
                break;
            }
    }

    std::vector<DNSResourceRecord> https;
    // www may be an alias of the apex: its answer then repeats the apex's records.
    for (const auto* answer : { &apexHTTPS, &wwwHTTPS })
        if (*answer)
            for (const auto& r : ofType((*answer)->message.answers, DNSRecordType::https))
                if (std::none_of(https.begin(), https.end(), [&](const DNSResourceRecord& seen) {
                        return sameName(seen.name, r.name) && seen.rawRData == r.rawRData;
                    }))
                    https.push_back(r);

    std::vector<DNSResourceRecord> tlsa;
    if (tlsaAnswer)
        tlsa = ofType(tlsaAnswer->message.answers, DNSRecordType::tlsa);

    const bool wildcard = probeAnswer && probeAnswer->rcode() == dns::DNSRCode::noError
        && !probeAnswer->message.answers.empty();

    auto findings = zonechecks::ZoneChecks::caaFindings(caa.records, caa.foundAt, c.name, caa.failed);
    const auto web = zonechecks::ZoneChecks::webFindings(
        c.zone, apexHasCNAME, apexAddresses, wwwAddresses, wwwIsAlias, https, tlsa, wildcard);
    findings.insert(findings.end(), web.begin(), web.end());
    return findings;
}

} // namespace vantrel::app::zone::ZoneQueries
