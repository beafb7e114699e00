#include "core/IssuerFetch.h"

#include "core/EngineService.h"
#include "core/QtBytes.h"
#include "core/QtText.h"

#include <QUrl>
#include <qcoro/qcorotimer.h>

#include <chrono>
#include <set>

namespace vantrel::app {

namespace {

// At most this many downloads after the first one.
constexpr int climbPasses = 8;

QString fetchIssuerName(const certificates::CertificateInfo& certificate)
{
    if (const auto cn = certificate.issuer.commonName())
        return qtText(*cn);
    return qtText(certificate.issuer.oneLine);
}

} // namespace

ChainBuilding::~ChainBuilding() = default;

IssuerFetch::IssuerFetch(AppServices services, std::function<ChainBuilding*()> chain,
    std::function<void()> showChain, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_chain(std::move(chain))
    , m_showChain(std::move(showChain))
{
}

IssuerFetch::~IssuerFetch() = default;

void IssuerFetch::setPrompt(std::optional<IssuerFetchPrompt> prompt)
{
    if (prompt == m_prompt)
        return;
    m_prompt = std::move(prompt);
    emit promptChanged();
}

void IssuerFetch::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    emit busyChanged();
}

void IssuerFetch::setProgress(std::optional<QString> progress)
{
    if (progress == m_progress)
        return;
    m_progress = std::move(progress);
    emit progressChanged();
}

void IssuerFetch::setProblem(std::optional<QString> problem)
{
    if (problem == m_problem)
        return;
    m_problem = std::move(problem);
    emit problemChanged();
}

QString IssuerFetch::downloadName(const std::string& url)
{
    const QUrl address(qtText(url), QUrl::StrictMode);
    if (!address.isValid() || address.scheme().isEmpty())
        return QStringLiteral("issuer");
    const QString name = address.fileName();
    return name.isEmpty() ? QStringLiteral("issuer") : name;
}

QString IssuerFetch::progressText(const QString& issuerName)
{
    return QStringLiteral("Fetching \u201C") + issuerName + QStringLiteral("\u201D\u2026");
}

std::optional<QString> IssuerFetch::downloadProblem(const protocol::FetchedResource& resource)
{
    const QString address = qtText(resource.url);
    if (resource.status < 200 || resource.status > 299)
        return QStringLiteral("The server at %1 answered with HTTP status %2, so nothing was downloaded.")
            .arg(address)
            .arg(resource.status);
    if (resource.truncated)
        return QStringLiteral("The file at %1 is larger than the download limit, so it was not used.").arg(address);
    return std::nullopt;
}

void IssuerFetch::request(const certificates::CertificateInfo& certificate,
    IssuerFetchPrompt::Destination destination, std::vector<certificates::CertificateInfo> serverChain)
{
    const auto url = certificate.caIssuersURL();
    if (!url)
        return;
    setProblem(std::nullopt);
    IssuerFetchPrompt prompt;
    prompt.certificate = certificate;
    prompt.url = qtText(*url);
    prompt.destination = destination;
    prompt.serverChain = std::move(serverChain);
    setPrompt(std::move(prompt));
}

void IssuerFetch::fetch()
{
    if (!m_prompt || m_busy)
        return;
    setBusy(true);
    setProblem(std::nullopt);
    setProgress(progressText(fetchIssuerName(m_prompt->certificate)));
    run(*m_prompt);
}

double IssuerFetch::timeoutSeconds() const
{
    const double stored = m_services.settings.connectionTimeout();
    return stored > 0 ? std::clamp(stored, 1.0, 120.0) : 10.0;
}

QCoro::Task<Result<IssuerFetch::Download, QString>> IssuerFetch::download(std::string url)
{
    const std::shared_ptr<EngineService> engine = m_services.engine;
    const double timeout = timeoutSeconds();
    auto pending = engine->fetch(url, timeout);
    auto reply = co_await std::move(pending);
    if (!reply.ok()) {
        const QString message = reply.error().isCancellation()
            ? QStringLiteral("The download was cancelled.")
            : qtText(reply.error().message());
        co_return Failure { message };
    }
    if (const auto problem = downloadProblem(*reply))
        co_return Failure { *problem };
    co_return Download { qtBytes(reply->data), downloadName(reply->url) };
}

// The chain tool reads what it was given on its own; the climb looks at the chain only between its
// passes.
QCoro::Task<> IssuerFetch::settled()
{
    const std::weak_ptr<const int> alive = m_alive;
    while (!alive.expired()) {
        ChainBuilding* chain = m_chain ? m_chain() : nullptr;
        if (!chain || !chain->isBuilding())
            co_return;
        co_await QCoro::sleepFor(std::chrono::milliseconds(50));
    }
}

QCoro::Task<> IssuerFetch::run(IssuerFetchPrompt prompt)
{
    const std::weak_ptr<const int> alive = m_alive;
    std::set<QString> fetched;
    bool grew = false;
    std::optional<QString> problem;

    auto first = co_await download(prompt.url.toStdString());
    if (alive.expired())
        co_return;
    ChainBuilding* chain = m_chain ? m_chain() : nullptr;
    if (!first.ok()) {
        problem = first.error();
    } else if (!chain) {
        problem = QStringLiteral("This window has no Chain tool to receive the certificate.");
    } else {
        fetched.insert(prompt.url);
        if (prompt.destination == IssuerFetchPrompt::Destination::server) {
            std::vector<std::pair<QByteArray, QString>> files;
            for (const auto& certificate : prompt.serverChain)
                files.emplace_back(QByteArray::fromStdString(certificate.pem), qtText(certificate.displayName()));
            chain->rebuild(std::move(files));
            if (m_showChain)
                m_showChain();
            co_await settled();
            if (alive.expired())
                co_return;
        }
        int before = chain->placedCount();
        chain->addFile(first->data, first->name);
        co_await settled();
        if (alive.expired())
            co_return;
        grew = chain->placedCount() > before;

        for (int pass = 0; grew && pass < climbPasses; ++pass) {
            const auto missing = chain->missingIssuer();
            const auto top = chain->chainTop();
            const auto next = top ? top->caIssuersURL() : std::nullopt;
            if (!missing || !next || fetched.count(qtText(*next)))
                break;
            setProgress(progressText(*missing));
            fetched.insert(qtText(*next));
            auto climbed = co_await download(*next);
            if (alive.expired())
                co_return;
            if (!climbed.ok()) {
                problem = climbed.error();
                break;
            }
            before = chain->placedCount();
            chain->addFile(climbed->data, climbed->name);
            co_await settled();
            if (alive.expired())
                co_return;
            if (chain->placedCount() <= before)
                break;
        }
        if (!grew && !problem)
            problem = QStringLiteral("The file downloaded from %1 did not extend the chain.").arg(prompt.url);
    }

    setBusy(false);
    setProgress(std::nullopt);
    if (problem) {
        setProblem(problem);
        co_return;
    }
    setPrompt(std::nullopt);
}

} // namespace vantrel::app
