/*
 * Runs one propagation check: run() lays out a pending row per catalogue resolver and perform()
 * carries the check through as a coroutine. Askers drain a shared queue of those rows while
 * askZone() follows aliases, finds the zone's nameservers, appends their rows and picks the
 * reference answer. Rows that differ from the expected set are then looked at again with their
 * resolver's network. Before a coroutine touches the state after a wait, it tests that the state
 * still exists and its ticket is current, so an overtaken run leaves the newer run's rows alone.
 * finish() closes the run and arms the next refresh.
 */
#include "tools/propagation/DNSPropagationState.h"

#include "core/Clock.h"
#include "basics/Formatting.h"
#include "core/QtText.h"
#include "core/RecentNames.h"
#include "core/ResolverCatalogue.h"
#include "dns-analysis/AuthoritativeFinder.h"
#include "reports/PropagationJudgement.h"

#include <algorithm>
#include <qcoro/qcorotimer.h>
#include <utility>

namespace vantrel::app {

namespace {

using PropagationRow = DNSPropagationState::Row;

// The host a location check names the resolver's network by: the address text read back as a
// resolver, its host (a URL's host, else the whole text).
std::string subnetHost(const QString& addressText)
{
    const std::string text = addressText.toStdString();
    const dns::Resolver resolver = dns::Resolver::address(text, 53, dns::DNSTransport::udp);
    // A DoH resolver is named by its URL's host; the whole text is the fallback when no host can
    // be read, and checkLocation() then decides whether it gives a network.
    if (const auto* doh = resolver.as<dns::Resolver::DoH>())
        return doh->url.host().value_or(text);
    return resolver.host().value_or(text);
}

} // namespace

// --- The run's inputs ---

struct DNSPropagationState::Run
{
    dns::DNSQuestion question;
    // Background jobs hold the Run through its shared_ptr, so the client outlives the window's
    // state while a query is still in flight.
    std::shared_ptr<const dns::DNSClient> client;
    // Whom the final-name and delegation steps ask.
    std::vector<dns::Resolver> via;
    dns::DNSQueryOptions options;
    std::uint16_t authoritativePort = 53;
    std::shared_ptr<RecentNames> recentNames;
    // The name as asked (trimmed) and the type's mnemonic.
    std::string recentName;
    std::string recentType;
};

// The callback holds a QPointer, so a timer that fires after the state is gone does nothing.
// Without a timer there is no automatic refresh.
void DNSPropagationState::scheduleRefresh()
{
    if (!m_refreshTimer)
        return;
    QPointer<DNSPropagationState> self(this);
    m_refreshTimer->arm(std::chrono::seconds(refreshInterval()), [self] {
        if (self)
            self->refreshFired();
    });
}

void DNSPropagationState::refreshFired()
{
    // A tick during a run is dropped, not queued: finish() arms the next wait when that run ends.
    if (m_autoRefresh && !m_isRunning)
        start();
}

void DNSPropagationState::run(const dns::DNSQuestion& question)
{
    m_pasteProblem.clear();
    // Taken before anything else is reset, so that coroutines of an earlier run find their ticket
    // out of date when they resume.
    const RunControl::Ticket ticket = m_runs.begin();

    const sysdns::Snapshot snapshot = systemSnapshot();

    dns::DNSQueryOptions options;
    options.recursionDesired = true;
    options.checkingDisabled = false;
    dns::EDNSOptions edns;
    edns.udpPayloadSize = 1232;
    options.edns = edns;
    // The setting is read as seconds in a double first, so that a fraction such as 2.5 reaches the
    // cast whole.
    options.timeout = std::chrono::duration_cast<dns::Duration>(
        std::chrono::duration<double>(m_services.settings.dnsTimeout()));
    options.udpRetries = 1;
    // An answer cut short over UDP would look like a differing record set, so it is asked again
    // over TCP.
    options.fallbackToTCPOnTruncation = true;

    std::vector<PropagationRow> rows;
    for (const auto& entry : m_services.resolvers->builtIn())
        rows.push_back(
            { "builtin:" + entry.id, entry, dns::Resolver::address(entry.ipv4, 53, dns::DNSTransport::udp),
                PropagationRow::Pending {}, std::nullopt });
    for (const auto& custom : m_services.resolvers->custom())
        rows.push_back({ "custom:" + uuidText(custom.id), custom,
            dns::Resolver::address(custom.address, custom.port, dns::DNSTransport::udp),
            PropagationRow::Pending {}, std::nullopt });
    // The order is built-in, custom, then the nameservers that askZone() appends. Nothing is
    // inserted or removed during a run, so a row's index stays valid until the next run() replaces
    // the list.
    m_rows = std::move(rows);

    m_delegation.reset();
    m_aliasChain.clear();
    m_delegationProblem.reset();
    // Parsed for the queried type, so the same text may give another set under another type. An
    // empty set means the authoritative answer is to supply the expectation later.
    const dnsanalysis::AnswerSet expected(m_expected.toStdString(), question.type);
    if (expected.isEmpty()) {
        m_expectedSet.reset();
        m_expectedSource.clear();
    } else {
        m_expectedSet = expected;
        m_expectedSource = QStringLiteral("the Expected field");
    }
    m_referenceServer.reset();

    auto work = std::make_shared<Run>();
    work->question = question;
    // A private copy of the client, because its system servers are replaced below and the shared
    // client must keep its own.
    auto client = m_services.dnsClient ? std::make_shared<dns::DNSClient>(*m_services.dnsClient)
                                       : std::make_shared<dns::DNSClient>(dns::DNSClient::SystemServers {});
    // The servers are fixed once for this name, so a network change halfway through does not send
    // later steps elsewhere.
    const std::vector<std::string> servers = snapshot.serversFor(question.name.ascii());
    client->systemServers = [servers] { return servers; };
    work->client = std::move(client);
    for (const auto& server : servers)
        work->via.push_back(dns::Resolver::address(server, 53, dns::DNSTransport::udp));
    // With no server listed for the name, the alias and delegation steps still need someone to
    // ask: the system resolver.
    if (work->via.empty())
        work->via.push_back(dns::Resolver::System {});
    work->options = options;
    work->authoritativePort = m_authoritativePort;
    work->recentNames = m_services.recentNames;
    work->recentName = m_name.trimmed().toStdString();
    work->recentType = m_type.name();

    DNSQueryPlan plan;
    plan.question = question;
    plan.choice = ResolverChoice { ResolverChoice::System {} };
    // Only catalogue resolvers are in the plan; the nameserver rows do not exist yet.
    for (const auto& row : m_rows)
        plan.resolvers.push_back(row.resolver);
    plan.options = options;
    plan.viaHostResolver = false;
    plan.queryAuthoritative = true;
    plan.compareWithSystem = false;
    // report() takes its name and type from this plan, so later edits in the fields do not relabel
    // the results.
    m_lastQuery = std::move(plan);

    // Starting over during a run keeps the flag true, so runningChanged is emitted only on a real
    // change.
    const bool wasRunning = m_isRunning;
    m_isRunning = true;
    emit rowsChanged();
    emit resultsChanged();
    emit reportChanged();
    if (!wasRunning)
        emit runningChanged();
    refreshStatus();

    perform(this, ticket, std::move(work));
}

void DNSPropagationState::finish(const RunControl::Ticket& ticket)
{
    // An overtaken run ends silently: the running flag, the time and the timer now belong to the
    // newer one.
    if (!ticket.isCurrent())
        return;
    // The injected clock comes first; the system time serves when there is none.
    m_lastRun = m_services.clock
        ? QDateTime::fromMSecsSinceEpoch(
            std::chrono::duration_cast<std::chrono::milliseconds>(m_services.clock->now().time_since_epoch())
                .count())
        : QDateTime::currentDateTime();
    emit lastRunChanged();
    setRunning(false);
    // Armed at the end of a run, so the interval counts from the finish and a slow check cannot
    // overlap the next one.
    if (m_autoRefresh)
        scheduleRefresh();
}

// The rows still to ask. As many askers as may be in flight share it, so a new query starts as
// soon as one result has been taken.
struct DNSPropagationState::Queue
{
    std::vector<std::size_t> indexes;
    // An asker reads and advances this without suspending in between, so no two askers take the
    // same row.
    std::size_t next = 0;
    bool stopped = false;
};

QCoro::Task<> DNSPropagationState::perform(
    QPointer<DNSPropagationState> self, RunControl::Ticket ticket, std::shared_ptr<const Run> run)
{
    // Both halves are needed: the state may be destroyed during a wait, or live on with a newer
    // run.
    const auto current = [&] { return self && ticket.isCurrent(); };
    const auto end = [&] {
        if (self)
            self->finish(ticket);
    };

    // The steps begin from the event loop, so that start() returns first.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (!current()) {
        end();
        co_return;
    }

