#include "tools/lookup/DNSLookupState.h"

#include "core/Clock.h"
#include "core/EngineService.h"
#include "dns-analysis/DNSSECKeys.h"
#include "dns-analysis/SignatureVerification.h"
#include "reports/SignatureVerdicts.h"

#include <algorithm>
#include <utility>

namespace vantrel::app {

namespace {

// The options of the DNSKEY queries: the lookup's, with EDNS of 1232 bytes and the DO bit.
dns::DNSQueryOptions keyOptions(dns::DNSQueryOptions options)
{
    dns::EDNSOptions edns;
    edns.udpPayloadSize = 1232;
    edns.dnssecOK = true;
    options.edns = edns;
    return options;
}

} // namespace

QCoro::Task<std::vector<SignatureVerdict>> DNSLookupState::signatureVerdicts(dns::DNSMessage message,
    std::shared_ptr<const dns::DNSClient> client, std::vector<dns::Resolver> servers,
    dns::DNSQueryOptions options, AppServices services, std::stop_token stop)
{
    std::vector<SignatureVerdict> verdicts;
    // Filled in by the first engine check below.
    std::optional<std::string> engine;
    std::vector<std::pair<dns::DNSName, std::vector<dns::DNSResourceRecord>>> keys;
    const dns::DNSQueryOptions dnskeyOptions = keyOptions(options);

    using Kind = reports::SignatureCheck::Kind;
    for (const dns::DNSResourceRecord& record : message.answers) {
        const auto* rrsig = std::get_if<dns::DNSRData::RRSIG>(&record.rdata.value);
        if (record.type != dns::DNSRecordType::rrsig || !rrsig)
            continue;
        if (!dnsanalysis::DNSSECKeys::isVerifiable(rrsig->algorithm)) {
            verdicts.push_back(reports::signatureVerdict(record, { Kind::unverifiableAlgorithm, 0, {}, false }));
            continue;
        }

        auto cached
            = std::find_if(keys.begin(), keys.end(), [&](const auto& k) { return k.first == rrsig->signer; });
        if (cached == keys.end()) {
            std::vector<dns::DNSResourceRecord> found;
            auto job = [client,
                           question = dns::DNSQuestion { rrsig->signer, dns::DNSRecordType::dnskey,
                               dns::DNSClass::internet },
                           servers, dnskeyOptions,
                           stop] { return client->query(question, servers, dnskeyOptions, stop); };
            auto answer = co_await runBlocking(std::move(job));
            if (answer.ok()) {
                for (const auto& key : answer->message.answers) {
                    if (key.type == dns::DNSRecordType::dnskey)
                        found.push_back(key);
                }
            }
            keys.emplace_back(rrsig->signer, std::move(found));
            cached = keys.end() - 1;
        }

        const auto candidates = dnsanalysis::SignatureVerification::candidates(
            record, reports::coveredRecords(message, record), cached->second);
        if (candidates.empty()) {
            verdicts.push_back(reports::signatureVerdict(record, { Kind::noKey, 0, {}, false }));
            continue;
        }

        // Key tags are not unique: the signature verifies when one candidate's check does.
        const Date now = services.clock
            ? Date { std::chrono::duration<double>(services.clock->now().time_since_epoch()).count() }
            : Date::now();
        std::optional<std::string> engineProblem;
        std::optional<const dnsanalysis::SignatureVerification*> verified;
        for (const auto& candidate : candidates) {
            protocol::VerifySignatureRequest request = candidate.request;
            auto outcome = co_await services.engine->verifySignature(std::move(request), stop);
            if (!outcome.ok()) {
                engineProblem = outcome.error().message();
                continue;
            }
            if (*outcome) {
                verified = &candidate;
                break;
            }
        }
        reports::SignatureCheck check;
        if (verified && !(*verified)->isCurrent(now)) {
            check.kind = Kind::outsideValidity;
        } else if (verified) {
            if (!engine)
                engine = co_await engineText(services, stop);
            check = { Kind::verified, (*verified)->keyTag, *engine,
                message.header.flags.contains(dns::DNSHeaderFlags::ad) };
        } else if (engineProblem) {
            check = { Kind::engineProblem, 0, *engineProblem, false };
        } else {
            check = { Kind::doesNotVerify, candidates.front().keyTag, {}, false };
        }
        verdicts.push_back(reports::signatureVerdict(record, check));
    }
    co_return verdicts;
}

QCoro::Task<std::string> DNSLookupState::engineText(AppServices services, std::stop_token stop)
{
    const protocol::EngineKind kind = services.settings.preferredEngine();
    auto version = co_await services.engine->version(kind, stop);
    if (version.ok())
        co_return version->shortText();
    co_return engineName(kind) + ": " + version.error().message();
}

} // namespace vantrel::app
