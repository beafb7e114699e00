#include "tools/dns/DNSToolState.h"

#include "core/Favourite.h"
#include "core/InputFiles.h"
#include "core/QtText.h"
#include "core/ResolverCatalogue.h"
#include "core/ResolverPlan.h"
#include "basics/TextRules.h"

namespace vantrel::app {

DNSToolState::DNSToolState(const AppServices& services, QObject* parent)
    : ToolState(parent)
    , m_services(services)
{
    if (!m_services.resolvers)
        m_services.resolvers = std::make_shared<ResolverCatalogue>(m_services.settings, std::nullopt);
}

DNSToolState::~DNSToolState() = default;

void DNSToolState::inputSet(bool changed)
{
    if (changed) {
        if (!m_restoring)
            m_unchanged.reset();
        emit inputsChanged();
    }
    emit inputsSet();
}

ToolInputs DNSToolState::snapshot() const
{
    if (m_unchanged)
        return *m_unchanged;
    return currentInputs();
}

void DNSToolState::restore(const ToolInputs& inputs)
{
    m_restoring = true;
    const bool taken = takeInputs(inputs, true);
    m_restoring = false;
    if (taken)
        m_unchanged = inputs;
}

void DNSToolState::setName(const QString& name)
{
    inputSet(assign(m_name, name));
}

void DNSToolState::takeName(const QString& name)
{
    setName(name);
    setInputProblem(std::nullopt);
}

void DNSToolState::setInputProblem(std::optional<QString> problem)
{
    assign(m_inputProblem, std::move(problem), &DNSToolState::inputProblemChanged);
}

bool DNSToolState::takeHandedOver(const ToolInputs& inputs)
{
    if (!takeInputs(inputs, false))
        return false;
    setInputProblem(std::nullopt);
    return true;
}

std::optional<dns::DNSQuestion> DNSToolState::questionToRun(const QuestionInput& asked)
{
    if (!asked)
        return std::nullopt;
    if (!asked->ok()) {
        setInputProblem(qtText(asked->error().message));
        return std::nullopt;
    }
    return **asked;
}

void DNSToolState::replay(const ToolInputs& inputs)
{
    cancel();
    takeHandedOver(inputs);
    run();
}

std::optional<Favourite> DNSToolState::favourite() const
{
    const std::optional<QString> host = favouriteHost();
    if (!host)
        return std::nullopt;
    Favourite f;
    f.host = *host;
    if (!describeFavourite(f, snapshot()))
        return std::nullopt;
    f.added = favouriteDate(m_services.clock.get());
    return f;
}

void DNSToolState::replayFavourite(const Favourite& favourite)
{
    cancel();
    if (!takeHandedOver(favouriteInputs(favourite)))
        takeName(favourite.host);
    start();
}

std::optional<QString> DNSToolState::favouriteHost() const
{
    const QString host = QString::fromStdString(text::trimmingWhitespaceAndNewlines(m_name.toStdString()));
    if (host.isEmpty() || isBlankFavouriteName(m_name))
        return std::nullopt;
    return host;
}

QuestionInput DNSToolState::fieldQuestion(dns::DNSRecordType type, dns::DNSClass dnsClass) const
{
    // A label may hold any byte, so "www.exa mple.org" would be asked as typed and come back as no
    // such name; a space or tab inside is a typing slip.
    const QString name = m_name.trimmed();
    if (name.contains(QLatin1Char(' ')) || name.contains(QLatin1Char('\t')))
        return dns::DNSResult<dns::DNSQuestion>(Failure { dns::DNSFailure { dns::DNSFailure::Kind::invalidName,
            "A name cannot contain spaces or tabs.", std::nullopt } });
    return questionFromInput(m_name.toStdString(), type, dnsClass);
}

sysdns::Snapshot DNSToolState::systemSnapshot() const
{
    if (m_systemConfiguration)
        return m_systemConfiguration();
    return clientSnapshot(m_services.dnsClient.get());
}

void DNSToolState::setSystemConfiguration(SystemConfiguration configuration)
{
    m_systemConfiguration = std::move(configuration);
}

QString DNSToolState::resolverTitle(const ResolverChoice& choice) const
{
    const sysdns::Snapshot snapshot = systemSnapshot();
    return QString::fromStdString(app::resolverTitle(choice, *m_services.resolvers, &snapshot));
}

void DNSToolState::run()
{
    if (canRun())
        start();
}

void DNSToolState::receiveText(const QString& text)
{
    if (textLooksLikePEM(text))
        return;
    const QString name = text.trimmed();
    const auto problem = pastedLineProblem(name, QStringLiteral("name"));
    m_pasteProblem = problem.value_or(QString());
    refreshStatus();
    if (problem)
        return;
    takeName(name);
    start();
}

} // namespace vantrel::app
