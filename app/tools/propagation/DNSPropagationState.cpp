/*
 * Turns the name and type fields into a question, starts and cancels checks of it, and records
 * what each resolver row found. start() builds the question and hands it to run(); row results are
 * then written in place by index, each write announcing the row, the report and the status line.
 * The running flag keeps a second check from starting through start(). Saved inputs, from a
 * session or a saved check, go through the same setters as typed ones.
 */
#include "tools/propagation/DNSPropagationState.h"

#include "core/QtText.h"
#include "tools/dns/DNSTools.h"
#include "tools/propagation/PropagationCommands.h"

#include <utility>

namespace vantrel::app {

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
    // The flag is assigned before the timer is touched. Switching on again with an equal value
    // still calls scheduleRefresh().
    assign(m_autoRefresh, on, &DNSPropagationState::autoRefreshChanged);
    if (on)
        scheduleRefresh();
    else if (m_refreshTimer)
        m_refreshTimer->stop();
}

void DNSPropagationState::setSort(Sort sort)
{
    // Only the sort choice changes; m_rows keeps its order, so the indexes sent with rowChanged()
    // stay valid.
    assign(m_sort, sort, &DNSPropagationState::sortChanged, &ToolState::reportChanged);
}

int DNSPropagationState::refreshInterval() const
{
    return m_services.settings.dnsPropagationInterval();
}

bool DNSPropagationState::refreshPending() const
{
    return m_refreshTimer && m_refreshTimer->isArmed();
}

void DNSPropagationState::takeSaved(const DNSWindowState::Propagation& saved)
{
    setName(qtText(saved.name));
    setType(dns::DNSRecordType::fromName(saved.type).value_or(dns::DNSRecordType::a));
    setExpected(qtText(saved.expected));
}

void DNSPropagationState::apply(const DNSWindowState::Propagation& saved)
{
    takeHandedOver(saved);
}

DNSWindowState::Propagation DNSPropagationState::savedInputs() const
{
    // Filled by position as name, type, expected. The type is stored by name because takeSaved()
    // reads it back with fromName().
    return { m_name.toStdString(), m_type.name(), m_expected.toStdString() };
}

bool DNSPropagationState::takeInputs(const ToolInputs& inputs, bool)
{
    // Inputs of another tool give a null pointer here: the fields stay untouched and the result is
    // false.
    const auto* saved = std::get_if<DNSWindowState::Propagation>(&inputs);
    if (saved)
        takeSaved(*saved);
    return saved;
}

void DNSPropagationState::setAuthoritativePort(std::uint16_t port)
{
    m_authoritativePort = port;
}

void DNSPropagationState::setRefreshTimer(std::unique_ptr<RefreshTimer> timer)
{
    // The old wait is dropped before its timer is replaced. The new timer is not armed here, even
    // when automatic refresh is on.
    if (m_refreshTimer)
        m_refreshTimer->stop();
    m_refreshTimer = std::move(timer);
}

// --- Outputs ---

void DNSPropagationState::setRunning(bool running)
{
    assign(m_isRunning, running, &ToolState::runningChanged, &ToolState::reportChanged);
}

void DNSPropagationState::setRowStatus(std::size_t index, Row::Status status)
{
    // An index past the end is ignored: with 5 rows, index 5 changes nothing and emits nothing.
    if (index >= m_rows.size())
        return;
    m_rows[index].status = std::move(status);
    emit rowChanged(static_cast<int>(index));
    emit reportChanged();
    refreshStatus();
}

void DNSPropagationState::setRowLocationCheck(std::size_t index, Row::LocationCheck check)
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
    const auto asked = questionToRun(fieldQuestion(m_type, dns::DNSClass::internet));
    if (!asked)
        return;
    // Reached only with a usable question, so a problem left by an earlier attempt is cleared
    // before the run.
    setInputProblem(std::nullopt);
    run(*asked);
}

void DNSPropagationState::lookUp(const QString& name, const QString& typeName)
{
    // The fields are set first because start() reads them. An unknown type or ANY keeps the
    // current one: with MX set, "ANY" still checks MX. During a run the fields change but no new
    // check starts.
    setName(name);
    if (auto type = dns::DNSRecordType::fromName(typeName.toStdString());
        type && *type != dns::DNSRecordType::any)
        setType(*type);
    start();
}

void DNSPropagationState::cancel()
{
    m_runs.cancel();
    setRunning(false);
    // Also stops the timer, since a pending wait could otherwise begin another check after the
    // cancel.
    setAutoRefresh(false);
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
    // The match is exact, so "Fastest" gives none. A new order needs its own case in rawValue()
    // and an entry in allSorts to be read back.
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
    // The setter writes only the propagation member, leaving the rest of the DNS record as it was.
    row.session = dnsSessionCoding<DNSWindowState::Propagation>(
        [](const DNSWindowState& dns) { return std::optional(dns.propagation); },
        [](const DNSWindowState::Propagation& v, DNSWindowState& dns) { dns.propagation = v; });
    return row;
}

} // namespace vantrel::app
