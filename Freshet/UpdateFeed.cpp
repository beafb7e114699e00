#include "Freshet/UpdateFeed.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "coding/Coding.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace vantrel::freshet {

namespace {

using json = coding::Json;

// A whole base-10 number: ASCII digits after at most one sign, within 64 bits.
std::optional<std::int64_t> wholeNumber(QStringView text)
{
    const QByteArray ascii = text.toLatin1();
    std::string_view digits(ascii.constData(), std::size_t(ascii.size()));
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    // The magnitude of the lowest number is one above the highest.
    std::uint64_t magnitude = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    if (error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    constexpr auto highest = std::uint64_t(std::numeric_limits<std::int64_t>::max());
    if (!negative)
        return magnitude <= highest ? std::optional<std::int64_t>(std::int64_t(magnitude)) : std::nullopt;
    if (magnitude > highest + 1)
        return std::nullopt;
    return magnitude == highest + 1 ? std::numeric_limits<std::int64_t>::min() : -std::int64_t(magnitude);
}

// Thrown inside decoding only; decode() turns it into `malformed`.
struct DecodeProblem
{
    std::string text;
};

const json& member(const json& object, const char* key)
{
    const auto found = object.find(key);
    if (found == object.end())
        throw DecodeProblem{std::string("The key \u201C") + key + "\u201D is missing."};
    return *found;
}

std::int64_t integer(const json& value, const char* key)
{
    if (value.is_number_integer()) {
        if (value.is_number_unsigned() && value.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            throw DecodeProblem{std::string("The value of \u201C") + key + "\u201D does not fit 64 bits."};
        return value.get<std::int64_t>();
    }
    throw DecodeProblem{std::string("The value of \u201C") + key + "\u201D is not a whole number."};
}

QString text(const json& value, const char* key)
{
    if (!value.is_string())
        throw DecodeProblem{std::string("The value of \u201C") + key + "\u201D is not a string."};
    return QString::fromStdString(value.get<std::string>());
}

QUrl address(const json& value, const char* key)
{
    const QString written = text(value, key);
    QUrl url(written, QUrl::StrictMode);
    if (written.isEmpty() || !url.isValid())
        throw DecodeProblem{std::string("The value of \u201C") + key + "\u201D is not a URL."};
    return url;
}

// Absent for a missing key or a null.
const json* optionalMember(const json& object, const char* key)
{
    const auto found = object.find(key);
    return found == object.end() || found->is_null() ? nullptr : &*found;
}

// Read within the coding form's limits of depth and size.
json parseObject(const QByteArray& bytes)
{
    auto parsed = coding::parseJson(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    if (!parsed.ok())
        throw DecodeProblem{parsed.error().text()};
    json document = std::move(parsed).value();
    if (!document.is_object())
        throw DecodeProblem{"The document is not a JSON object."};
    return document;
}

Release decodeRelease(const json& object)
{
    if (!object.is_object())
        throw DecodeProblem{"A release is not a JSON object."};
    Release release;
    release.version = text(member(object, "version"), "version");
    release.build = integer(member(object, "build"), "build");
    release.minimumSystemVersion = text(member(object, "minimumSystemVersion"), "minimumSystemVersion");
    release.date = text(member(object, "date"), "date");
    release.url = address(member(object, "url"), "url");
    if (const json* notes = optionalMember(object, "notes"))
        release.notes = address(*notes, "notes");
    if (const json* sha256 = optionalMember(object, "sha256"))
        release.sha256 = text(*sha256, "sha256");
    return release;
}

} // namespace

std::optional<SystemVersion> SystemVersion::parse(QStringView text)
{
    const QList<QStringView> pieces = text.trimmed().split(QLatin1Char('.'));
    if (pieces.size() < 1 || pieces.size() > 3)
        return std::nullopt;
    std::int64_t parts[3] = {0, 0, 0};
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        const auto number = wholeNumber(pieces[i]);
        if (!number || *number < 0)
            return std::nullopt;
        parts[i] = *number;
    }
    return SystemVersion{parts[0], parts[1], parts[2]};
}

QString SystemVersion::description() const
{
    if (minor == 0 && patch == 0)
        return QString::number(major);
    if (patch == 0)
        return QStringLiteral("%1.%2").arg(major).arg(minor);
    return QStringLiteral("%1.%2.%3").arg(major).arg(minor).arg(patch);
}

SystemInfo readOsRelease(const QString& path)
{
    SystemInfo info{QStringLiteral("Linux"), {}};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return info;
    // Lines of KEY=value, the value optionally in quotes with backslash escapes.
    const auto unquoted = [](QString value) {
        value = value.trimmed();
        if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front()) {
            value = value.mid(1, value.size() - 2);
            QString out;
            for (qsizetype i = 0; i < value.size(); ++i) {
                if (value[i] == u'\\' && i + 1 < value.size())
                    ++i;
                out += value[i];
            }
            return out;
        }
        return value;
    };
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine(4096)).trimmed();
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (line.startsWith(QLatin1Char('#')) || equals <= 0)
            continue;
        const QString key = line.left(equals);
        const QString value = unquoted(line.mid(equals + 1));
        if (key == QLatin1String("NAME") && !value.isEmpty())
            info.name = value;
        else if (key == QLatin1String("VERSION_ID"))
            info.version = SystemVersion::parse(value).value_or(SystemVersion{});
    }
    return info;
}

