#include "tools/lookup/DNSLookupState.h"

#include "core/QtText.h"
#include "core/RecentNames.h"
#include "core/ResolverCatalogue.h"

#include <algorithm>
#include <qcoro/qcorotimer.h>
#include <utility>

namespace vantrel::app {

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

} // namespace vantrel::app
