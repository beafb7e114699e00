#include "Freshet/FeedExchange.h"
#include "Freshet/UpdateChecker.h"

#include <QCoreApplication>

#include <algorithm>

namespace vantrel::freshet {

namespace {

QString lowerHost(const QUrl& url)
{
    return url.host(QUrl::FullyEncoded).toLower();
}

bool isHttps(const QUrl& url)
{
    return url.scheme().toLower() == QLatin1String("https");
}

bool isRedirect(long status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The path as a browser would resolve it, or none when it has dot segments (plain or
// percent-encoded), which could climb out of a prefix.
std::optional<QString> plainPath(const QUrl& url)
{
    const QString path = url.path(QUrl::FullyDecoded);
    for (const QString& segment : path.split(QLatin1Char('/'))) {
        if (segment == QLatin1String(".") || segment == QLatin1String(".."))
            return std::nullopt;
    }
    if (path.contains(QLatin1Char('\\')))
        return std::nullopt;
    return path;
}

} // namespace

SameHostRedirectGuard::SameHostRedirectGuard(const QUrl& request)
{
    const QString host = lowerHost(request);
    if (!host.isEmpty())
        m_host = host;
}

bool SameHostRedirectGuard::allows(const QUrl& redirect) const
{
    if (!m_host || !redirect.isValid())
        return false;
    const QString host = lowerHost(redirect);
    if (host.isEmpty() || !isHttps(redirect))
        return false;
    return host == *m_host;
}

HostPolicy::HostPolicy(QString feedHost, std::vector<QUrl> extraDownloads)
    : m_feedHost(feedHost.toLower())
    , m_extraDownloads(std::move(extraDownloads))
{
}

HostPolicy HostPolicy::forFeed(const QUrl& feedURL)
{
    return HostPolicy(lowerHost(feedURL));
}

std::vector<QUrl> HostPolicy::defaultExtraDownloads()
{
    return {QUrl(QStringLiteral(VANTREL_UPDATE_EXTRA_DOWNLOAD))};
}

bool HostPolicy::allows(const QUrl& url) const
{
    if (!url.isValid() || !isHttps(url))
        return false;
    const QString host = lowerHost(url);
    if (host.isEmpty())
        return false;
    if (host == m_feedHost)
        return true;
    const std::optional<QString> path = plainPath(url);
    return path && std::any_of(m_extraDownloads.begin(), m_extraDownloads.end(), [&](const QUrl& extra) {
        return isHttps(extra) && lowerHost(extra) == host && extra.port(443) == url.port(443)
            && path->startsWith(extra.path(QUrl::FullyDecoded));
    });
}

FeedCache FeedCache::read(const app::AppSettings& store)
{
    return {store.dataValue(keys::feedData), store.textValue(keys::etag)};
}

http::Request feedRequest(const QUrl& feedURL, const FeedCache& cache, std::chrono::milliseconds timeout)
{
    http::Request request;
    request.url = feedURL.toString(QUrl::FullyEncoded).toStdString();
    request.method = "GET";
    request.headers.emplace_back("User-Agent", userAgent);
    if (cache.feedData && cache.etag)
        request.headers.emplace_back("If-None-Match", cache.etag->toStdString());
    request.timeout = timeout;
    request.bodyLimit = feedBodyLimit;
    request.maxRedirects = 0;
    request.allowedProtocols = "https";
    return request;
}

Result<http::Response, http::Error> sendFollowingSameHost(
    const FeedTransport& transport, http::Request request, std::stop_token stop)
{
    const SameHostRedirectGuard guard(QUrl(QString::fromStdString(request.url)));
    for (int hop = 0;; ++hop) {
        auto answer = transport(request, stop);
        if (!answer.ok() || !isRedirect(answer->status) || hop == redirectHopLimit)
            return answer;
        const std::optional<std::string> location = answer->header("Location");
        if (!location)
            return answer;
        const QUrl next = QUrl(QString::fromStdString(request.url))
                              .resolved(QUrl(QString::fromStdString(*location), QUrl::StrictMode));
        if (!guard.allows(next))
            return answer;
        request.url = next.toString(QUrl::FullyEncoded).toStdString();
    }
}

Result<UpdateFeed, QString> acceptFeedAnswer(
    const Result<http::Response, http::Error>& answer, const FeedCache& cache, const app::AppSettings& store)
{
    if (!answer.ok())
        return Failure{QString::fromStdString(answer.error().description)};
    const http::Response& response = *answer;
    const QString unexpected = updateText("The server gave an unexpected answer.");
    QByteArray feedBytes;
    if (response.status == 304) {
        if (!cache.feedData)
            return Failure{unexpected};
        feedBytes = *cache.feedData;
    } else if (response.status == 200) {
        feedBytes = QByteArray(reinterpret_cast<const char*>(response.body.data()), qsizetype(response.body.size()));
        store.setValue(keys::feedData, feedBytes);
        if (const auto etag = response.header("ETag"))
            store.setValue(keys::etag, QString::fromUtf8(*etag));
        else
            store.remove(keys::etag);
    } else if (response.status < 100) {
        return Failure{unexpected};
    } else {
        return Failure{updateText("The server answered %1.").arg(qint64(response.status))};
    }
    auto feed = UpdateFeed::decode(feedBytes);
    if (!feed.ok()) {
        store.remove(keys::etag);
        store.remove(keys::feedData);
        return Failure{updateText("The update information could not be read.")};
    }
    return std::move(feed).value();
}

} // namespace vantrel::freshet
