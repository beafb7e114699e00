/*
 * Keeps the inputs of a DNS query form and works out from them what a run asks. Saved records and
 * favourites enter through the same setters as typed input, and savedInputs() writes the record
 * that takeSaved() reads. The question, port, options and transport note are computed when asked
 * for, so they cannot lag behind the fields. One class serves two forms: the basic kind holds all
 * the fields too, but question() and options() pass over the advanced ones. start() and lookUp()
 * both end in runQuestion(), which starts a run only for a valid question.
 */
#include "tools/lookup/DNSLookupState.h"

#include "core/QtText.h"
#include "core/ResolverCatalogue.h"
#include "protocol/PortNumber.h"
#include "tools/dns/DNSTools.h"
#include "tools/lookup/LookupCommands.h"

#include <utility>

namespace vantrel::app {

namespace {

// Used for records without a size and for each basic query. The header starts m_ednsSize at the
// same number written out, so the two must change together.
constexpr std::int64_t defaultEDNSSize = 1232;

// Spaces and tabs only: a line break is kept and ends the trimming.
QString trimmedSpacesAndTabs(const QString& text)
{
    // The range shrinks from the front, then from the back. A space, a tab, "853" and a space give
    // first 2 and last 5, hence "853". Text of blanks only ends with first equal to last and gives
    // an empty string.
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && (text[first] == u' ' || text[first] == u'\t'))
        ++first;
    while (last > first && (text[last - 1] == u' ' || text[last - 1] == u'\t'))
        --last;
    return text.mid(first, last - first);
}

} // namespace

DNSLookupState::DNSLookupState(Kind kind, const AppServices& services, QObject* parent)
    : DNSToolState(services, parent)
    , m_kind(kind)
{
    // Stored directly, not through the setters, so that creating a state does not count as input
    // and schedules no session save. The other fields start from their initialisers in the header.
    m_resolver = m_services.settings.dnsDefaultResolver();
    m_dnssec = m_services.settings.dnsDNSSEC();
}

DNSLookupState::~DNSLookupState() = default;

// --- Inputs ---

void DNSLookupState::setType(dns::DNSRecordType type)
{
    // The result of assign() says whether the value changed, and inputSet() is called either way,
    // so setting an equal value still schedules a save. The setters below work the same way.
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

// Every field is set, with a plain default where the record has none, so nothing of the previous
// inputs shows through. Type, class and transport names that do not parse fall back to A, IN and
// UDP. DNSSEC is the one field whose default the caller chooses.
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
    takeHandedOver(saved);
}

// Type, class, transport and resolver are written in the text forms that takeSaved() parses. The
// port is kept as typed and the EDNS size unclamped, so the form comes back as it was left.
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

bool DNSLookupState::takeInputs(const ToolInputs& inputs, bool restoring)
{
    // A record of another tool gives null here: the inputs stay untouched and the result is false.
    const auto* saved = std::get_if<DNSWindowState::Lookup>(&inputs);
    // The setting counts only when a session is restored; otherwise an absent DNSSEC means off. A
    // value in the record wins in both cases.
    if (saved)
        takeSaved(*saved, restoring && m_services.settings.dnsDNSSEC());
    return saved;
}

// --- Derived values ---

QuestionInput DNSLookupState::question() const
{
    // A basic record can carry another class, but the basic form still asks in IN.
    const dns::DNSClass dnsClass = m_kind == Kind::advanced ? m_dnsClass : dns::DNSClass::internet;
    return fieldQuestion(m_type, dnsClass);
}

std::optional<std::uint16_t> DNSLookupState::portNumber() const
{
    return protocol::parsePortNumber(trimmedSpacesAndTabs(m_port).toStdString());
}