    // Every resolver row, at most maxQueriesInFlight at once, while the zone's own servers are found
    // and asked beside them: the resolvers' answers do not depend on the zone's.
    auto queue = std::make_shared<Queue>();
    for (std::size_t i = 0; i < self->m_rows.size(); ++i)
        if (!self->m_rows[i].isAuthoritative())
            queue->indexes.push_back(i);
    // Copied by row index, because askZone() appends to m_rows while the askers run and may move
    // its storage.
    std::vector<dns::Resolver> resolvers;
    for (const auto& row : self->m_rows)
        resolvers.push_back(row.resolver);
    std::vector<QCoro::Task<>> workers;
    // No more askers than rows: with two rows, two askers start even if the limit is higher. Each
    // one then asks one query at a time, which is what keeps the limit.
    const int count = std::min<int>(maxQueriesInFlight, static_cast<int>(queue->indexes.size()));
    for (int i = 0; i < count; ++i)
        workers.push_back(askResolvers(self, ticket, run, queue, resolvers));

    // The tasks made above start when they are called, so they progress during this wait.
    const std::optional<dns::DNSQuestion> finalQuestion = co_await askZone(self, ticket, run);
    // The askers are awaited even when the zone step gave up, so the run does not end while one of
    // them still works.
    for (auto& worker : workers)
        co_await worker;
    // An empty question means that askZone() was overtaken; a zone that could not be found still
    // gives a question.
    if (!current() || !finalQuestion) {
        end();
        co_return;
    }

