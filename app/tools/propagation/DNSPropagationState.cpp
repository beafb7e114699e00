#include "tools/propagation/DNSPropagationState.h"

#include "core/Clock.h"
#include "core/Formatting.h"
#include "core/QtText.h"
#include "core/RecentNames.h"
#include "core/ResolverCatalogue.h"
#include "dns-analysis/AuthoritativeFinder.h"
#include "reports/PropagationReports.h"
#include "tools/dns/DNSTools.h"
#include "tools/propagation/PropagationCommands.h"

#include <algorithm>
#include <limits>
#include <qcoro/qcorotimer.h>
#include <set>
#include <utility>

namespace vantrel::app {

namespace {

using PropagationRow = DNSPropagationState::Row;
using PropagationCheck = DNSPropagationState::Row::LocationCheck;
using PropagationTone = reports::ReportTone;

bool isNoError(const dns::DNSQueryResult& result)
{
    return result.rcode() == dns::DNSRCode::noError;
}

dnsanalysis::AnswerSet answerSet(const dns::DNSQueryResult& result)
{
    return dnsanalysis::AnswerSet(result.message, result.question);
}

// "s" unless the count is 1.
QString plural(int count, const QString& word)
{
    return QString::number(count) + u' ' + word + (count == 1 ? QString() : QStringLiteral("s"));
}

int toneRank(PropagationTone tone)
{
    switch (tone) {
    case PropagationTone::bad:
        return 0;
    case PropagationTone::warning:
        return 1;
    case PropagationTone::neutral:
        return 2;
    case PropagationTone::good:
        return 3;
    }
    return 2;
}

// The host a location check names the resolver's network by: the address text read back as a
// resolver, its host (a URL's host, else the whole text).
std::string subnetHost(const QString& addressText)
{
    const std::string text = addressText.toStdString();
    const dns::Resolver resolver = dns::Resolver::address(text, 53, dns::DNSTransport::udp);
    if (const auto* doh = resolver.as<dns::Resolver::DoH>())
        return doh->url.host().value_or(text);
    return resolver.host().value_or(text);
}

// How the reference server's answer for the resolver's network explains a differing answer.
PropagationCheck classify(
    const dns::DNSResult<dns::DNSQueryResult>& outcome, const dnsanalysis::AnswerSet& expected)
{
    if (!outcome.ok() || !isNoError(*outcome))
        return { PropagationCheck::Kind::unknown };
    const auto& edns = outcome->message.edns;
    const auto subnet = edns ? edns->clientSubnet() : std::nullopt;
    if (!subnet)
        return { PropagationCheck::Kind::unexplained };
    if (subnet->scopePrefix == 0)
        return { PropagationCheck::Kind::stale };
    const dnsanalysis::AnswerSet set = answerSet(*outcome);
    if (set.isEmpty() || set.matches(expected))
        return { PropagationCheck::Kind::stale };
    return { PropagationCheck::Kind::location, subnet->scopePrefix };
}

} // namespace

// --- Rows ---

bool DNSPropagationState::Row::isAuthoritative() const
{
    return std::holds_alternative<dnsanalysis::ZoneDelegation::Nameserver>(source);
}

QString DNSPropagationState::Row::addressText() const
{
    if (const auto* entry = std::get_if<ResolverCatalogue::Entry>(&source))
        return qtText(entry->ipv4);
    if (const auto* server = std::get_if<dnsanalysis::ZoneDelegation::Nameserver>(&source))
        return server->preferredAddress() ? qtText(*server->preferredAddress())
                                          : QStringLiteral("no address");
    const auto& custom = std::get<CustomResolver>(source);
    // What the row asks, written so that reading it back asks the same server: a URL as it is, an
    // IPv6 host in brackets before its port.
    if (const auto* udp = resolver.as<dns::Resolver::UDP>()) {
        if (udp->port == 53)
            return qtText(udp->host);
        return qtText(dns::serverText(udp->host, udp->port));
    }
    return qtText(custom.address).trimmed();
}

QString DNSPropagationState::Row::locationText() const
{
    if (const auto* entry = std::get_if<ResolverCatalogue::Entry>(&source))
        return qtText(entry->location());
    if (std::holds_alternative<CustomResolver>(source))
        return QStringLiteral("Custom");
    return QStringLiteral("Authoritative");
}

QString DNSPropagationState::Row::resolverName() const
{
    if (const auto* entry = std::get_if<ResolverCatalogue::Entry>(&source))
        return qtText(entry->name);
    if (const auto* custom = std::get_if<CustomResolver>(&source))
        return qtText(custom->name);
    return qtText(std::get<dnsanalysis::ZoneDelegation::Nameserver>(source).host.unicode());
}

QString DNSPropagationState::Verdict::line() const
{
    return note ? text + QStringLiteral(" \u2014 ") + *note : text;
}

// --- The run's inputs ---

struct DNSPropagationState::Run
{
    dns::DNSQuestion question;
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

DNSPropagationState::DNSPropagationState(const AppServices& services, QObject* parent)
    : DNSToolState(services, parent)
    , m_refreshTimer(makeRefreshTimer())
{
}

DNSPropagationState::~DNSPropagationState() = default;

// --- Inputs ---

void DNSPropagationState::setType(dns::DNSRecordType type)
{
    inputSet(assign(m_type, type));
}

void DNSPropagationState::setExpected(const QString& expected)
{
    inputSet(assign(m_expected, expected));
}

void DNSPropagationState::setAutoRefresh(bool on)
{
    if (assign(m_autoRefresh, on))
        emit autoRefreshChanged();
    if (on)
        scheduleRefresh();
    else if (m_refreshTimer)
        m_refreshTimer->stop();
}

void DNSPropagationState::setSort(Sort sort)
{
    if (assign(m_sort, sort)) {
        emit sortChanged();
        emit reportChanged();
    }
}

int DNSPropagationState::refreshInterval() const
{
    return m_services.settings.dnsPropagationInterval();
}

bool DNSPropagationState::refreshPending() const
{
    return m_refreshTimer && m_refreshTimer->isArmed();
}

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
    if (m_autoRefresh && !m_isRunning)
        start();
}

void DNSPropagationState::apply(const DNSWindowState::Propagation& saved)
{
    setName(qtText(saved.name));
    setType(dns::DNSRecordType::fromName(saved.type).value_or(dns::DNSRecordType::a));
    setExpected(qtText(saved.expected));
    setInputProblem(std::nullopt);
}

DNSWindowState::Propagation DNSPropagationState::savedInputs() const
{
    return { m_name.toStdString(), m_type.name(), m_expected.toStdString() };
}

ToolInputs DNSPropagationState::snapshot() const
{
    if (m_unchanged)
        return *m_unchanged;
    return savedInputs();
}

void DNSPropagationState::restore(const ToolInputs& inputs)
{
    const auto* saved = std::get_if<DNSWindowState::Propagation>(&inputs);
    if (!saved)
        return;
    m_restoring = true;
    setName(qtText(saved->name));
    setType(dns::DNSRecordType::fromName(saved->type).value_or(dns::DNSRecordType::a));
    setExpected(qtText(saved->expected));
    m_restoring = false;
    m_unchanged = inputs;
}

void DNSPropagationState::setAuthoritativePort(std::uint16_t port)
{
    m_authoritativePort = port;
}

void DNSPropagationState::setRefreshTimer(std::unique_ptr<RefreshTimer> timer)
{
    if (m_refreshTimer)
        m_refreshTimer->stop();
    m_refreshTimer = std::move(timer);
}

// --- Outputs ---

void DNSPropagationState::setInputProblem(std::optional<QString> problem)
{
    if (assign(m_inputProblem, std::move(problem))) {
        emit inputProblemChanged();
        refreshStatus();
    }
}

void DNSPropagationState::setRunning(bool running)
{
    if (!assign(m_isRunning, running))
        return;
    emit runningChanged();
    emit reportChanged();
    refreshStatus();
}

void DNSPropagationState::setRowStatus(std::size_t index, PropagationRow::Status status)
{
    if (index >= m_rows.size())
        return;
    m_rows[index].status = std::move(status);
    emit rowChanged(static_cast<int>(index));
    emit reportChanged();
    refreshStatus();
}

void DNSPropagationState::setRowLocationCheck(std::size_t index, PropagationRow::LocationCheck check)
{
    if (index >= m_rows.size())
        return;
    m_rows[index].locationCheck = check;
    emit rowChanged(static_cast<int>(index));
    emit reportChanged();
    refreshStatus();
}

// --- Actions ---

bool DNSPropagationState::canRun() const
{
    if (m_isRunning)
        return false;
    const auto asked = fieldQuestion(m_type, dns::DNSClass::internet);
    return asked && asked->ok();
}

void DNSPropagationState::start()
{
    if (m_isRunning)
        return;
    const auto asked = fieldQuestion(m_type, dns::DNSClass::internet);
    if (!asked)
        return;
    if (!asked->ok()) {
        setInputProblem(qtText(asked->error().message));
        return;
    }
    setInputProblem(std::nullopt);
    run(**asked);
}

void DNSPropagationState::lookUp(const QString& name, const QString& typeName)
{
    setName(name);
    if (auto type = dns::DNSRecordType::fromName(typeName.toStdString());
        type && *type != dns::DNSRecordType::any)
        setType(*type);
    start();
}

void DNSPropagationState::replay(const ToolInputs& inputs)
{
    cancel();
    if (const auto* saved = std::get_if<DNSWindowState::Propagation>(&inputs))
        apply(*saved);
    run();
}

void DNSPropagationState::cancel()
{
    m_runs.cancel();
    setRunning(false);
    setAutoRefresh(false);
    refreshStatus();
}

void DNSPropagationState::run(const dns::DNSQuestion& question)
{
    m_pasteProblem.clear();
    const RunControl::Ticket ticket = m_runs.begin();

    const sysdns::Snapshot snapshot = systemSnapshot();

    dns::DNSQueryOptions options;
    options.recursionDesired = true;
    options.checkingDisabled = false;
    dns::EDNSOptions edns;
    edns.udpPayloadSize = 1232;
    options.edns = edns;
    options.timeout = std::chrono::duration_cast<dns::Duration>(
        std::chrono::duration<double>(m_services.settings.dnsTimeout()));
    options.udpRetries = 1;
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
    m_rows = std::move(rows);

    m_delegation.reset();
    m_aliasChain.clear();
    m_delegationProblem.reset();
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
    auto client = m_services.dnsClient ? std::make_shared<dns::DNSClient>(*m_services.dnsClient)
                                       : std::make_shared<dns::DNSClient>(dns::DNSClient::SystemServers {});
    const std::vector<std::string> servers = snapshot.serversFor(question.name.ascii());
    client->systemServers = [servers] { return servers; };
    work->client = std::move(client);
    for (const auto& server : servers)
        work->via.push_back(dns::Resolver::address(server, 53, dns::DNSTransport::udp));
    if (work->via.empty())
        work->via.push_back(dns::Resolver::System {});
    work->options = options;
    work->authoritativePort = m_authoritativePort;
    work->recentNames = m_services.recentNames;
    work->recentName = m_name.trimmed().toStdString();
    work->recentType = m_type.name();

    DNSQueryPlan plan;
    plan.question = question;
    plan.choice = ResolverChoice(ResolverChoice::System {});
    for (const auto& row : m_rows)
        plan.resolvers.push_back(row.resolver);
    plan.options = options;
    plan.viaHostResolver = false;
    plan.queryAuthoritative = true;
    plan.compareWithSystem = false;
    m_lastQuery = std::move(plan);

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
    if (!ticket.isCurrent())
        return;
    m_lastRun = m_services.clock
        ? QDateTime::fromMSecsSinceEpoch(
            std::chrono::duration_cast<std::chrono::milliseconds>(m_services.clock->now().time_since_epoch())
                .count())
        : QDateTime::currentDateTime();
    emit lastRunChanged();
    setRunning(false);
    if (m_autoRefresh)
        scheduleRefresh();
}

// g++ 12 gives a member coroutine's frame linkage, then warns that the frame holds the lambdas its
// body creates; the frame never leaves this file.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsubobject-linkage"

// The rows still to ask. As many askers as may be in flight share it, so a new query starts as
// soon as one result has been taken.
struct DNSPropagationState::Queue
{
    std::vector<std::size_t> indexes;
    std::size_t next = 0;
    bool stopped = false;
};

QCoro::Task<> DNSPropagationState::perform(
    QPointer<DNSPropagationState> self, RunControl::Ticket ticket, std::shared_ptr<const Run> run)
{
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
    std::vector<dns::Resolver> resolvers;
    for (const auto& row : self->m_rows)
        resolvers.push_back(row.resolver);
    std::vector<QCoro::Task<>> workers;
    const int count = std::min<int>(maxQueriesInFlight, static_cast<int>(queue->indexes.size()));
    for (int i = 0; i < count; ++i)
        workers.push_back(askResolvers(self, ticket, run, queue, resolvers));

    const std::optional<dns::DNSQuestion> finalQuestion = co_await askZone(self, ticket, run);
    for (auto& worker : workers)
        co_await worker;
    if (!current() || !finalQuestion) {
        end();
        co_return;
    }

    if (run->recentNames && !run->recentName.empty())
        run->recentNames->record(run->recentName, run->recentType);

    // Why differing answers differ: the reference server asked with each resolver's network.
    if (self->m_expectedSet && self->m_referenceServer) {
        const dnsanalysis::AnswerSet expected = *self->m_expectedSet;
        std::vector<std::pair<std::size_t, std::string>> chosen;
        for (std::size_t i = 0; i < self->m_rows.size(); ++i) {
            const PropagationRow& row = self->m_rows[i];
            const auto* answer = row.answer();
            if (row.isAuthoritative() || !answer || !isNoError(*answer))
                continue;
            const dnsanalysis::AnswerSet set = answerSet(*answer);
            if (set.isEmpty() || set.matches(expected))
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
    const dnsanalysis::FinalName final = co_await runBlocking(std::move(finalJob));
    if (!current())
        co_return std::nullopt;
    if (self->assign(self->m_aliasChain, final.chain))
        emit self->resultsChanged();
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
            if (!address)
                continue;
            self->m_rows.push_back({ "ns:" + server.host.ascii(), server,
                dns::Resolver(dns::Resolver::UDP { *address, run->authoritativePort }),
                PropagationRow::Pending {}, std::nullopt });
        }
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
        for (const auto& answer : answers) {
            if (!answer.result.ok() || !isNoError(*answer.result))
                continue;
            const dnsanalysis::AnswerSet set(answer.result->message, finalQuestion);
            if (set.isEmpty())
                continue;
            if (const auto address = answer.nameserver.preferredAddress();
                address && !self->m_referenceServer)
                self->m_referenceServer = qtText(*address);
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
            queue->stopped = true;
            co_return;
        }
        if (outcome.ok())
            self->setRowStatus(index, std::move(*outcome));
        else
            self->setRowStatus(index, outcome.error());
    }
}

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
    dns::DNSQueryOptions options = run->options;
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
    self->setRowLocationCheck(index, classify(outcome, expected));
}

