#pragma once

#include "Freshet/UpdateFeed.h"
#include "core/AppSettings.h"
#include "core/Services.h"
#include "http/HttpClient.h"

#include <QString>
#include <QUrl>

#include <chrono>
#include <cstddef>
#include <optional>
#include <stop_token>
#include <vector>

namespace vantrel::freshet {

// Sends one HTTPS request on the calling thread (a worker thread), redirects not followed.
using FeedTransport = app::HttpPerform;

// The update checker's keys in the settings store.
namespace keys {
inline constexpr char enabled[] = "freshet.enabled";
inline constexpr char lastCheck[] = "freshet.lastCheck";
inline constexpr char skippedBuild[] = "freshet.skippedBuild";
inline constexpr char etag[] = "freshet.etag";
inline constexpr char feedData[] = "freshet.feedData";
} // namespace keys

inline constexpr std::chrono::seconds requestTimeout{15};
inline constexpr char userAgent[] = "Freshet/1";
// A feed is a few kilobytes; a longer body is cut off while it is read.
inline constexpr std::size_t feedBodyLimit = 256 * 1024;
// Same-host redirects followed at most, one after another.
inline constexpr int redirectHopLimit = 5;

// Keeps a redirect chain on the first request's host, over HTTPS. Ports are not compared.
class SameHostRedirectGuard final
{
public:
    // The host of the guarded request; none when it had no host (then nothing is allowed).
    explicit SameHostRedirectGuard(const QUrl& request);

    bool allows(const QUrl& redirect) const;
    const std::optional<QString>& host() const { return m_host; }

private:
    std::optional<QString> m_host;
};

// Which release addresses the update views may open: HTTPS on the feed's host, or under one of
// the extra download addresses (host and path prefix, e.g. a project's release pages on a code
// hosting service).
class HostPolicy final
{
public:
    explicit HostPolicy(QString feedHost, std::vector<QUrl> extraDownloads = defaultExtraDownloads());
    // The lower-cased host of the feed address, or empty.
    static HostPolicy forFeed(const QUrl& feedURL);

    const QString& feedHost() const { return m_feedHost; }
    bool allows(const QUrl& url) const;

    // The build's extra download address.
    static std::vector<QUrl> defaultExtraDownloads();

    friend bool operator==(const HostPolicy&, const HostPolicy&) = default;

private:
    QString m_feedHost;
    std::vector<QUrl> m_extraDownloads;
};

// The last feed body answered with 200 and its entity tag.
struct FeedCache
{
    std::optional<QByteArray> feedData;
    std::optional<QString> etag;

    static FeedCache read(const app::AppSettings& store);
};

// GET of the feed address, conditional only when both cached values are present.
http::Request feedRequest(const QUrl& feedURL, const FeedCache& cache, std::chrono::milliseconds timeout = requestTimeout);

// Sends the request, following redirects that the guard of its first address allows, at most
// redirectHopLimit of them; a refused redirect (or one past the limit) is the answer.
[[nodiscard]] Result<http::Response, http::Error> sendFollowingSameHost(
    const FeedTransport& transport, http::Request request, std::stop_token stop);

// Turns the answer into the feed to decide on, storing and dropping the cache as the answer says;
// a failure is the message the user reads.
[[nodiscard]] Result<UpdateFeed, QString> acceptFeedAnswer(
    const Result<http::Response, http::Error>& answer, const FeedCache& cache, const app::AppSettings& store);

} // namespace vantrel::freshet