std::optional<SystemVersion> Release::minimumVersion() const
{
    return SystemVersion::parse(minimumSystemVersion);
}

bool Release::isSupported(const SystemVersion& system) const
{
    const auto minimum = minimumVersion();
    return minimum && *minimum <= system;
}

std::optional<QDate> Release::releaseDate() const
{
    // Four-digit year, two-digit month and day; QDate rejects days the month does not have.
    static const QRegularExpression shape(QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})$"));
    const QRegularExpressionMatch match = shape.match(date);
    if (!match.hasMatch())
        return std::nullopt;
    const QDate day(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    return day.isValid() ? std::optional<QDate>(day) : std::nullopt;
}

Result<UpdateFeed, UpdateFeedError> UpdateFeed::decode(const QByteArray& bytes)
{
    try {
        const json document = parseObject(bytes);
        const std::int64_t schema = integer(member(document, "schema"), "schema");
        if (schema != supportedSchema)
            return Failure{UpdateFeedError{UpdateFeedError::Kind::unsupportedSchema, {}, schema}};
        UpdateFeed feed;
        feed.schema = schema;
        feed.app = text(member(document, "app"), "app");
        const json& releases = member(document, "releases");
        if (!releases.is_array())
            throw DecodeProblem{"The value of \u201Creleases\u201D is not an array."};
        for (const json& release : releases)
            feed.releases.push_back(decodeRelease(release));
        return feed;
    } catch (const DecodeProblem& problem) {
        return Failure{UpdateFeedError{UpdateFeedError::Kind::malformed, QString::fromStdString(problem.text), 0}};
    }
}

QByteArray UpdateFeed::encode() const
{
    json releaseList = json::array();
    for (const Release& r : releases) {
        json object{{"version", r.version.toStdString()}, {"build", r.build},
            {"minimumSystemVersion", r.minimumSystemVersion.toStdString()}, {"date", r.date.toStdString()},
            {"url", r.url.toString().toStdString()}};
        if (r.notes)
            object["notes"] = r.notes->toString().toStdString();
        if (r.sha256)
            object["sha256"] = r.sha256->toStdString();
        releaseList.push_back(std::move(object));
    }
    const json document{{"schema", schema}, {"app", app.toStdString()}, {"releases", std::move(releaseList)}};
    return QByteArray::fromStdString(document.dump());
}

std::vector<Release> UpdateFeed::sortedReleases() const
{
    std::vector<Release> sorted = releases;
    std::stable_sort(sorted.begin(), sorted.end(), [](const Release& a, const Release& b) { return a.build > b.build; });
    return sorted;
}

std::optional<Release> UpdateFeed::newestRelease() const
{
    const auto newest = std::max_element(releases.begin(), releases.end(),
        [](const Release& a, const Release& b) { return a.build < b.build; });
    return newest == releases.end() ? std::nullopt : std::optional<Release>(*newest);
}

std::optional<Release> UpdateFeed::release(std::int64_t build) const
{
    const auto found
        = std::find_if(releases.begin(), releases.end(), [build](const Release& r) { return r.build == build; });
    return found == releases.end() ? std::nullopt : std::optional<Release>(*found);
}

std::int64_t parseBuildNumber(const QString& text)
{
    return wholeNumber(text).value_or(0);
}

QString AppInfo::displayVersion() const
{
    return QStringLiteral("%1 (%2)").arg(version).arg(build);
}

AppInfo AppInfo::fromInfo(const QVariantMap& info, const QString& programPath)
{
    const auto textOf = [&info](const char* key) -> std::optional<QString> {
        const auto found = info.find(QLatin1String(key));
        if (found == info.end() || found->typeId() != QMetaType::QString)
            return std::nullopt;
        return found->toString();
    };
    AppInfo app;
    app.name = textOf(displayNameKey).value_or(textOf(nameKey).value_or(QFileInfo(programPath).completeBaseName()));
    app.version = textOf(versionKey).value_or(QStringLiteral("0"));
    app.build = parseBuildNumber(textOf(buildKey).value_or(QString()));
    return app;
}

} // namespace vantrel::freshet
