#include "tools/server/ServerDNSLookups.h"

#include "dns/DNSClient.h"
#include "dns/DNSExchange.h"
#include "dns/UnicodeText.h"
#include "sysdns/SystemDNS.h"

#include <QTimer>

#include <algorithm>
#include <chrono>
#include <stop_token>

namespace vantrel::app {

namespace {

using zonechecks::CAASummary;
using zonechecks::DANECheck::Verdict;

// Names asked in a CAA climb: the name and at most nine of its parents, never the root.
constexpr std::size_t caaClimbLimit = 10;

// Two sends within the lookup's one time-out: the second after half of it without an answer.
dns::DNSQueryOptions serverDNSOptions(double timeoutSeconds)
{
    dns::DNSQueryOptions options;
    options.recursionDesired = true;
    options.checkingDisabled = false;
    options.edns = dns::EDNSOptions { 1232, true, false, std::nullopt };
    options.timeout = std::chrono::duration_cast<dns::Duration>(std::chrono::duration<double>(timeoutSeconds / 2));
    options.udpRetries = 1;
    options.fallbackToTCPOnTruncation = true;
    return options;
}

std::string tlsaPrefix(std::uint16_t port)
{
    return "_" + std::to_string(port) + "._tcp";
}

using Answer = dns::DNSResult<dns::DNSQueryResult>;

QCoro::Task<Answer> ask(std::shared_ptr<const dns::DNSClient> client, dns::DNSQuestion question,
                        dns::DNSQueryOptions options, std::stop_token stop)
{
    auto job = [client, question, options, stop] {
        return client->query(question, dns::Resolver(dns::Resolver::System {}), options, stop);
    };
    co_return co_await runBlocking(std::move(job));
}

// Why an answer cannot be judged, as a clause; none for an answer that can (NOERROR, NXDOMAIN).
std::optional<std::string> unanswered(const Answer& answer, const std::string& within)
{
    if (!answer.ok()) {
        const auto kind = answer.error().kind;
        // Cancelled here means the lookup's time-out: a Cancel by the user delivers nothing.
        if (kind == dns::DNSFailure::Kind::timeout || kind == dns::DNSFailure::Kind::cancelled)
            return "no answer within " + within;
        std::string message = answer.error().message;
        while (!message.empty() && message.back() == '.')
            message.pop_back();
        return message;
    }
    const dns::DNSRCode rcode = answer->rcode();
    if (rcode == dns::DNSRCode::noError || rcode == dns::DNSRCode::nxDomain)
        return std::nullopt;
    return "the resolver answered " + rcode.name();
}

// The first match a DANE client would lean on: DANE-EE or DANE-TA, or a PKIX usage when the chain
// validates; else the first match at all.
const zonechecks::DANECheck::Match* decidingMatch(const Verdict& verdict, bool chainTrusted)
{
    const zonechecks::DANECheck::Match* first = nullptr;
    for (const auto& m : verdict.matches) {
        if (!m.matchedIndex)
            continue;
        if (m.usage >= 2 || chainTrusted)
            return &m;
        if (!first)
            first = &m;
    }
    return first;
}

std::string recordCount(std::size_t n)
{
    return std::to_string(n) + (n == 1 ? " TLSA record" : " TLSA records");
}

const char* const unvalidatedClause = "but the answer was not DNSSEC-validated: DANE clients ignore unvalidated records";

} // namespace

QCoro::Task<> lookUpDANEAndCAA(ServerDNSInputs inputs, ServerDNSCallbacks callbacks, RunControl::Ticket ticket)
{
    const std::string nameText = dns::unicode::trimmedWhitespaceAndNewlines(inputs.request.effectiveServerName());
    auto parsed = dns::DNSName::parse(nameText);
    if (!parsed.ok() || dns::DNSName::isAddress(nameText)) {
        if (!isStopped(ticket) && callbacks.onProblem)
            callbacks.onProblem("DANE and CAA apply to a name, not to an address.");
        co_return;
    }
    const dns::DNSName name = *parsed;

    auto ownClient = inputs.client ? std::make_shared<dns::DNSClient>(*inputs.client)
                                   : std::make_shared<dns::DNSClient>([] { return sysdns::systemServers(); });
    if (inputs.serversFor) {
        auto servers = inputs.serversFor(name);
        ownClient->systemServers = [servers] { return servers; };
    }
    // A named local of the type ask() takes: no converted temporary in a co_await.
    const std::shared_ptr<const dns::DNSClient> client = ownClient;
    const auto options = serverDNSOptions(inputs.timeoutSeconds);

    // The TLSA question first, then the CAA climb from the name up to (never including) the root.
    std::vector<dns::DNSQuestion> questions;
    auto tlsaName = name.prefixed(tlsaPrefix(inputs.request.port));
    if (tlsaName.ok())
        questions.push_back({ *tlsaName, dns::DNSRecordType::tlsa, dns::DNSClass::internet });
    const std::size_t firstCAA = questions.size();
    for (std::optional<dns::DNSName> current = name; current && !current->isRoot();) {
        questions.push_back({ *current, dns::DNSRecordType::caa, dns::DNSClass::internet });
        if (questions.size() - firstCAA >= caaClimbLimit)
            break;
        current = current->parent();
    }

    // All of it waits one time-out at most, whatever the names and the servers: then, or on
    // Cancel, every query still out stops.
    auto bound = std::make_shared<std::stop_source>();
    std::stop_callback cancelled(ticket.stopToken(), [bound] { bound->request_stop(); });
    const auto limit = std::chrono::duration_cast<dns::Duration>(std::chrono::duration<double>(inputs.timeoutSeconds));
    QTimer::singleShot(std::chrono::duration_cast<std::chrono::milliseconds>(limit), [bound] { bound->request_stop(); });
    const std::string within = dns::Exchange::durationText(limit);

    // Each question on a thread of its own, all sent before the first answer is awaited.
    const std::stop_token stop = bound->get_token();
    std::vector<QCoro::Task<Answer>> pending;
    for (const dns::DNSQuestion& question : questions)
        pending.push_back(ask(client, question, options, stop));
    std::vector<Answer> answers;
    for (auto& task : pending) {
        auto answer = co_await std::move(task);
        answers.push_back(std::move(answer));
    }
    if (isStopped(ticket))
        co_return;

    if (tlsaName.ok()) {
        const Answer& answer = answers.front();
        if (const auto why = unanswered(answer, within)) {
            if (callbacks.onProblem)
                callbacks.onProblem("The TLSA record could not be checked: " + *why + ".");
        } else {
            std::vector<zonechecks::DANECheck::ChainCertificate> chain;
            for (const auto& certificate : inputs.chain)
                chain.push_back({ certificate.der, zonechecks::DANECheck::spki(certificate.publicKey.pem) });
            const bool validated = answer->dnssecVerdict() == dns::DNSSECVerdict::validated;
            const auto verdict = zonechecks::DANECheck::evaluate(answer->message.answers, chain, validated);
            if (callbacks.onDANE)
                callbacks.onDANE(verdict);
        }
        // A callback may have cancelled the run.
        if (isStopped(ticket))
            co_return;
    }

    // RFC 8659, section 3: the set that applies is the closest one; a name that gave no answer
    // before it leaves the question open.
    for (std::size_t i = firstCAA; i < questions.size(); ++i) {
        const Answer& answer = answers[i];
        if (const auto why = unanswered(answer, within)) {
            if (callbacks.onCAAProblem)
                callbacks.onCAAProblem("CAA could not be checked at " + questions[i].name.ascii() + ": " + *why + ".");
            co_return;
        }
        std::vector<dns::DNSResourceRecord> records;
        for (const auto& record : answer->message.answers)
            if (record.type == dns::DNSRecordType::caa)
                records.push_back(record);
        if (!records.empty()) {
            if (callbacks.onCAA)
                callbacks.onCAA(CAASummary(records, questions[i].name));
            co_return;
        }
    }
    if (callbacks.onCAA)
        callbacks.onCAA(CAASummary({}, std::nullopt));
}

std::optional<TonedText> daneSummary(bool requested, bool checking, const ServerDNSOutcome& outcome,
                                     std::uint16_t port, bool chainTrusted)
{
    if (!requested)
        return std::nullopt;
    if (!outcome.dane) {
        if (checking)
            return TonedText { "Looking up the TLSA and CAA records…", reports::Tone::neutral };
        if (outcome.problem)
            return TonedText { *outcome.problem, reports::Tone::warning };
        return std::nullopt;
    }
    const Verdict& dane = *outcome.dane;
    switch (dane.kind) {
    case Verdict::Kind::matched: {
        const auto* match = decidingMatch(dane, chainTrusted);
        if (!match)
            return std::nullopt;
        const int position = *match->matchedIndex;
        const std::string place = position == 0 ? "the server certificate"
                                                : "certificate " + std::to_string(position + 1) + " of the chain";
        std::string text = "TLSA " + std::to_string(match->usage) + " " + std::to_string(match->selector) + " "
            + std::to_string(match->matchingType) + " matches " + place + " (" + match->usageName() + ", "
            + match->selectorName() + ", " + match->matchingName() + ")";
        if (dane.usableCount() >= 2)
            text += "; " + std::to_string(dane.usableCount()) + " records published";
        if (!dane.dnssecValidated)
            return TonedText { text + ", " + unvalidatedClause, reports::Tone::warning };
        // RFC 7671 §5: a PKIX usage also needs a chain that validates to a trusted root; DANE-TA a
        // chain that validates up to the named certificate.
        if (match->usage <= 1) {
            if (!chainTrusted)
                return TonedText { text + "; this usage also needs a chain that validates to a trusted root, "
                                          "and this one does not",
                                   reports::Tone::warning };
            return TonedText { text + "; the chain also validates to a trusted root", reports::Tone::good };
        }
        if (match->usage == 2)
            return TonedText { text + "; the chain must also validate up to that certificate", reports::Tone::good };
        return TonedText { text, reports::Tone::good };
    }
    case Verdict::Kind::unmatched: {
        const std::string text = recordCount(dane.usableCount()) + " published and none matches the chain";
        if (!dane.dnssecValidated)
            return TonedText { text + ", " + unvalidatedClause, reports::Tone::warning };
        return TonedText { text + ": a DANE-validating client refuses this server", reports::Tone::bad };
    }
    case Verdict::Kind::unusable:
        return TonedText { dane.message, reports::Tone::warning };
    case Verdict::Kind::noRecords:
        return TonedText { "No TLSA record at " + tlsaPrefix(port) + ": DANE is not in use for this service",
                           reports::Tone::neutral };
    }
    return std::nullopt;
}

std::optional<TonedText> caaText(bool requested, const ServerDNSOutcome& outcome,
                                 const std::optional<protocol::TLSProbeRequest>& probed)
{
    if (!requested || !probed)
        return std::nullopt;
    if (outcome.caaProblem)
        return TonedText { *outcome.caaProblem, reports::Tone::warning };
    if (!outcome.caa)
        return std::nullopt;
    auto name = dns::DNSName::parse(probed->effectiveServerName());
    if (!name.ok())
        return std::nullopt;
    const CAASummary& caa = *outcome.caa;
    reports::Tone tone = reports::Tone::neutral;
    if (caa.foundAt)
        tone = std::find(caa.issuers.begin(), caa.issuers.end(), ";") != caa.issuers.end() ? reports::Tone::warning
                                                                                            : reports::Tone::good;
    return TonedText { caa.text(*name), tone };
}

} // namespace vantrel::app