#pragma GCC diagnostic pop

// --- Verdicts and summary ---

DNSPropagationState::Verdict DNSPropagationState::verdict(const PropagationRow& row) const
{
    if (row.isPending())
        return { QStringLiteral("Waiting\u2026"), std::nullopt, PropagationTone::neutral };
    if (const auto* failure = row.failure()) {
        const QString text = failure->kind == dns::DNSFailure::Kind::timeout ? QStringLiteral("No answer")
                                                                             : qtText(failure->message);
        return { text, std::nullopt, PropagationTone::warning };
    }
    const dns::DNSQueryResult& result = *row.answer();
    const dns::DNSRCode code = result.rcode();
    if (code != dns::DNSRCode::noError) {
        Verdict verdict { qtText(code.name()), std::nullopt, PropagationTone::warning };
        if (code == dns::DNSRCode::nxDomain) {
            verdict.note = QStringLiteral("the name does not exist here");
            verdict.tone = m_expectedSet ? PropagationTone::bad : PropagationTone::warning;
        } else if (code == dns::DNSRCode::refused) {
            verdict.note = row.isAuthoritative()
                ? QStringLiteral("this server is not authoritative for the name")
                : QStringLiteral(
                    "the server declined the query: a resolver for its own customers only, or a policy");
        } else {
            verdict.note = qtText(code.explanation());
        }
        return verdict;
    }
    const dnsanalysis::AnswerSet set = answerSet(result);
    Verdict verdict { set.isEmpty()
            ? QStringLiteral("No ") + qtText(result.question.type.name()) + QStringLiteral(" record")
            : qtText(set.displayText()),
        std::nullopt, PropagationTone::neutral };
    if (!m_expectedSet)
        return verdict;
    if (m_expectedSet->matches(set)) {
        verdict.tone = PropagationTone::good;
        return verdict;
    }
    verdict.tone = PropagationTone::warning;
    if (!row.locationCheck) {
        verdict.note
            = m_isRunning ? QStringLiteral("Different, checking why\u2026") : QStringLiteral("Different.");
        return verdict;
    }
    switch (row.locationCheck->kind) {
    case PropagationCheck::Kind::stale:
        verdict.note = QStringLiteral("Stale: the zone gives this resolver's network the reference answer.");
        verdict.tone = PropagationTone::bad;
        break;
    case PropagationCheck::Kind::unexplained:
        verdict.note
            = QStringLiteral("Different; the zone's servers do not say whether answers depend on location.");
        break;
    case PropagationCheck::Kind::unknown:
        verdict.note = QStringLiteral("Different; the zone's server could not be asked about this network.");
        break;
    case PropagationCheck::Kind::noSubnet:
        verdict.note = QStringLiteral(
            "Different; the resolver is given by name, so the zone could not be asked about its network.");
        break;
    case PropagationCheck::Kind::location:
        verdict.note
            = QStringLiteral("By location: the zone answers for this resolver's network with a scope of /")
            + QString::number(row.locationCheck->scopePrefix) + u'.';
        verdict.tone = PropagationTone::neutral;
        break;
    }
    return verdict;
}