    // Recorded only for a run that got this far, so names of abandoned checks stay out of the
    // list.
    if (run->recentNames && !run->recentName.empty())
        run->recentNames->record(run->recentName, run->recentType);

    // Why differing answers differ: the reference server asked with each resolver's network.
    if (self->m_expectedSet && self->m_referenceServer) {
        // A copy, because a newer run may reset the member while the checks wait.
        const dnsanalysis::AnswerSet expected = *self->m_expectedSet;
        // Rows are picked out before the first check starts; what is kept is the index and the
        // host text, not a reference into m_rows.
        std::vector<std::pair<std::size_t, std::string>> chosen;
        for (std::size_t i = 0; i < self->m_rows.size(); ++i) {
            const PropagationRow& row = self->m_rows[i];
            if (row.isAuthoritative() || !reports::differsFromExpected(row.status, expected))
                continue;
            chosen.emplace_back(i, subnetHost(row.addressText()));
        }
        const dns::Resolver reference(
            dns::Resolver::UDP { self->m_referenceServer->toStdString(), run->authoritativePort });
        std::vector<QCoro::Task<>> checks;
        for (const auto& [index, host] : chosen)
            checks.push_back(
                checkLocation(self, ticket, run, *finalQuestion, reference, expected, index, host));
        for (auto& check : checks)
            co_await check;
    }

    end();
}

// Works in strict order, as each step needs the one before: final name, delegation, the
// nameservers' answers, then the reference. It returns nothing when the state is gone or the run
// overtaken; a failed delegation is recorded as a problem and the question still returned.
QCoro::Task<std::optional<dns::DNSQuestion>> DNSPropagationState::askZone(
    QPointer<DNSPropagationState> self, RunControl::Ticket ticket, std::shared_ptr<const Run> run)
{
    const auto current = [&] { return self && ticket.isCurrent(); };
    const std::stop_token stop = ticket.stopToken();

    // The final name behind any aliases.
    auto finalJob = [run, stop] {
        return dnsanalysis::AuthoritativeFinder::finalName(
            run->question.name, run->question.type, *run->client, run->via, run->options, stop);
    };
    // The job captures the run and the stop token but not self, so it touches no state that could
    // vanish while it works.
    const dnsanalysis::FinalName final = co_await runBlocking(std::move(finalJob));
    if (!current())
        co_return std::nullopt;
    self->assign(self->m_aliasChain, final.chain, &DNSPropagationState::resultsChanged);
    const dns::DNSQuestion finalQuestion { final.name, run->question.type, dns::DNSClass::internet };

    // The zone and its nameservers.
    auto delegationJob = [run, name = final.name, stop] {
        return dnsanalysis::AuthoritativeFinder::delegation(name, *run->client, run->via, run->options, stop);
    };
    auto delegation = co_await runBlocking(std::move(delegationJob));
    if (!current())
        co_return std::nullopt;
    if (!delegation.ok()) {
        self->m_delegationProblem = qtText(delegation.error().message);
        emit self->resultsChanged();
        self->refreshStatus();
    } else {
        self->m_delegation = *delegation;
        for (const auto& server : delegation->nameservers) {
            const auto address = server.preferredAddress();
            // A nameserver without an address cannot be asked and gets no row.
            if (!address)
                continue;
            self->m_rows.push_back({ "ns:" + server.host.ascii(), server,
                dns::Resolver(dns::Resolver::UDP { *address, run->authoritativePort }),
                PropagationRow::Pending {}, std::nullopt });
        }
        // The new rows are announced while still pending, so they are visible before their servers
        // have answered.
        emit self->resultsChanged();
        emit self->rowsChanged();
        emit self->reportChanged();
        self->refreshStatus();

        // The zone's own answers, and the reference among them.
        auto askJob = [run, finalQuestion, zone = *delegation, stop] {
            return dnsanalysis::AuthoritativeFinder::askAuthoritative(
                finalQuestion, zone, *run->client, run->options, run->authoritativePort, stop);
        };
        const auto answers = co_await runBlocking(std::move(askJob));
        if (!current())
            co_return std::nullopt;
        for (const auto& answer : answers) {
            const std::string id = "ns:" + answer.nameserver.host.ascii();
            // Answers are matched by id instead of position, since servers without an address left
            // gaps between the two lists.
            const auto row = std::find_if(self->m_rows.begin(), self->m_rows.end(),
                [&](const PropagationRow& r) { return r.id == id; });
            if (row == self->m_rows.end())
                continue;
            const auto index = static_cast<std::size_t>(row - self->m_rows.begin());
            if (answer.result.ok())
                self->setRowStatus(index, *answer.result);
            else
                self->setRowStatus(index, answer.result.error());
        }
        // The first server with a NOERROR answer that holds records becomes the reference. If the
        // first gives SERVFAIL and the second gives records, the second is taken and the loop
        // ends.
        for (const auto& answer : answers) {
            if (!answer.result.ok() || answer.result->rcode() != dns::DNSRCode::noError)
                continue;
            const dnsanalysis::AnswerSet set(answer.result->message, finalQuestion);
            if (set.isEmpty())
                continue;
            if (const auto address = answer.nameserver.preferredAddress();
                address && !self->m_referenceServer)
                self->m_referenceServer = qtText(*address);
            // A set typed in the Expected field wins. The server is still kept as the reference
            // for the location checks.
            if (!self->m_expectedSet) {
                self->m_expectedSet = set;
                self->m_expectedSource = QStringLiteral("the authoritative answer of ")
                    + qtText(answer.nameserver.host.unicode());
            }
            emit self->resultsChanged();
            emit self->reportChanged();
            self->refreshStatus();
            break;
        }
    }

    co_return finalQuestion;
}

