/*
 * Fills the form of a server tool from field edits, pasted addresses, recent servers, saved inputs
 * and opened files. The other sources go through the same setters as an edit, so each change is
 * announced in one way. While a whole form is being filled, m_isApplyingRecent is raised before
 * the first setter and lowered by a timer; until then starttlsChanged leaves the port alone.
 * Several of these paths end in connect(), which reads the fields just set, so the setters have to
 * come first.
 */
#include "tools/server/ServerState.h"

#include "core/InputFiles.h"
#include "tools/server/ServerCheckRequest.h"
#include "tools/server/ServerStateSupport.h"

#include <QPointer>
#include <QTimer>

namespace vantrel::app {

namespace {

using Inputs = WindowState::AdvancedServerState;
using protocol::STARTTLSProtocol;

} // namespace

// The member pointer picks the string field and the signal belongs to it. inputsSet goes out on
// every call, also when the new text equals the old.
template <class Signal>
void ServerState::setInput(
    std::string WindowState::AdvancedServerState::*field, const QString& value, Signal signal)
{
    assign(m_inputs.*field, value.toStdString(), signal, &ServerState::changed);
    emit inputsSet();
}

void ServerState::setHost(const QString& host)
{
    setInput(&Inputs::host, host, &ServerState::hostChanged);
}

void ServerState::setPort(const QString& port)
{
    setInput(&Inputs::port, port, &ServerState::portChanged);
}

void ServerState::setServerName(const QString& name)
{
    setInput(&Inputs::serverName, name, &ServerState::serverNameChanged);
}

void ServerState::setConnectAddress(const QString& address)
{
    setInput(&Inputs::connectAddress, address, &ServerState::connectAddressChanged);
}

void ServerState::setStarttls(std::optional<STARTTLSProtocol> protocol)
{
    assign(m_inputs.starttls, protocol, &ServerState::starttlsProtocolChanged, &ServerState::changed);
    emit inputsSet();
}

void ServerState::setCompareWithoutSNI(bool compare)
{
    assign(
        m_inputs.compareWithoutSNI, compare, &ServerState::compareWithoutSNIChanged, &ServerState::changed);
    emit inputsSet();
}

void ServerState::setCheckRevocation(bool check)
{
    // Stored as an optional with a value, so a deliberate false differs from a choice that was not
    // made.
    assign(m_inputs.checkRevocation, std::optional<bool>(check), &ServerState::checkRevocationChanged,
        &ServerState::changed);
    emit inputsSet();
}

void ServerState::setPath(const QString& path)
{
    assign(m_inputs.path, std::optional<std::string>(path.toStdString()), &ServerState::pathChanged,
        &ServerState::changed);
    emit inputsSet();
}

// --- Filling the form ---

void ServerState::startApplying()
{
    // The flag falls 300 ms later instead of on return, so that form signals delivered after this
    // call still find it raised. The timer is bound to this object and does not fire once it is
    // destroyed.
    assign(m_isApplyingRecent, true, &ServerState::isApplyingRecentChanged, &ServerState::changed);
    QPointer<ServerState> self(this);
    QTimer::singleShot(300, this, [self] {
        if (self)
            self->assign(self->m_isApplyingRecent, false, &ServerState::isApplyingRecentChanged,
                &ServerState::changed);
    });
}

// A given port brings its STARTTLS choice with it, even an empty one. Without a port, a new target
// gets the default port and no STARTTLS, while a split address keeps what the form holds. An
// address without a port therefore leaves a typed 8443 alone when asNewTarget is false and
// replaces it when true; the starttls argument is not used in either case.
void ServerState::apply(const QString& host, std::optional<std::uint16_t> port,
    std::optional<STARTTLSProtocol> starttls, bool asNewTarget)
{
    assign(m_isApplyingRecent, true, &ServerState::isApplyingRecentChanged, &ServerState::changed);
    setHost(host);
    // A name entered for the previous host would not fit the new target.
    if (asNewTarget)
        setServerName(QString());
    if (port) {
        setPort(QString::fromStdString(serverPortText(*port)));
        setStarttls(starttls);
    } else if (asNewTarget) {
        setPort(QString::number(m_services.settings.defaultPort()));
        setStarttls(std::nullopt);
    }
    startApplying();
}

// Text that does not look like an address, or does not parse as one, stays in the host field as
// typed.
void ServerState::splitHostField(bool connectNow)
{
    if (!protocol::ServerAddress::looksLikeAddress(m_inputs.host))
        return;
    const auto address = protocol::ServerAddress::parse(m_inputs.host);
    if (!address)
        return;
    apply(QString::fromStdString(address->host), address->port, address->starttls, false);
    // An address without a port fills the form but leaves connecting to the user.
    if (connectNow && address->port)
        connect();
}

void ServerState::apply(const RecentHosts::Entry& recent)
{
    // Raised before the setters to protect the recent port. With a default port of 443, a recent
    // server on 443 with STARTTLS would otherwise count as untouched and be moved to the
    // protocol's usual port.
    assign(m_isApplyingRecent, true, &ServerState::isApplyingRecentChanged, &ServerState::changed);
    setHost(QString::fromStdString(recent.host));
    setPort(QString::fromStdString(recent.port));
    setServerName(QString::fromStdString(recent.serverName));
    setStarttls(recent.starttls);
    connect();
    startApplying();
}

// Moves the port along with STARTTLS unless the user chose it. With a default of 443 and a
// protocol whose usual port is 143, switching it on turns 443 into 143 and switching it off turns
// 143 back into 443; 8443 stays both times. Between two protocols, the old one's usual port counts
// as untouched too.
void ServerState::starttlsChanged(std::optional<STARTTLSProtocol> previous)
{
    if (m_isApplyingRecent)
        return;
    const std::string defaultPort = std::to_string(m_services.settings.defaultPort());
    const std::string previousUsual = std::to_string(previous ? protocol::usualPort(*previous) : 0);
    const bool untouched = m_inputs.port == defaultPort || m_inputs.port == previousUsual;
    const auto now = m_inputs.starttls;
    if (now && untouched)
        setPort(QString::number(protocol::usualPort(*now)));
    else if (previous && !now && m_inputs.port == previousUsual)
        setPort(QString::fromStdString(defaultPort));
}

// Fields that the tool kind does not use are emptied, whatever m_inputs still holds. The path has
// a value for client authentication, if only an empty one, and none for the other kinds.
ToolInputs ServerState::snapshot() const
{
    Inputs inputs = m_inputs;
    inputs.checkRevocation = checkRevocation();
    if (m_kind != Kind::advanced) {
        inputs.connectAddress.clear();
        inputs.compareWithoutSNI = false;
    }
    if (m_kind == Kind::clientAuth)
        inputs.path = inputs.path.value_or(std::string());
    else
        inputs.path.reset();
    return inputs;
}

// Inputs of another tool leave the form unchanged. This neither connects nor raises the applying
// flag; replay() does both around it.
void ServerState::restore(const ToolInputs& inputs)
{
    const auto* saved = std::get_if<Inputs>(&inputs);
    if (!saved)
        return;
    setHost(QString::fromStdString(saved->host));
    setPort(QString::fromStdString(saved->port));
    setServerName(QString::fromStdString(saved->serverName));
    setStarttls(saved->starttls);
    setCheckRevocation(saved->checkRevocation.value_or(false));
    if (m_kind == Kind::advanced) {
        setConnectAddress(QString::fromStdString(saved->connectAddress));
        setCompareWithoutSNI(saved->compareWithoutSNI);
    }
    if (m_kind == Kind::clientAuth)
        setPath(QString::fromStdString(saved->path.value_or(std::string())));
}

void ServerState::replay(const ToolInputs& inputs)
{
    // Comes first because canConnect() refuses while a run is going, which would leave the form
    // filled but unchecked.
    cancel();
    assign(m_isApplyingRecent, true, &ServerState::isApplyingRecentChanged, &ServerState::changed);
    restore(inputs);
    startApplying();
    if (canConnect())
        connect();
}

ToolState::FileInput ServerState::fileInput() const
{
    return m_kind == Kind::clientAuth ? FileInput::eachFile : FileInput::firstFile;
}

bool ServerState::opensSeveralFiles() const
{
    return true;
}

std::optional<ToolKind> ServerState::inputTool() const
{
    if (m_kind == Kind::standard)
        return ToolKind::inspect;
    return std::nullopt;
}

// Returns true for a refused address as well: it has been dealt with by showing the problem, and
// the form keeps its former target. A good address clears an earlier problem.
bool ServerState::receiveServerAddress(const protocol::ServerAddress& address)
{
    const auto problem = pastedLineProblem(QString::fromStdString(address.host), QStringLiteral("address"));
    setProblem(problem.value_or(QString()));
    if (problem)
        return true;
    apply(QString::fromStdString(address.host), address.port, address.starttls, true);
    connect();
    return true;
}

// Client authentication takes the whole list, since an identity may be spread over files. The
// advanced tool uses the first input as its anchor, and the standard one ignores them.
void ServerState::receiveInputs(QList<SlotInput> inputs)
{
    if (m_kind == Kind::clientAuth) {
        startLoadingIdentity(std::move(inputs));
        return;
    }
    if (m_kind == Kind::advanced && !inputs.isEmpty())
        startLoadingAnchor(inputs.front().data, inputs.front().name);
}

void ServerState::receiveUnreadableFile(const QString& name, const QString& reason)
{
    (void)reason;
    if (m_kind == Kind::advanced)
        setAnchorProblem(QStringLiteral("\u201C%1\u201D could not be read.").arg(name));
}

} // namespace vantrel::app
