/*
 * Sets up a server tool's state and answers what the window asks of it: status line, report, files
 * to save and terminal command. The setters for results pass assign the field together with its
 * own signal and changed; the constructor wires changed to reportChanged, so a new result also
 * announces a new report. The answers are worked out from the current fields on each call.
 */
#include "tools/server/ServerState.h"

#include "core/Clock.h"
#include "tools/server/ServerCommands.h"
#include "tools/server/ServerReport.h"
#include "tools/server/ServerStateSupport.h"

namespace vantrel::app {

namespace {

using protocol::EngineFailure;

} // namespace

Date serverCheckDate(const AppServices& services)
{
    if (!services.clock)
        return Date::now();
    // The time since the clock's epoch becomes seconds as a double, so 1500 ms turns into 1.5 and
    // fractions are kept.
    return Date { std::chrono::duration<double>(services.clock->now().time_since_epoch()).count() };
}

ToolKind toolKind(ServerState::Kind kind)
{
    switch (kind) {
    case ServerState::Kind::standard:
        return ToolKind::server;
    case ServerState::Kind::advanced:
        return ToolKind::serverAdvanced;
    case ServerState::Kind::clientAuth:
        return ToolKind::clientAuth;
    }
    // Reached only with a value outside the enumerators.
    return ToolKind::server;
}

// --- Construction and fields ---

ServerState::ServerState(Kind kind, const AppServices& services, QObject* parent)
    : ToolState(parent)
    , m_kind(kind)
    , m_services(services)
{
    m_inputs.port = std::to_string(services.settings.defaultPort());
    m_inputs.checkRevocation = false;
    if (kind == Kind::clientAuth)
        m_inputs.path = std::string();
    // The report reads nearly every field; the status line names the host while a check runs.
    QObject::connect(this, &ServerState::changed, this, &ToolState::reportChanged);
    // An edit of the form overrides a favourite replay still reading its anchor.
    QObject::connect(this, &ToolState::inputsSet, this, [this] { ++m_replayGeneration; });
    refreshStatus();
}

ServerState::~ServerState() = default;

void ServerState::setSelectedFingerprint(std::optional<Fingerprint> fingerprint)
{
    assign(m_selectedFingerprint, std::move(fingerprint), &ServerState::selectedFingerprintChanged,
        &ServerState::changed);
}

void ServerState::setRunning(bool running)
{
    assign(m_isRunning, running, &ToolState::runningChanged, &ServerState::changed);
}

void ServerState::setReportValue(std::optional<protocol::TLSSessionReport> report)
{
    assign(m_report, std::move(report), &ServerState::sessionReportChanged, &ServerState::changed);
}

void ServerState::setFailure(std::optional<EngineFailure> failure)
{
    assign(m_failure, std::move(failure), &ServerState::failureChanged, &ServerState::changed);
}

void ServerState::setProblem(const QString& problem)
{
    assign(m_problem, problem);
}

// --- The tool seam ---

QString ServerState::statusText() const
{
    // A problem hides the regular status until it is set back to empty.
    if (!m_problem.isEmpty())
        return m_problem;
    return status();
}

std::optional<reports::ReportDocument> ServerState::report() const
{
    // The date is read anew on each call, so a report made later is judged at its own time, not at
    // that of the check.
    return serverReport(*this, serverCheckDate(m_services));
}

bool ServerState::canSave() const
{
    return selectedCertificate().has_value();
}

std::optional<SaveSet> ServerState::saveSet() const
{
    // Asks again instead of relying on canSave(), since the selection may have changed in between.
    const auto certificate = selectedCertificate();
    if (!certificate)
        return std::nullopt;
    return SaveSet { certificateFile(*certificate) };
}

QString ServerState::reportBaseName() const
{
    // A host field of "example.org:8443" gives "example.org:8443 TLS report".
    const QString text = host();
    return (text.isEmpty() ? QStringLiteral("server") : text) + QStringLiteral(" TLS report");
}

TerminalCommand ServerState::terminalCommand() const
{
    return serverCommands(*this);
}

} // namespace vantrel::app
