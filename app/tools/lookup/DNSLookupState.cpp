#include "tools/lookup/DNSLookupState.h"

#include "core/Clock.h"
#include "core/EngineService.h"
#include "core/Formatting.h"
#include "core/QtText.h"
#include "core/RecentNames.h"
#include "core/ResolverCatalogue.h"
#include "dns-analysis/DNSSECKeys.h"
#include "dns-analysis/SignatureVerification.h"
#include "dns/Presentation.h"
#include "reports/LookupReports.h"
#include "reports/ReportBuilder.h"
#include "tools/dns/DNSTools.h"
#include "tools/lookup/LookupCommands.h"

#include <algorithm>
#include <charconv>
#include <qcoro/qcorotimer.h>
#include <utility>

namespace vantrel::app {

namespace {

constexpr std::int64_t defaultEDNSSize = 1232;

// Spaces and tabs only: a line break is kept and ends the trimming.
QString trimmedSpacesAndTabs(const QString& text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && (text[first] == u' ' || text[first] == u'\t'))
        ++first;
    while (last > first && (text[last - 1] == u' ' || text[last - 1] == u'\t'))
        --last;
    return text.mid(first, last - first);
}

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

struct DNSLookupState::Run
{
    DNSQueryPlan plan;
    Kind kind = Kind::basic;
    // Asks the fallback servers wherever a step asks the system.
    std::shared_ptr<const dns::DNSClient> client;
    // The resolvers of the signature check, the trace and the authoritative step.
    std::vector<dns::Resolver> followUp;
    AppServices services;
    Tracer tracer;
    std::uint16_t authoritativePort = 53;
    // The Name field, trimmed, and the type's mnemonic when the run began.
    std::string recentName;
    std::string recentType;
};

DNSLookupState::DNSLookupState(Kind kind, const AppServices& services, QObject* parent)
    : DNSToolState(services, parent)
    , m_kind(kind)
{
    m_resolver = m_services.settings.dnsDefaultResolver();
    m_dnssec = m_services.settings.dnsDNSSEC();
}

DNSLookupState::~DNSLookupState() = default;

// --- Inputs ---

void DNSLookupState::setType(dns::DNSRecordType type)
{
    inputSet(assign(m_type, type));
}

void DNSLookupState::setResolver(const ResolverChoice& resolver)
{
    inputSet(assign(m_resolver, resolver));
}

void DNSLookupState::setOtherAddress(const QString& address)
{
    inputSet(assign(m_otherAddress, address));
}

void DNSLookupState::setTransport(TransportChoice transport)
{
    inputSet(assign(m_transport, transport));
}

void DNSLookupState::setPort(const QString& port)
{
    inputSet(assign(m_port, port));
}

void DNSLookupState::setDnssec(bool on)
{
    inputSet(assign(m_dnssec, on));
}

void DNSLookupState::setCheckingDisabled(bool on)
{
    inputSet(assign(m_checkingDisabled, on));
}

void DNSLookupState::setEdnsEnabled(bool on)
{
    inputSet(assign(m_ednsEnabled, on));
}

void DNSLookupState::setEdnsSize(std::int64_t size)
{
    inputSet(assign(m_ednsSize, size));
}

void DNSLookupState::setRecursionDesired(bool on)
{
    inputSet(assign(m_recursionDesired, on));
}

void DNSLookupState::setDnsClass(dns::DNSClass dnsClass)
{
    inputSet(assign(m_dnsClass, dnsClass));
}

void DNSLookupState::setQueryAuthoritative(bool on)
{
    inputSet(assign(m_queryAuthoritative, on));
}

void DNSLookupState::setCompareWithSystem(bool on)
{
    inputSet(assign(m_compareWithSystem, on));
}

void DNSLookupState::setRequestNSID(bool on)
{
    inputSet(assign(m_requestNSID, on));
}

void DNSLookupState::setTrace(bool on)
{
    inputSet(assign(m_trace, on));
}

void DNSLookupState::takeSaved(const DNSWindowState::Lookup& saved, bool dnssecFallback)
{
    setName(qtText(saved.name));
    setType(dns::DNSRecordType::fromName(saved.type).value_or(dns::DNSRecordType::a));
    setResolver(ResolverChoice::fromStorage(saved.resolver));
    setOtherAddress(qtText(saved.otherAddress.value_or("")));
    setTransport(transportChoice(saved.transport.value_or("")).value_or(TransportChoice::udp));
    setPort(qtText(saved.port.value_or("")));
    setDnssec(saved.dnssec.value_or(dnssecFallback));
    setCheckingDisabled(saved.checkingDisabled.value_or(false));
    setEdnsEnabled(saved.ednsEnabled.value_or(true));
    setEdnsSize(saved.ednsSize.value_or(defaultEDNSSize));
    setRecursionDesired(saved.recursionDesired.value_or(true));
    setDnsClass(dns::DNSClass::fromName(saved.dnsClass.value_or("")).value_or(dns::DNSClass::internet));
    setQueryAuthoritative(saved.queryAuthoritative.value_or(false));
    setCompareWithSystem(saved.compareWithSystem.value_or(false));
    setRequestNSID(saved.requestNSID.value_or(false));
    setTrace(saved.trace.value_or(false));
}

void DNSLookupState::apply(const DNSWindowState::Lookup& saved)
{
    takeSaved(saved, false);
    setInputProblem(std::nullopt);
}

DNSWindowState::Lookup DNSLookupState::savedInputs() const
{
    DNSWindowState::Lookup saved;
    saved.name = m_name.toStdString();
    saved.type = m_type.name();
    saved.resolver = m_resolver.storage();
    saved.otherAddress = m_otherAddress.toStdString();
    saved.transport = std::string(rawValue(m_transport));
    saved.port = m_port.toStdString();
    saved.dnssec = m_dnssec;
    saved.checkingDisabled = m_checkingDisabled;
    saved.ednsEnabled = m_ednsEnabled;
    saved.ednsSize = m_ednsSize;
    saved.recursionDesired = m_recursionDesired;
    saved.dnsClass = m_dnsClass.name();
    saved.queryAuthoritative = m_queryAuthoritative;
    saved.compareWithSystem = m_compareWithSystem;
    saved.requestNSID = m_requestNSID;
    saved.trace = m_trace;
    return saved;
}

ToolInputs DNSLookupState::snapshot() const
{
    if (m_unchanged)
        return *m_unchanged;
    return savedInputs();
}

void DNSLookupState::restore(const ToolInputs& inputs)
{
    const auto* saved = std::get_if<DNSWindowState::Lookup>(&inputs);
    if (!saved)
        return;
    m_restoring = true;
    takeSaved(*saved, m_services.settings.dnsDNSSEC());
    m_restoring = false;
    m_unchanged = inputs;
}

// --- Derived values ---

QuestionInput DNSLookupState::question() const
{
    const dns::DNSClass dnsClass = m_kind == Kind::advanced ? m_dnsClass : dns::DNSClass::internet;
    return fieldQuestion(m_type, dnsClass);
}

std::optional<std::uint16_t> DNSLookupState::portNumber() const
{
    std::string text = trimmedSpacesAndTabs(m_port).toStdString();
    if (text.empty())
        return std::nullopt;
    std::string_view digits = text;
    if (digits.front() == '+')
        digits.remove_prefix(1);
    if (digits.empty()
        || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    unsigned value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size() || value > 65535)
        return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

bool DNSLookupState::canRun() const
{
    if (m_isRunning)
        return false;
    const auto asked = question();
    if (!asked || !asked->ok())
        return false;
    if (std::holds_alternative<ResolverChoice::Other>(m_resolver.value))
        return !trimmedSpacesAndTabs(m_otherAddress).isEmpty();
    return true;
}

std::optional<QString> DNSLookupState::transportNote() const
{
    if (m_kind == Kind::basic || m_transport == TransportChoice::udp || m_transport == TransportChoice::tcp)
        return std::nullopt;
    if (std::holds_alternative<ResolverChoice::HostResolver>(m_resolver.value))
        return QStringLiteral("The host resolver chooses its own transport.");
    if (std::holds_alternative<ResolverChoice::System>(m_resolver.value))
        return QStringLiteral("The system's servers speak plain DNS; the query goes over UDP.");
    if (const auto* builtIn = std::get_if<ResolverChoice::BuiltIn>(&m_resolver.value)) {
        const auto* entry = m_services.resolvers->entry(builtIn->id);
        const QString who = entry ? qtText(entry->name) : QStringLiteral("This resolver");
        if (m_transport == TransportChoice::dot && (!entry || !entry->dot))
            return who
                + QStringLiteral(
                    " publishes no DNS-over-TLS name; the query goes to its address on port 853 and "
                    "the certificate must match it.");
        if (m_transport == TransportChoice::doh && (!entry || !entry->doh))
            return who
                + QStringLiteral(" publishes no DNS-over-HTTPS endpoint; pick Other\u2026 and type its URL.");
    }
    return std::nullopt;
}

dns::DNSQueryOptions DNSLookupState::options() const
{
    dns::DNSQueryOptions options;
    options.timeout = std::chrono::duration_cast<dns::Duration>(
        std::chrono::duration<double>(m_services.settings.dnsTimeout()));
    options.udpRetries = 1;
    options.fallbackToTCPOnTruncation = true;
    if (m_kind == Kind::basic) {
        dns::EDNSOptions edns;
        edns.udpPayloadSize = static_cast<std::uint16_t>(defaultEDNSSize);
        options.edns = edns;
        return options;
    }
    options.recursionDesired = m_recursionDesired;
    options.checkingDisabled = m_checkingDisabled;
    if (m_ednsEnabled) {
        dns::EDNSOptions edns;
        edns.udpPayloadSize = static_cast<std::uint16_t>(std::clamp<std::int64_t>(m_ednsSize, 512, 4096));
        edns.dnssecOK = m_dnssec;
        edns.requestNSID = m_requestNSID;
        options.edns = edns;
    }
    return options;
}

void DNSLookupState::setTracer(Tracer tracer)
{
    m_tracer = std::move(tracer);
}

void DNSLookupState::setAuthoritativePort(std::uint16_t port)
{
    m_authoritativePort = port;
}

// --- Outputs ---

void DNSLookupState::setInputProblem(std::optional<QString> problem)
{
    if (assign(m_inputProblem, std::move(problem)))
        emit inputProblemChanged();
}

void DNSLookupState::setRunning(bool running)
{
    if (!assign(m_isRunning, running))
        return;
    emit runningChanged();
    refreshStatus();
}

void DNSLookupState::resultsSet()
{
    emit resultsChanged();
    emit reportChanged();
    refreshStatus();
}

void DNSLookupState::setIncludesRaw(bool include)
{
    if (assign(m_includesRaw, include))
        emit reportChanged();
}

// --- Actions ---

void DNSLookupState::start()
{
    if (!m_isRunning)
        runQuestion();
}

void DNSLookupState::runQuestion()
{
    const auto asked = question();
    if (!asked)
        return;
    if (!asked->ok()) {
        setInputProblem(qtText(asked->error().message));
        return;
    }
    setInputProblem(std::nullopt);
    run(**asked);
}

void DNSLookupState::lookUp(const QString& name, const QString& typeName)
{
    setName(name);
    if (auto type = dns::DNSRecordType::fromName(typeName.toStdString()))
        setType(*type);
    if (!m_isRunning)
        runQuestion();
}

void DNSLookupState::replay(const ToolInputs& inputs)
{
    cancel();
    if (const auto* saved = std::get_if<DNSWindowState::Lookup>(&inputs))
        apply(*saved);
    run();
}

void DNSLookupState::cancel()
{
    m_runs.cancel();
    setRunning(false);
    refreshStatus();
}

void DNSLookupState::run(const dns::DNSQuestion& asked)
{
    m_pasteProblem.clear();
    const RunControl::Ticket ticket = m_runs.begin();

    m_result.reset();
    m_failure.reset();
    m_hostResolverOutcome.reset();
    m_systemComparison.reset();
    m_systemComparisonFailure.reset();
    m_delegation.reset();
    m_authoritativeProblem.reset();
    m_traceResult.reset();
    m_aliasChain.clear();
    m_authoritativeAnswers.clear();
    m_signatureVerdicts.clear();

    // One reading of the configuration serves the plan, the title and the fallback servers.
    const sysdns::Snapshot snapshot = systemSnapshot();
    const bool advanced = m_kind == Kind::advanced;

    auto work = std::make_shared<Run>();
    DNSQueryPlan& plan = work->plan;
    plan.question = asked;
    plan.choice = m_resolver;
    plan.resolvers
        = planResolvers(m_resolver, m_otherAddress.toStdString(), advanced ? portNumber() : std::nullopt,
            advanced ? m_transport : TransportChoice::udp, asked.name, *m_services.resolvers, snapshot);
    plan.options = options();
    plan.viaHostResolver = std::holds_alternative<ResolverChoice::HostResolver>(m_resolver.value);
    plan.queryAuthoritative = advanced && m_queryAuthoritative;
    plan.compareWithSystem = advanced && m_compareWithSystem;

    m_lastQuery = plan;
    m_resolverTitleUsed = qtText(app::resolverTitle(m_resolver, *m_services.resolvers, &snapshot));

    auto client = m_services.dnsClient ? std::make_shared<dns::DNSClient>(*m_services.dnsClient)
                                       : std::make_shared<dns::DNSClient>(dns::DNSClient::SystemServers {});
    client->systemServers = [fallback = snapshot.serversFor(asked.name.ascii())] { return fallback; };
    work->client = std::move(client);
    work->kind = m_kind;
    work->followUp = plan.viaHostResolver || plan.resolvers.empty()
        ? std::vector<dns::Resolver> { dns::Resolver::System {} }
        : plan.resolvers;
    work->services = m_services;
    work->tracer = m_tracer;
    work->authoritativePort = m_authoritativePort;
    work->recentName = m_name.trimmed().toStdString();
    work->recentType = m_type.name();

    const bool wasRunning = m_isRunning;
    m_isRunning = true;
    resultsSet();
    if (!wasRunning)
        emit runningChanged();

    perform(this, ticket, std::move(work));
}

void DNSLookupState::finish(const RunControl::Ticket& ticket)
{
    if (ticket.isCurrent())
        setRunning(false);
}

// g++ 12 gives a member coroutine's frame linkage, then warns that the frame holds the lambdas its
// body creates; the frame never leaves this file.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsubobject-linkage"

QCoro::Task<> DNSLookupState::perform(
    QPointer<DNSLookupState> self, RunControl::Ticket ticket, std::shared_ptr<const Run> run)
{
    const auto current = [&] { return self && ticket.isCurrent(); };
    const std::stop_token stop = ticket.stopToken();
    const DNSQueryPlan& plan = run->plan;
    const std::shared_ptr<const dns::DNSClient> client = run->client;

    // The question as it was asked: the Name field may have changed since.
    const auto recordRecentName = [&] {
        if (run->services.recentNames)
            run->services.recentNames->record(run->recentName, run->recentType);
    };

    // The steps begin from the event loop, so that start() returns before any of them: an await on
    // work that is already done does not suspend, and what the caller sets right after start() (the
    // trace switch) must count.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (!current())
        co_return;

    // The main query.
    if (plan.viaHostResolver) {
        auto job = [client, question = plan.question, timeout = plan.options.timeout, stop] {
            return client->queryHostResolver(question, timeout, stop);
        };
        auto outcome = co_await runBlocking(std::move(job));
        if (!current())
            co_return;
        const bool answered = std::holds_alternative<dns::HostResolverQuery::Outcome::Records>(outcome.value);
        self->m_hostResolverOutcome = std::move(outcome);
        if (answered)
            recordRecentName();
        self->resultsSet();
    } else {
        auto job = [client, question = plan.question, resolvers = plan.resolvers, options = plan.options,
                       stop] { return client->query(question, resolvers, options, stop); };
        auto answer = co_await runBlocking(std::move(job));
        if (!current())
            co_return;
        if (answer.ok()) {
            self->m_result = std::move(*answer);
            recordRecentName();
        } else {
            self->m_failure = answer.error();
        }
        self->resultsSet();
    }

    // The system's servers, for comparison.
    if (!plan.viaHostResolver && plan.compareWithSystem) {
        auto job = [client, question = plan.question, options = plan.options, stop] {
            return client->query(question, dns::Resolver(dns::Resolver::System {}), options, stop);
        };
        auto answer = co_await runBlocking(std::move(job));
        if (!current())
            co_return;
        if (answer.ok())
            self->m_systemComparison = std::move(*answer);
        else
            self->m_systemComparisonFailure = answer.error();
        self->resultsSet();
    }

    dns::DNSQueryOptions recursive = plan.options;
    recursive.recursionDesired = true;

    if (run->kind == Kind::advanced) {
        // The answer's signatures, when DNSSEC records were asked for and the answer section has some.
        const auto& result = self->m_result;
        const bool signedAnswer = result
            && std::any_of(result->message.answers.begin(), result->message.answers.end(),
                [](const dns::DNSResourceRecord& r) { return r.type == dns::DNSRecordType::rrsig; });
        if (plan.options.requestsDNSSEC() && signedAnswer) {
            dns::DNSMessage message = result->message;
            std::shared_ptr<const dns::DNSClient> keyClient = client;
            std::vector<dns::Resolver> servers = run->followUp;
            dns::DNSQueryOptions options = plan.options;
            AppServices services = run->services;
            auto verdicts = co_await signatureVerdicts(std::move(message), std::move(keyClient),
                std::move(servers), std::move(options), std::move(services), stop);
            if (!current())
                co_return;
            self->m_signatureVerdicts = std::move(verdicts);
            self->resultsSet();
        }

        // The trace, when its switch is on now.
        if (self->m_trace) {
            auto job = [run, recursive, stop] {
                if (run->tracer)
                    return run->tracer(run->plan.question, *run->client, run->followUp, recursive, stop);
                return dnsanalysis::DNSTrace::run(
                    run->plan.question, *run->client, run->followUp, recursive, false, stop);
            };
            auto trace = co_await runBlocking(std::move(job));
            if (!current())
                co_return;
            self->m_traceResult = std::move(trace);
            self->resultsSet();
        }
    }

    if (plan.queryAuthoritative) {
        auto finalJob = [run, recursive, stop] {
            return dnsanalysis::AuthoritativeFinder::finalName(run->plan.question.name,
                run->plan.question.type, *run->client, run->followUp, recursive, stop);
        };
        auto final = co_await runBlocking(std::move(finalJob));
        if (!current())
            co_return;
        self->m_aliasChain = final.chain;
        self->resultsSet();

        auto delegationJob = [run, name = final.name, recursive, stop] {
            return dnsanalysis::AuthoritativeFinder::delegation(
                name, *run->client, run->followUp, recursive, stop);
        };
        auto delegation = co_await runBlocking(std::move(delegationJob));
        if (!current())
            co_return;
        if (!delegation.ok()) {
            self->m_authoritativeProblem = qtText(delegation.error().message);
            self->resultsSet();
        } else {
            self->m_delegation = *delegation;
            self->resultsSet();
            auto askJob =
                [run, question = dns::DNSQuestion { final.name, plan.question.type, plan.question.dnsClass },
                    zone = *delegation, stop] {
                    return dnsanalysis::AuthoritativeFinder::askAuthoritative(
                        question, zone, *run->client, run->plan.options, run->authoritativePort, stop);
                };
            auto answers = co_await runBlocking(std::move(askJob));
            if (!current())
                co_return;
            self->m_authoritativeAnswers = std::move(answers);
            self->resultsSet();
        }
    }

    self->finish(ticket);
}

QCoro::Task<std::vector<SignatureVerdict>> DNSLookupState::signatureVerdicts(dns::DNSMessage message,
    std::shared_ptr<const dns::DNSClient> client, std::vector<dns::Resolver> servers,
    dns::DNSQueryOptions options, AppServices services, std::stop_token stop)
{
    std::vector<SignatureVerdict> verdicts;
    // Filled in by the first engine check below.
    std::optional<std::string> engine;
    std::vector<std::pair<dns::DNSName, std::vector<dns::DNSResourceRecord>>> keys;
    const dns::DNSQueryOptions dnskeyOptions = keyOptions(options);

    for (const dns::DNSResourceRecord& record : message.answers) {
        const auto* rrsig = std::get_if<dns::DNSRData::RRSIG>(&record.rdata.value);
        if (record.type != dns::DNSRecordType::rrsig || !rrsig)
            continue;
        const std::string prefix = "RRSIG over " + rrsig->typeCovered.name() + " at " + record.name.unicode();
        const std::string algorithm = dns::DNSSECAlgorithm::name(rrsig->algorithm);
        if (!dnsanalysis::DNSSECKeys::isVerifiable(rrsig->algorithm)) {
            verdicts.push_back({ prefix + ": " + algorithm + " is not an algorithm the app verifies",
                reports::ReportTone::warning });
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

        std::vector<dns::DNSResourceRecord> rrset;
        for (const auto& other : message.answers) {
            if (other.type == rrsig->typeCovered && other.name == record.name)
                rrset.push_back(other);
        }
        const auto candidates = dnsanalysis::SignatureVerification::candidates(record, rrset, cached->second);
        if (candidates.empty()) {
            verdicts.push_back(
                { prefix + ": no DNSKEY with tag " + std::to_string(rrsig->keyTag) + " and " + algorithm
                        + " at " + rrsig->signer.unicode() + " \u2014 the signature cannot be checked",
                    reports::ReportTone::warning });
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
        const auto& first = candidates.front();
        if (verified) {
            const auto& check = **verified;
            if (!check.isCurrent(now)) {
                verdicts.push_back({ prefix + ": the signature is right but outside its validity window",
                    reports::ReportTone::bad });
                continue;
            }
            if (!engine)
                engine = co_await engineText(services, stop);
            std::string line = prefix + ": verified with DNSKEY tag " + std::to_string(check.keyTag) + " ("
                + algorithm + ") by " + *engine;
            // The key came from the resolver that gave the answer: only the resolver's own validation
            // (AD) ties it to the root.
            if (message.header.flags.contains(dns::DNSHeaderFlags::ad)) {
                verdicts.push_back({ std::move(line), reports::ReportTone::good });
            } else {
                verdicts.push_back(
                    { line + " \u2014 the key comes from the same resolver and is not chained to the root",
                        reports::ReportTone::neutral });
            }
        } else if (engineProblem) {
            verdicts.push_back({ prefix + ": " + *engineProblem, reports::ReportTone::warning });
        } else {
            verdicts.push_back({ prefix + ": does NOT verify with DNSKEY tag " + std::to_string(first.keyTag)
                    + " \u2014 the data or the signature is wrong",
                reports::ReportTone::bad });
        }
    }
    co_return verdicts;
}

#pragma GCC diagnostic pop

QCoro::Task<std::string> DNSLookupState::engineText(AppServices services, std::stop_token stop)
{
    const protocol::EngineKind kind = services.settings.preferredEngine();
    auto version = co_await services.engine->version(kind, stop);
    if (version.ok())
        co_return version->shortText();
    co_return engineName(kind) + ": " + version.error().message();
}

// --- Status line and report ---

QString DNSLookupState::statusLine() const
{
    if (m_isRunning)
        return QStringLiteral("Looking up ") + trimmedSpacesAndTabs(m_name) + QStringLiteral(" (")
            + qtText(m_type.name()) + QStringLiteral(")\u2026");
    if (m_failure)
        return qtText(m_failure->message);
    if (m_result) {
        const auto count = m_result->answersOfQueriedType().size();
        QStringList parts;
        parts << QString::number(count) + QStringLiteral(" answer")
                + (count == 1 ? QString() : QStringLiteral("s"));
        parts << qtText(m_result->rcode().name());
        parts << qtText(m_result->server.text());
        parts << qtText(Formatting::milliseconds(m_result->elapsedMilliseconds));
        if (m_result->message.header.flags.contains(dns::DNSHeaderFlags::ad))
            parts << QStringLiteral("AD");
        return parts.join(QStringLiteral(" \u00b7 "));
    }
    if (!m_hostResolverOutcome)
        return QStringLiteral("Enter a name and press Look Up");
    struct Visitor
    {
        QString operator()(const dns::HostResolverQuery::Outcome::Records& r) const
        {
            const auto count = r.records.size();
            return QString::number(count) + QStringLiteral(" record")
                + (count == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(" from the host resolver");
        }
        QString operator()(const dns::HostResolverQuery::Outcome::Error& e) const { return qtText(e.message); }
        QString operator()(const dns::HostResolverQuery::Outcome::NoSuchName&) const
        {
            return QStringLiteral("NXDOMAIN from the host resolver");
        }
        QString operator()(const dns::HostResolverQuery::Outcome::NoSuchRecord&) const
        {
            return QStringLiteral("No record of that type (host resolver)");
        }
    };
    return std::visit(Visitor {}, m_hostResolverOutcome->value);
}

QString DNSLookupState::statusText() const
{
    if (!m_pasteProblem.isEmpty())
        return m_pasteProblem;
    return statusLine();
}

std::optional<reports::ReportDocument> DNSLookupState::report(bool includeRaw) const
{
    using reports::ReportTone;
    if (!m_result) {
        if (!m_hostResolverOutcome || !m_lastQuery)
            return std::nullopt;
        const auto& asked = m_lastQuery->question;
        reports::ReportBuilder builder("DNS Lookup: " + asked.name.unicode() + " " + asked.type.name());
        builder.row("Resolver", "Host resolver (libc)");
        if (const auto* records = std::get_if<dns::HostResolverQuery::Outcome::Records>(&m_hostResolverOutcome->value)) {
            builder.section("Answer (" + std::to_string(records->records.size()) + ")");
            std::vector<reports::ReportTableRow> rows;
            for (const auto& record : records->records)
                rows.push_back(reports::TextReport::recordRow(record));
            builder.table(reports::TextReport::recordColumns(), std::move(rows));
        } else if (const auto* error
            = std::get_if<dns::HostResolverQuery::Outcome::Error>(&m_hostResolverOutcome->value)) {
            builder.row("Failure", error->message, ReportTone::bad);
        } else if (std::holds_alternative<dns::HostResolverQuery::Outcome::NoSuchName>(m_hostResolverOutcome->value)) {
            builder.row("Status", "NXDOMAIN \u2014 the name does not exist.", ReportTone::bad);
        } else {
            builder.row("Status", "no record of that type at that name.", ReportTone::warning);
        }
        return builder.document();
    }

    const std::optional<std::string> resolverName
        = m_resolverTitleUsed ? std::optional(m_resolverTitleUsed->toStdString()) : std::nullopt;
    reports::ReportDocument lookup = reports::TextReport::document(
        *m_result, resolverName, m_systemComparison, m_authoritativeAnswers, includeRaw);
    reports::ReportBuilder builder(lookup.title);
    builder.append(lookup.blocks);

    if (!m_signatureVerdicts.empty()) {
        builder.section("Signatures");
        for (const auto& verdict : m_signatureVerdicts)
            builder.finding("Signature", verdict.text, verdict.tone);
    }
    if (m_traceResult) {
        builder.section("Trace from the root");
        std::vector<reports::ReportTableRow> rows;
        for (const auto& hop : m_traceResult->hops) {
            std::string result = hop.isAnswer ? "answer" : "referral";
            if (hop.dnssec)
                result += ", signed";
            reports::ReportTableRow row;
            row.cells = { hop.zone.fqdn(), hop.server, hop.address,
                Formatting::milliseconds(hop.milliseconds), result, hop.rcode.name() };
            if (hop.rcode != dns::DNSRCode::noError)
                row.tone = ReportTone::warning;
            rows.push_back(std::move(row));
        }
        builder.table({ "Zone", "Server", "Address", "Time", "Result", "Status" }, std::move(rows));
        for (const auto& hop : m_traceResult->hops) {
            if (hop.records.empty())
                continue;
            builder.section(std::string(hop.isAnswer ? "Answer" : "Referral") + " from " + hop.server
                + " for " + hop.zone.fqdn());
            std::vector<reports::ReportTableRow> records;
            for (const auto& record : hop.records)
                records.push_back(reports::TextReport::recordRow(record));
            builder.table(reports::TextReport::recordColumns(), std::move(records));
        }
        if (m_traceResult->problem)
            builder.row("Stopped", *m_traceResult->problem, ReportTone::bad);
    }
    return builder.document();
}

std::optional<reports::ReportDocument> DNSLookupState::report() const
{
    return report(m_includesRaw);
}

bool DNSLookupState::hasReport() const
{
    return m_result || (m_hostResolverOutcome && m_lastQuery);
}

QString DNSLookupState::reportBaseName() const
{
    const QString base = m_name.trimmed().isEmpty() ? QStringLiteral("dns") : m_name.trimmed();
    return base + u' ' + qtText(m_type.name()) + QStringLiteral(" lookup");
}

ToolRow lookupToolRow(DNSLookupState::Kind kind)
{
    ToolRow row;
    row.makeState
        = [kind](const AppServices& services) { return std::make_unique<DNSLookupState>(kind, services); };
    if (kind == DNSLookupState::Kind::basic) {
        row.tool = ToolKind::dnsLookup;
        row.session = dnsSessionCoding<DNSWindowState::Lookup>(
            [](const DNSWindowState& dns) { return std::optional(dns.lookup); },
            [](const DNSWindowState::Lookup& v, DNSWindowState& dns) { dns.lookup = v; });
    } else {
        row.tool = ToolKind::dnsLookupAdvanced;
        row.session = dnsSessionCoding<DNSWindowState::Lookup>(
            [](const DNSWindowState& dns) { return std::optional(dns.advanced); },
            [](const DNSWindowState::Lookup& v, DNSWindowState& dns) { dns.advanced = v; });
    }
    return row;
}

TerminalCommand DNSLookupState::terminalCommand() const
{
    return lookupCommands(*this);
}

} // namespace vantrel::app
