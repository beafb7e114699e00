#include "tools/propagation/DNSPropagationState.h"

#include "core/ResolverCatalogue.h"
#include "tools/dns/DNSTools.h"

namespace vantrel::app {

bool DNSPropagationState::Row::isAuthoritative() const
{
    return std::holds_alternative<dnsanalysis::ZoneDelegation::Nameserver>(source);
}

QString DNSPropagationState::Row::addressText() const { return {}; }
QString DNSPropagationState::Row::locationText() const { return {}; }
QString DNSPropagationState::Row::resolverName() const { return {}; }

QString DNSPropagationState::Verdict::line() const
{
    return note ? text + QStringLiteral(" \u2014 ") + *note : text;
}

std::unique_ptr<RefreshTimer> makeRefreshTimer() { return nullptr; }

DNSPropagationState::DNSPropagationState(const AppServices& services, QObject* parent)
    : ToolState(parent)
    , m_services(services)
{
}

DNSPropagationState::~DNSPropagationState() = default;

void DNSPropagationState::setName(const QString& name) { m_name = name; }
void DNSPropagationState::setType(dns::DNSRecordType type) { m_type = type; }
void DNSPropagationState::setExpected(const QString& expected) { m_expected = expected; }
void DNSPropagationState::setAutoRefresh(bool on) { m_autoRefresh = on; }
void DNSPropagationState::setSort(Sort sort) { m_sort = sort; }
int DNSPropagationState::refreshInterval() const { return m_services.settings.dnsPropagationInterval(); }
bool DNSPropagationState::refreshPending() const { return false; }
DNSPropagationState::Verdict DNSPropagationState::verdict(const Row&) const { return {}; }
DNSPropagationState::Tallies DNSPropagationState::tallies() const { return {}; }
QString DNSPropagationState::summary() const { return {}; }
reports::ReportTone DNSPropagationState::summaryTone() const { return reports::ReportTone::neutral; }
QString DNSPropagationState::statusLine() const { return {}; }
std::vector<DNSPropagationState::Row> DNSPropagationState::sortedRows() const { return m_rows; }
void DNSPropagationState::start() { }
void DNSPropagationState::run(const dns::DNSQuestion&) { }
void DNSPropagationState::lookUp(const QString&, const QString&) { }
void DNSPropagationState::apply(const DNSWindowState::Propagation&) { }
DNSWindowState::Propagation DNSPropagationState::savedInputs() const { return {}; }
void DNSPropagationState::setSystemConfiguration(SystemConfiguration configuration)
{
    m_systemConfiguration = std::move(configuration);
}
void DNSPropagationState::setAuthoritativePort(std::uint16_t port) { m_authoritativePort = port; }
void DNSPropagationState::setRefreshTimer(std::unique_ptr<RefreshTimer> timer) { m_refreshTimer = std::move(timer); }
QString DNSPropagationState::statusText() const { return statusLine(); }
std::optional<reports::ReportDocument> DNSPropagationState::report() const { return std::nullopt; }
bool DNSPropagationState::hasReport() const { return false; }
void DNSPropagationState::cancel() { }
ToolInputs DNSPropagationState::snapshot() const { return savedInputs(); }
void DNSPropagationState::restore(const ToolInputs&) { }
bool DNSPropagationState::canRun() const { return false; }
void DNSPropagationState::run() { }
void DNSPropagationState::replay(const ToolInputs&) { }
void DNSPropagationState::receiveText(const QString&) { }
QString DNSPropagationState::reportBaseName() const { return {}; }
TerminalCommand DNSPropagationState::terminalCommand() const { return {}; }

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

std::optional<DNSPropagationState::Sort> fromRawValue(std::string_view text, coding::Tag<DNSPropagationState::Sort>)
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
    row.makeState = [](const AppServices& services) { return std::make_unique<DNSPropagationState>(services); };
    row.session = dnsSessionCoding<DNSWindowState::Propagation>(
        [](const DNSWindowState& dns) { return std::optional(dns.propagation); },
        [](const DNSWindowState::Propagation& v, DNSWindowState& dns) { dns.propagation = v; });
    return row;
}

} // namespace vantrel::app