// One asker: it takes the next row, waits for the answer and goes on until the queue is empty. The
// query runs on copies, so the row is reached by index only once the result is in.
QCoro::Task<> DNSPropagationState::askResolvers(QPointer<DNSPropagationState> self, RunControl::Ticket ticket,
    std::shared_ptr<const Run> run, std::shared_ptr<Queue> queue, std::vector<dns::Resolver> resolvers)
{
    const std::stop_token stop = ticket.stopToken();
    while (!queue->stopped && queue->next < queue->indexes.size()) {
        const std::size_t index = queue->indexes[queue->next++];
        auto job = [run, resolver = resolvers[index], stop] {
            return run->client->query(run->question, resolver, run->options, stop);
        };
        auto outcome = co_await runBlocking(std::move(job));
        if (!self || !ticket.isCurrent()) {
            // Tells the other askers to take no further rows; their queries in flight end through
            // the stop token or their own check here.
            queue->stopped = true;
            co_return;
        }
        if (outcome.ok())
            self->setRowStatus(index, std::move(*outcome));
        else
            self->setRowStatus(index, outcome.error());
    }
}

// Asks the reference server the final question as if from the resolver's network, then compares
// the outcome with the expected set. This tells an answer chosen by location from one that is
// merely different.
QCoro::Task<> DNSPropagationState::checkLocation(QPointer<DNSPropagationState> self,
    RunControl::Ticket ticket, std::shared_ptr<const Run> run, dns::DNSQuestion question,
    dns::Resolver reference, dnsanalysis::AnswerSet expected, std::size_t index, std::string host)
{
    // A URL or host name gives no network to send: the zone cannot be asked about it.
    dns::ClientSubnet subnet(host, std::nullopt, 0);
    if (!subnet.optionData()) {
        if (self && ticket.isCurrent())
            self->setRowLocationCheck(index, { PropagationRow::LocationCheck::Kind::noSubnet });
        co_return;
    }
    // Changed on a copy, since the other checks share the run's options.
    dns::DNSQueryOptions options = run->options;
    // The reference is one of the zone's own servers and answers from its data, so no recursion is
    // asked for.
    options.recursionDesired = false;
    dns::EDNSOptions edns;
    edns.udpPayloadSize = 1232;
    edns.clientSubnet = subnet;
    options.edns = edns;
    const std::stop_token stop = ticket.stopToken();
    auto job = [run, question, reference, options, stop] {
        return run->client->query(question, reference, options, stop);
    };
    const auto outcome = co_await runBlocking(std::move(job));
    if (!self || !ticket.isCurrent())
        co_return;
    self->setRowLocationCheck(index, reports::classifyLocation(outcome, expected));
}

} // namespace vantrel::app
