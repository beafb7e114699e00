/*
 * Keeps the form inputs of a zone check, runs the check and turns its progress into areas, a
 * status line and a report. start() tests the inputs and calls run(), which clears the last
 * results, builds the run's inputs and hands them to the coroutine perform(). The coroutine's
 * callbacks write the results back into the fields and emit the signals, and the status line, tone
 * and report are worked out from those fields on demand. A ticket with a generation number ties a
 * run to the state, so that a cancelled or replaced run cannot end a newer one.
 */
#include "tools/zone/DNSZoneState.h"

#include "core/Clock.h"
#include "core/QtText.h"
#include "core/ResolverCatalogue.h"
#include "tools/dns/DNSTools.h"
#include "tools/zone/ZoneCommands.h"
#include "tools/zone/ZoneEngine.h"
#include "tools/zone/ZoneRun.h"
#include "reports/ZoneReports.h"

#include <QPointer>
#include <QStringList>
#include <algorithm>
#include <qcoro/qcorotimer.h>
#include <utility>

namespace vantrel::app {

namespace {

// Spaces and tabs only: a line break is kept and ends the trimming.
bool blankOnSpacesAndTabs(const QString& text)
{
    // An empty text is blank too, since all_of over nothing is true. The category test also takes
    // in the no-break space.
    return std::all_of(text.begin(), text.end(),
        [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; });
}

// "1 check", "2 checks".
QString counted(int count, const char* noun)
{
    // Zero takes the plural: 0 gives "0 checks", and only 1 drops the "s".
    return QString::number(count) + u' ' + QLatin1String(noun)
        + (count == 1 ? QString() : QStringLiteral("s"));
}

Date dateOf(const std::shared_ptr<const Clock>& clock)
{
    if (!clock)
        return Date::now();
    // The count is in seconds as a double, so fractions survive: 1500 ms after the epoch gives
    // 1.5.
    return Date { std::chrono::duration<double>(clock->now().time_since_epoch()).count() };
}

} // namespace

std::vector<DNSZoneState::Area> DNSZoneState::Area::defaults()
{
    // complete() looks areas up by these ids and drops findings for an id that is not here, so
    // they must match what a run reports. The order is the one the report uses.
    static constexpr std::pair<const char*, const char*> table[] = {
        { "zone", "Zone & SOA" },
        { "delegation", "Delegation & serials" },
        { "dnssec", "DNSSEC" },
        { "mail", "Mail" },
        { "web", "Web & TLS" },
    };
    std::vector<Area> areas;
    for (const auto& [id, title] : table)
        areas.push_back({ id, title, {}, false });
    return areas;
}

DNSZoneState::DNSZoneState(const AppServices& services, QObject* parent)
    : DNSToolState(services, parent)
{
    // Written straight to the field, so building the state does not count as setting an input.
    m_resolver = m_services.settings.dnsDefaultResolver();
}

DNSZoneState::~DNSZoneState() = default;

// --- Inputs ---

void DNSZoneState::setResolver(const ResolverChoice& resolver)
{
    // assign() tells whether the value changed; inputSet() is called either way, so setting the
    // same value again is still noticed.
    inputSet(assign(m_resolver, resolver));
}

void DNSZoneState::setOtherAddress(const QString& address)
{
    inputSet(assign(m_otherAddress, address));
}

void DNSZoneState::setDkimSelector(const QString& selector)
{
    inputSet(assign(m_dkimSelector, selector));
}

void DNSZoneState::takeSaved(const DNSWindowState::Zone& saved)
{
    setName(qtText(saved.name));
    setResolver(ResolverChoice::fromStorage(saved.resolver));
    // An absent optional becomes an empty text, so a record without the field clears what was
    // typed before instead of leaving it.
    setOtherAddress(qtText(saved.otherAddress.value_or("")));
    setDkimSelector(qtText(saved.dkimSelector.value_or("")));
}

void DNSZoneState::apply(const DNSWindowState::Zone& saved)
{
    takeHandedOver(saved);
}

DNSWindowState::Zone DNSZoneState::savedInputs() const
{
    // The texts are kept as typed; question() and selectorProblem() trim them only when reading.
    return { m_name.toStdString(), m_resolver.storage(), m_otherAddress.toStdString(),
        m_dkimSelector.toStdString() };
}

bool DNSZoneState::takeInputs(const ToolInputs& inputs, bool)
{
    // A record of another kind gives null: no input is touched and the result is false.
    const auto* saved = std::get_if<DNSWindowState::Zone>(&inputs);
    if (saved)
        takeSaved(*saved);
    return saved;
}

// --- Derived ---

QuestionInput DNSZoneState::question() const
{
    // A space inside the text is no part of a name: it would be read as something else.
    const QString typed = m_name.trimmed();
    // Spaces at the ends are already gone here: " example.org " passes, while "example .org" is
    // refused. Tabs and line breaks inside count as spaces too.
    if (std::any_of(typed.begin(), typed.end(), [](QChar c) { return c.isSpace(); }))
        return dns::DNSResult<dns::DNSQuestion>(Failure { dns::DNSFailure { dns::DNSFailure::Kind::invalidName,
            "\u201C" + typed.toStdString() + "\u201D has a space inside; a domain name has none.",
            std::nullopt } });
    // SOA is what is asked for, but the answer may carry another type, which is why canRun() and
    // start() test it again.
    return questionFromInput(m_name.toStdString(), dns::DNSRecordType::soa, dns::DNSClass::internet);
}

std::optional<QString> DNSZoneState::selectorProblem() const
{
    const QString selector = m_dkimSelector.trimmed();
    if (selector.isEmpty())
        return std::nullopt;
    // The selector is tested with its fixed suffix but without the domain: "s1" is parsed as
    // "s1._domainkey".
    const auto name = dns::DNSName::parse(selector.toStdString() + "._domainkey");
    if (name.ok())
        return std::nullopt;
    return QStringLiteral("DKIM selector: ") + qtText(name.error().message);
}

bool DNSZoneState::canRun() const
{
    if (m_isRunning)
        return false;
    const auto asked = question();
    // The order matters: each test makes the next dereference valid, from no question, to a failed
    // one, to one of the wrong type.
    if (!asked || !asked->ok() || (*asked)->type != dns::DNSRecordType::soa || selectorProblem())
        return false;
    if (std::holds_alternative<ResolverChoice::Other>(m_resolver.value))
        return !blankOnSpacesAndTabs(m_otherAddress);
    return true;
}

DNSZoneState::Counts DNSZoneState::counts() const
{
    Counts counts;
    // Findings count as soon as they are written, whether or not their area is done.
    for (const Area& area : m_areas) {
        for (const auto& finding : area.findings) {
            switch (finding.tone) {
            case zonechecks::ZoneFinding::Tone::bad:
                ++counts.problems;
                break;
            case zonechecks::ZoneFinding::Tone::warning:
                ++counts.warnings;
                break;
            case zonechecks::ZoneFinding::Tone::good:
                ++counts.passed;
                break;
            case zonechecks::ZoneFinding::Tone::neutral:
                break;
            }
        }
    }
    return counts;
}

QString DNSZoneState::statusLine() const
{
    // The failure must come first: a failed run marks its areas done, perhaps without findings,
    // and the counts would then read "All clear: 0 checks passed".
    if (m_failure)
        return *m_failure;
    const auto done = std::count_if(m_areas.begin(), m_areas.end(), [](const Area& a) { return a.done; });
    const QString doneOfAll = QString::number(done) + QStringLiteral(" of ") + QString::number(m_areas.size())
        + QStringLiteral(" areas done");
    if (m_isRunning)
        return QStringLiteral("Checking\u2026 ") + doneOfAll;
    // Tested before the counts, since a partial result with no problems so far must not read as
    // all clear.
    if (m_cancelled)
        return QStringLiteral("Check cancelled: ") + doneOfAll;
    const Counts c = counts();
    const QString passed = counted(c.passed, "check") + QStringLiteral(" passed");
    if (c.problems == 0 && c.warnings == 0)
        return QStringLiteral("All clear: ") + passed;
    QStringList parts;
    if (c.problems > 0)
        parts << counted(c.problems, "problem");
    if (c.warnings > 0)
        parts << counted(c.warnings, "warning");
    // The passed part is added even at zero: one problem and nothing else gives "1 problem, 0
    // checks passed".
    parts << passed;
    return parts.join(QStringLiteral(", "));
}

reports::Tone DNSZoneState::summaryTone() const
{
    // The tests follow the order of statusLine(), so that tone and text describe the same case.
    if (m_failure)
        return reports::Tone::bad;
    if (m_isRunning || m_cancelled)
        return reports::Tone::neutral;
    const Counts c = counts();
    if (c.problems > 0)
        return reports::Tone::bad;
    if (c.warnings > 0)
        return reports::Tone::warning;
    return reports::Tone::good;
}

// --- Where a run asks ---

void DNSZoneState::setNameserverPort(std::uint16_t port)
{
    // run() copies the port into its inputs, so a change during a check applies from the next one.
    m_nameserverPort = port;
}

// --- Observed fields ---

void DNSZoneState::setRunning(bool running)
{
    // The report is announced too because its summary is the status line, which depends on this
    // flag.
    assign(m_isRunning, running, &ToolState::runningChanged, &ToolState::reportChanged);
}

void DNSZoneState::setHasRun(bool hasRun)
{
    assign(m_hasRun, hasRun, &DNSZoneState::hasRunChanged, &DNSZoneState::areasChanged,
        &ToolState::reportChanged);
}

void DNSZoneState::setFailure(std::optional<QString> failure)
{
    assign(m_failure, std::move(failure), &DNSZoneState::failureChanged, &DNSZoneState::areasChanged,
        &ToolState::reportChanged);
}

void DNSZoneState::setAreas(std::vector<Area> areas)
{
    // The new areas are in place before the signals go out, so whoever listens reads the new
    // values.
    m_areas = std::move(areas);
    emit areasChanged();
    emit reportChanged();
    refreshStatus();
}

// --- Actions ---

void DNSZoneState::start()
{
    if (m_isRunning)
        return;
    const auto asked = questionToRun(question());
    if (!asked)
        return;
    if (asked->type != dns::DNSRecordType::soa) {
        setInputProblem(QStringLiteral("Enter a domain name, not an address."));
        return;
    }
    if (auto problem = selectorProblem()) {
        setInputProblem(std::move(problem));
        return;
    }
    // A problem left from an earlier try would hide the progress, as statusText() shows it ahead
    // of the status line.
    setInputProblem(std::nullopt);
    run(*asked);
}

void DNSZoneState::replay(const ToolInputs& inputs)
{
    // start() returns at once while a check runs, so without this the replay would change the
    // inputs and start nothing.
    cancel();
    takeHandedOver(inputs);
    // start() does not ask canRun(); it makes its own tests of the name and the selector.
    start();
}

void DNSZoneState::cancel()
{
    m_runs.cancel();
    emit generationChanged();
    // Only a run that had not ended is cancelled; the flag is set before the running flag drops,
    // so what observes that sees it.
    if (m_isRunning)
        m_cancelled = true;
    setRunning(false);
}

void DNSZoneState::finish(std::int64_t generation)
{
    // Cancelling raises the generation, so when run 3 is cancelled and run 5 is going, the late
    // finish(3) leaves the running flag alone.
    if (generation == this->generation())
        setRunning(false);
}

void DNSZoneState::complete(const std::string& area, std::vector<zonechecks::ZoneFinding> findings)
{
    const auto found
        = std::find_if(m_areas.begin(), m_areas.end(), [&](const Area& a) { return a.id == area; });
    if (found == m_areas.end())
        return;
    // An index is kept because setAreas() replaces the vector, after which the iterator is no
    // longer valid.
    const auto index = found - m_areas.begin();
    auto areas = m_areas;
    areas[index].findings = std::move(findings);
    // The local copy is passed on, not moved, as the second write still needs it. Observers first
    // see the findings with done unset, then the finished area.
    setAreas(areas);
    areas[index].done = true;
    setAreas(std::move(areas));
}

void DNSZoneState::run(const dns::DNSQuestion& asked)
{
    // Cleared because statusText() puts a paste problem ahead of everything else.
    m_pasteProblem.clear();
    // From here the new ticket is the current one, and callbacks and finish() of an earlier run no
    // longer apply.
    const RunControl::Ticket ticket = m_runs.begin();
    emit generationChanged();

    // Dropped before the setters below, whose signals can make observers read the status line.
    m_cancelled = false;
    setHasRun(true);
    setFailure(std::nullopt);
    // Noted before the reset, so that resultsChanged() is emitted further down only if there was
    // something to clear or the plan moved.
    const bool resultsMoved = m_zone || m_delegation;
    m_zone.reset();
    m_delegation.reset();
    setAreas(Area::defaults());

    // One reading of the configuration serves the plan, the title and the system servers.
    const sysdns::Snapshot snapshot = systemSnapshot();
    // The zone check asks the system's servers over DNS in place of the host resolver.
    const ResolverChoice choice = std::holds_alternative<ResolverChoice::HostResolver>(m_resolver.value)
        ? ResolverChoice { ResolverChoice::System {} }
        : m_resolver;

    zone::ZoneRunInputs inputs;
    zone::ZoneQueries::Context& context = inputs.context;
    context.name = asked.name;
    context.via = planResolvers(choice, m_otherAddress.toStdString(), std::nullopt, TransportChoice::udp,
        asked.name, *m_services.resolvers, snapshot);
    // There must be at least one resolver: front() is called on this list below.
    if (context.via.empty())
        context.via = { dns::Resolver::System {} };
    context.options = zone::ZoneQueries::queryOptions(m_services.settings.dnsTimeout());

    DNSQueryPlan plan;
    plan.question = asked;
    plan.choice = choice;
    plan.resolvers = context.via;
    plan.options = context.options;
    plan.viaHostResolver = false;
    plan.queryAuthoritative = true;
    plan.compareWithSystem = false;
    const QString title = qtText(app::resolverTitle(choice, *m_services.resolvers, &snapshot));
    const bool queryMoved = assign(m_lastQuery, std::optional(std::move(plan)));
    // assign() stands left of the ||, so the title is stored even when the query has already
    // moved; the other way round it would be skipped.
    const bool planMoved = assign(m_resolverTitleUsed, std::optional(title)) || queryMoved;
    if (resultsMoved || planMoved)
        emit resultsChanged();

    // The title is the starting value. For a typed server it becomes the host alone on port 53,
    // "dns.example:5353" on another port, and "[host]:5353" when the host itself contains colons,
    // so that the port stays distinct.
    context.resolverName = m_resolverTitleUsed ? m_resolverTitleUsed->toStdString() : "the resolver";
    // The Other… choice is named by the address it asks, not by the menu item.
    if (const auto* typed = context.via.front().as<dns::Resolver::UDP>();
        typed && std::holds_alternative<ResolverChoice::Other>(choice.value))
        context.resolverName = typed->port == 53 ? typed->host
            : typed->host.find(':') != std::string::npos
            ? "[" + typed->host + "]:" + std::to_string(typed->port)
            : typed->host + ":" + std::to_string(typed->port);
    context.dkimSelector = m_dkimSelector.trimmed().toStdString();
    context.nameserverPort = m_nameserverPort;
    // A copy of the shared client, so that the server list set below stays within this run.
    auto client = m_services.dnsClient ? std::make_shared<dns::DNSClient>(*m_services.dnsClient)
                                       : std::make_shared<dns::DNSClient>(dns::DNSClient::SystemServers {});
    // The servers are looked up now and captured by value, so the whole run uses one list even if
    // the system's configuration changes meanwhile.
    client->systemServers = [servers = snapshot.serversFor(asked.name.ascii())] { return servers; };
    context.client = std::move(client);

    inputs.http = m_services.http;
    inputs.now = dateOf(m_services.clock);
    inputs.verify = zone::blockingVerifier(m_services, ticket.stopToken());
    inputs.engineText = zone::blockingEngineText(m_services, ticket.stopToken());

    // Raised last, so that observers of the running flag find the old results cleared and the new
    // plan in place.
    setRunning(true);
    // The returned task is not kept; a QCoro task starts at once and goes on after its object is
    // gone.
    perform(this, ticket, std::move(inputs));
}

// Static, with its arguments by value: the coroutine outlives the call to run(), and the state may
// be destroyed while it is suspended, which the QPointer then shows.
QCoro::Task<> DNSZoneState::perform(
    QPointer<DNSZoneState> self, RunControl::Ticket ticket, zone::ZoneRunInputs inputs)
{
    const auto generation = static_cast<std::int64_t>(ticket.generation());
    // The run begins from the event loop, so that start() returns first: an await on work that is
    // already done does not suspend, and a run that fails at once would otherwise end inside it.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    // During the wait the state may have been destroyed, or the run cancelled or replaced.
    if (!self || !ticket.isCurrent())
        co_return;
    zone::ZoneRunSink sink;
    // The run calls these only while its ticket is current, so the state is still there.
    sink.zoneFound = [self](const dnsanalysis::ZoneDelegation& delegation) {
        // Both fields are set before either signal, so observers never see a zone without its
        // delegation.
        self->m_zone = delegation.zone;
        self->m_delegation = delegation;
        emit self->resultsChanged();
        emit self->reportChanged();
    };
    sink.failed = [self](const std::string& failure) {
        // Set before the areas are marked done, so that the status line already gives the failure
        // when areasChanged() arrives.
        self->setFailure(qtText(failure));
        auto areas = self->m_areas;
        for (Area& area : areas)
            area.done = true;
        self->setAreas(std::move(areas));
    };
    sink.areaDone = [self](const std::string& area, std::vector<zonechecks::ZoneFinding> findings) {
        self->complete(area, std::move(findings));
    };
    co_await zone::runZoneCheck(std::move(inputs), std::move(sink), ticket);
    // The state may have gone during the check; whether this run is still the current one is left
    // to finish().
    if (self)
        self->finish(generation);
}

// --- Status line and report ---

QString DNSZoneState::statusText() const
{
    if (!m_pasteProblem.isEmpty())
        return m_pasteProblem;
    if (const auto& problem = inputProblem())
        return *problem;
    return m_hasRun ? statusLine() : QStringLiteral("Enter a domain and press Check");
}

std::optional<zonechecks::ZoneReport> DNSZoneState::zoneReport() const
{
    if (!m_hasRun || !m_lastQuery)
        return std::nullopt;
    zonechecks::ZoneReport report;
    // The name comes from the query that ran, not from the field, which may have been edited
    // since.
    report.name = m_lastQuery->question.name.unicode();
    if (m_zone)
        report.zone = m_zone->unicode();
    report.summary = statusLine().toStdString();
    for (const Area& area : m_areas) {
        zonechecks::ZoneReport::Area entry { area.title, area.findings };
        // Replaces findings already written to an area that is not done, so a partial result is
        // not reported as a complete one.
        if (!area.done)
            entry.findings = { { "Status", "not checked", zonechecks::ZoneFinding::Tone::neutral } };
        report.areas.push_back(std::move(entry));
    }
    return report;
}

std::optional<reports::ReportDocument> DNSZoneState::report() const
{
    if (auto zone = zoneReport())
        return reports::TextReport::document(*zone);
    return std::nullopt;
}

bool DNSZoneState::hasReport() const
{
    // The same test as in zoneReport(), without the cost of building the report.
    return m_hasRun && m_lastQuery;
}

bool DNSZoneState::canSave() const
{
    return hasReport();
}

std::optional<SaveSet> DNSZoneState::saveSet() const
{
    auto zone = zoneReport();
    if (!zone)
        return std::nullopt;
    return SaveSet { TextToSave {
        qtText(reports::TextReport::render(*zone)), reportBaseName() + QStringLiteral(".txt") } };
}

QString DNSZoneState::reportBaseName() const
{
    // Uses the field's present text: "example.org" gives "example.org zone report", an empty field
    // "dns zone report".
    const QString name = m_name.trimmed();
    return (name.isEmpty() ? QStringLiteral("dns") : name) + QStringLiteral(" zone report");
}

TerminalCommand DNSZoneState::terminalCommand() const
{
    return zoneCommands(*this);
}

// --- The row ---

ToolRow dnsZoneToolRow()
{
    // The state is made without a parent, so the unique_ptr is its only owner. The two coding
    // functions read and write just the zone part of the window's DNS record and leave the rest as
    // it is.
    return { ToolKind::dnsZone,
        [](const AppServices& services) { return std::make_unique<DNSZoneState>(services); },
        dnsSessionCoding<DNSWindowState::Zone>([](const DNSWindowState& dns) { return dns.zone; },
            [](const DNSWindowState::Zone& v, DNSWindowState& dns) { dns.zone = v; }),
        {} };
}

} // namespace vantrel::app
