#pragma once

#include "basics/Result.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <compare>
#include <cstdint>
#include <optional>
#include <vector>

namespace vantrel::freshet {

// A version number of the operating system: one to three numbers joined by dots.
struct SystemVersion
{
    std::int64_t major = 0;
    std::int64_t minor = 0;
    std::int64_t patch = 0;

    // Trims white space; absent unless the rest is 1 to 3 non-negative whole numbers joined by ".".
    static std::optional<SystemVersion> parse(QStringView text);
    // 14, 13.5 or 13.0.1: trailing zero parts are left out.
    QString description() const;

    friend auto operator<=>(const SystemVersion&, const SystemVersion&) = default;
};

// The running system as the update views name it: "Debian GNU/Linux" and 12.
struct SystemInfo
{
    QString name;
    SystemVersion version;

    friend bool operator==(const SystemInfo&, const SystemInfo&) = default;
};

// Reads NAME and VERSION_ID of an os-release file. A file that cannot be read, or that lacks them,
// gives "Linux" and version 0.
SystemInfo readOsRelease(const QString& path = QStringLiteral("/etc/os-release"));

struct Release
{
    QString version;
    std::int64_t build = 0;
    QString minimumSystemVersion;
    QString date;
    QUrl url;
    std::optional<QUrl> notes;
    std::optional<QString> sha256;

    std::int64_t id() const { return build; }
    std::optional<SystemVersion> minimumVersion() const;
    // False when the minimum does not parse.
    bool isSupported(const SystemVersion& system) const;
    // The date as YYYY-MM-DD; absent when it is not one.
    std::optional<QDate> releaseDate() const;

    friend bool operator==(const Release&, const Release&) = default;
};

struct UpdateFeedError
{
    enum class Kind { malformed, unsupportedSchema };
    Kind kind = Kind::malformed;
    QString description;      // malformed: what the reader found wrong
    std::int64_t schema = 0;  // unsupportedSchema: the number found

    friend bool operator==(const UpdateFeedError&, const UpdateFeedError&) = default;
};

struct UpdateFeed
{
    static constexpr std::int64_t supportedSchema = 1;

    std::int64_t schema = supportedSchema;
    QString app;
    std::vector<Release> releases;

    // Nothing is sorted or filtered; two releases may share a build.
    [[nodiscard]] static Result<UpdateFeed, UpdateFeedError> decode(const QByteArray& bytes);
    QByteArray encode() const;

    // Highest build first; equal builds keep their document order.
    std::vector<Release> sortedReleases() const;
    std::optional<Release> newestRelease() const;
    std::optional<Release> release(std::int64_t build) const;

    friend bool operator==(const UpdateFeed&, const UpdateFeed&) = default;
};

// Who is asking: the running application's name, version and build.
struct AppInfo
{
    QString name;
    QString version;
    std::int64_t build = 0;

    // The version and the build in parentheses: "2.1 (57)".
    QString displayVersion() const;

    // Reads the application's information values (the keys below) with their fallbacks: the
    // program file's base name, version "0", build 0. A value that is not text is missing.
    static AppInfo fromInfo(const QVariantMap& info, const QString& programPath);

    friend bool operator==(const AppInfo&, const AppInfo&) = default;
};

// The information keys fromInfo reads.
inline constexpr char displayNameKey[] = "displayName";
inline constexpr char nameKey[] = "name";
inline constexpr char versionKey[] = "version";
inline constexpr char buildKey[] = "build";

// A whole base-10 number with at most one leading sign; else 0 ("057" gives 57, "1.2" gives 0).
std::int64_t parseBuildNumber(const QString& text);

} // namespace vantrel::freshet