DNSPropagationState::Tallies DNSPropagationState::tallies() const
{
    Tallies t;
    for (const PropagationRow& row : m_rows) {
        if (row.isAuthoritative())
            continue;
        ++t.total;
        if (const auto* answer = row.answer(); answer && isNoError(*answer))
            ++t.answered;
        if (verdict(row).tone == PropagationTone::good)
            ++t.agree;
        if (!row.locationCheck)
            continue;
        switch (row.locationCheck->kind) {
        case PropagationCheck::Kind::location:
            ++t.location;
            break;
        case PropagationCheck::Kind::stale:
            ++t.stale;
            break;
        case PropagationCheck::Kind::unexplained:
            ++t.unexplained;
            break;
        case PropagationCheck::Kind::unknown:
        case PropagationCheck::Kind::noSubnet:
            ++t.unchecked;
            break;
        }
    }
    return t;
}

QString DNSPropagationState::summary() const
{
    if (m_isRunning) {
        const auto done = std::count_if(
            m_rows.begin(), m_rows.end(), [](const PropagationRow& r) { return !r.isPending(); });
        return QStringLiteral("Checking\u2026 ") + QString::number(done) + QStringLiteral(" of ")
            + QString::number(m_rows.size()) + QStringLiteral(" answered");
    }
    if (m_rows.empty())
        return {};
    const Tallies t = tallies();
    if (!m_expectedSet) {
        std::set<std::string> distinct;
        for (const PropagationRow& row : m_rows)
            if (const auto* answer = row.answer(); answer && isNoError(*answer))
                distinct.insert(answerSet(*answer).displayText());
        return QString::number(t.answered) + QStringLiteral(" of ") + QString::number(t.total)
            + QStringLiteral(" resolvers answered, ")
            + plural(int(distinct.size()), QStringLiteral("distinct answer"))
            + QStringLiteral("; nothing to compare with");
    }
    QString text = QString::number(t.agree) + QStringLiteral(" of ") + QString::number(t.total)
        + QStringLiteral(" resolvers agree with ") + m_expectedSource;
    if (t.location > 0)
        text += QStringLiteral("; ") + QString::number(t.location)
            + (t.location == 1 ? QStringLiteral(" answers for its") : QStringLiteral(" answer for their"))
            + QStringLiteral(" own location");
    if (t.stale > 0)
        text += QStringLiteral("; ") + QString::number(t.stale) + QStringLiteral(" stale");
    if (t.unexplained > 0)
        text += QStringLiteral("; ") + QString::number(t.unexplained)
            + QStringLiteral(" differ without the zone saying why (it ignores the client-subnet option)");
    if (t.unchecked > 0)
        text += QStringLiteral("; ") + QString::number(t.unchecked)
            + QStringLiteral(" differ; the zone could not be asked about ")
            + (t.unchecked == 1 ? QStringLiteral("its") : QStringLiteral("their"))
            + QStringLiteral(" network");
    return text;
}