// start() repeats only the running test, not the rest, so a bad name still gets as far as a
// problem text.
bool DNSLookupState::canRun() const
{
    if (m_isRunning)
        return false;
    // Two ways to have no question: an empty optional when there is none to ask, and a result that
    // is not ok when the name is wrong.
    const auto asked = question();
    if (!asked || !asked->ok())
        return false;
    // Only blankness is tested; whether the address makes sense is not decided here.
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
    // An id that the catalogue does not know counts as publishing neither name nor endpoint, and
    // the note then speaks of "This resolver". A resolver typed under Other gets no note.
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
    // The setting is a floating number of seconds. Going through duration<double> keeps a fraction
    // such as 2.5, and the explicit cast then allows rounding to the client's own unit.
    options.timeout = std::chrono::duration_cast<dns::Duration>(
        std::chrono::duration<double>(m_services.settings.dnsTimeout()));
    options.udpRetries = 1;
    options.fallbackToTCPOnTruncation = true;
    // Leaves before any advanced field is read, so a restored basic record with, say, recursion
    // off still asks with the default flags.
    if (m_kind == Kind::basic) {
        dns::EDNSOptions edns;
        edns.udpPayloadSize = static_cast<std::uint16_t>(defaultEDNSSize);
        options.edns = edns;
        return options;
    }
    options.recursionDesired = m_recursionDesired;
    options.checkingDisabled = m_checkingDisabled;
    // The DNSSEC OK flag and the NSID request travel inside EDNS, so with EDNS off both switches
    // have no effect on these options.
    if (m_ednsEnabled) {
        dns::EDNSOptions edns;
        // Clamped before it is narrowed: 70000 becomes 4096, where a bare cast to 16 bits would
        // wrap to 4464. A size of 100 becomes 512.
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

void DNSLookupState::setRunning(bool running)
{
    assign(m_isRunning, running, &ToolState::runningChanged);
}

// The outputs must be stored before this call, because the signals carry no values and listeners
// read the accessors at once.
void DNSLookupState::resultsSet()
{
    emit resultsChanged();
    emit reportChanged();
    refreshStatus();
}

void DNSLookupState::setIncludesRaw(bool include)
{
    assign(m_includesRaw, include, &ToolState::reportChanged);
}

// --- Actions ---

void DNSLookupState::start()
{
    if (!m_isRunning)
        runQuestion();
}

// Does not test for a run in progress; both callers do.
void DNSLookupState::runQuestion()
{
    const auto asked = questionToRun(question());
    if (!asked)
        return;
    // Otherwise the complaint about an earlier name would stand beside the results of this one.
    setInputProblem(std::nullopt);
    run(*asked);
}

void DNSLookupState::lookUp(const QString& name, const QString& typeName)
{
    setName(name);
    // A type name that does not parse leaves the present type. Name and type are set even during a
    // run, which goes on with its own question.
    if (auto type = dns::DNSRecordType::fromName(typeName.toStdString()))
        setType(*type);
    if (!m_isRunning)
        runQuestion();
}

void DNSLookupState::cancel()
{
    // The run is cancelled before the flag falls: a listener to runningChanged() may start a new
    // run straight away, and a later cancel would hit that one. Clearing the flag here also spares
    // waiting for the old run to wind down.
    m_runs.cancel();
    setRunning(false);
}

ToolRow lookupToolRow(DNSLookupState::Kind kind)
{
    ToolRow row;
    // The kind is captured by value because the factory is called long after this function has
    // returned.
    row.makeState
        = [kind](const AppServices& services) { return std::make_unique<DNSLookupState>(kind, services); };
    // Both forms save the same record type but in separate fields, so neither overwrites the
    // other's inputs in the session.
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

ToolRow dnsLookupToolRow()
{
    return lookupToolRow(DNSLookupState::Kind::basic);
}

ToolRow dnsLookupAdvancedToolRow()
{
    return lookupToolRow(DNSLookupState::Kind::advanced);
}

TerminalCommand DNSLookupState::terminalCommand() const
{
    return lookupCommands(*this);
}

} // namespace vantrel::app