reports::ReportTone DNSPropagationState::summaryTone() const
{
    const Tallies t = tallies();
    if (t.total <= 0 || m_isRunning)
        return PropagationTone::neutral;
    if (!m_expectedSet)
        return t.answered > 0 ? PropagationTone::neutral : PropagationTone::bad;
    if (t.stale > 0)
        return PropagationTone::bad;
    if (t.unexplained > 0 || t.unchecked > 0)
        return PropagationTone::warning;
    const int agreeing = t.agree + t.location;
    if (agreeing == 0)
        return PropagationTone::bad;
    return double(agreeing) / double(t.total) >= 0.9 ? PropagationTone::good : PropagationTone::warning;
}

QString DNSPropagationState::statusLine() const
{
    if (m_isRunning)
        return summary();
    if (m_inputProblem)
        return *m_inputProblem;
    if (m_rows.empty())
        return QStringLiteral("Enter a name and press Check");
    return summary();
}

std::vector<PropagationRow> DNSPropagationState::sortedRows() const
{
    std::vector<PropagationRow> rows = m_rows;
    switch (m_sort) {
    case Sort::catalogue:
        break;
    case Sort::fastest: {
        const auto time = [](const PropagationRow& row) {
            const auto* answer = row.answer();
            return answer ? answer->elapsedMilliseconds : std::numeric_limits<std::int64_t>::max();
        };
        std::stable_sort(rows.begin(), rows.end(), [&](const PropagationRow& a, const PropagationRow& b) {
            const auto ta = time(a);
            const auto tb = time(b);
            return ta != tb ? ta < tb : a.id < b.id;
        });
        break;
    }
    case Sort::problemsFirst: {
        std::vector<std::pair<int, std::size_t>> ranks;
        for (std::size_t i = 0; i < rows.size(); ++i)
            ranks.emplace_back(toneRank(verdict(rows[i]).tone), i);
        std::stable_sort(
            ranks.begin(), ranks.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<PropagationRow> ordered;
        ordered.reserve(rows.size());
        for (const auto& [rank, i] : ranks)
            ordered.push_back(std::move(rows[i]));
        rows = std::move(ordered);
        break;
    }
    }
    return rows;
}

// --- Report ---

QString DNSPropagationState::statusText() const
{
    if (!m_pasteProblem.isEmpty())
        return m_pasteProblem;
    return statusLine();
}

std::optional<reports::ReportDocument> DNSPropagationState::report() const
{
    if (!m_lastQuery || m_rows.empty())
        return std::nullopt;
    reports::PropagationReport report;
    report.name = m_lastQuery->question.name.unicode();
    report.type = m_lastQuery->question.type.name();
    report.expected = m_expectedSet ? m_expectedSet->displayText() : std::string();
    report.expectedSource = m_expectedSource.isEmpty() ? std::string("none") : m_expectedSource.toStdString();
    report.summary = summary().toStdString();
    for (const PropagationRow& row : sortedRows()) {
        const Verdict v = verdict(row);
        reports::PropagationReport::Row line;
        line.location = row.locationText().toStdString();
        line.resolver = row.resolverName().toStdString();
        line.address = row.addressText().toStdString();
        line.answer = v.line().toStdString();
        if (row.failure()) {
            line.verdict = "NO ANSWER";
            line.tone = v.tone;
        } else if (row.isPending()) {
            line.verdict = "PENDING";
        } else {
            line.milliseconds = row.answer()->elapsedMilliseconds;
            line.tone = v.tone;
            const bool checked = row.locationCheck.has_value();
            switch (v.tone) {
            case PropagationTone::good:
                line.verdict = "OK";
                break;
            case PropagationTone::warning:
                line.verdict = checked ? "DIFFERENT" : "PROBLEM";
                break;
            case PropagationTone::bad:
                line.verdict = checked ? "STALE" : "DIFFERENT";
                break;
            case PropagationTone::neutral:
                line.verdict = checked && row.locationCheck->kind == PropagationCheck::Kind::location
                    ? "LOCATION"
                    : "";
                break;
            }
        }
        report.rows.push_back(std::move(line));
    }
    return reports::TextReport::document(report);
}

bool DNSPropagationState::hasReport() const
{
    return m_lastQuery && !m_rows.empty();
}

QString DNSPropagationState::reportBaseName() const
{
    const QString name = m_name.trimmed();
    return (name.isEmpty() ? QStringLiteral("dns") : name) + u' ' + qtText(m_type.name())
        + QStringLiteral(" propagation");
}

TerminalCommand DNSPropagationState::terminalCommand() const
{
    return propagationCommands(*this);
}

std::string_view rawValue(DNSPropagationState::Sort sort)
{
    switch (sort) {
    case DNSPropagationState::Sort::catalogue:
        return "catalogue";
    case DNSPropagationState::Sort::fastest:
        return "fastest";
    case DNSPropagationState::Sort::problemsFirst:
        return "problemsFirst";
    }
    return "catalogue";
}

std::optional<DNSPropagationState::Sort> fromRawValue(
    std::string_view text, coding::Tag<DNSPropagationState::Sort>)
{
    for (auto sort : DNSPropagationState::allSorts)
        if (rawValue(sort) == text)
            return sort;
    return std::nullopt;
}

ToolRow propagationToolRow()
{
    ToolRow row;
    row.tool = ToolKind::dnsPropagation;
    row.makeState
        = [](const AppServices& services) { return std::make_unique<DNSPropagationState>(services); };
    row.session = dnsSessionCoding<DNSWindowState::Propagation>(
        [](const DNSWindowState& dns) { return std::optional(dns.propagation); },
        [](const DNSWindowState::Propagation& v, DNSWindowState& dns) { dns.propagation = v; });
    return row;
}

} // namespace vantrel::app
