#pragma once

#include "core/AppSettings.h"
#include "core/ResolverChoice.h"
#include "basics/Result.h"

#include <QObject>
#include <QString>
#include <QUuid>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::app {

// The resolvers the DNS tools can ask besides the system: the built-in public resolvers, read once
// from resolvers.json, and the user's custom resolvers, stored under dnsCustomResolvers. Lives on
// the GUI thread.
class ResolverCatalogue final : public QObject
{
    Q_OBJECT

public:
    // One built-in resolver.
    struct Entry
    {
        std::string id;
        std::string name;
        std::string provider;
        std::string city;
        std::string country; // two-letter code
        std::string ipv4;
        std::optional<std::string> ipv6;
        bool anycast = false;
        std::optional<std::string> dot; // TLS server name for DNS over TLS
        std::optional<std::string> doh; // DNS-over-HTTPS URL

        // "🌐 Anycast (US)", or the country's flag, the city and the country.
        std::string location() const;

        friend bool operator==(const Entry&, const Entry&) = default;
    };

    // The whole resolvers.json.
    struct File
    {
        std::int64_t version = 0;
        std::optional<std::string> verified;
        std::vector<Entry> resolvers;

        friend bool operator==(const File&, const File&) = default;
    };

    // The ids whose entries the pickers offer first, in this order.
    static constexpr std::string_view featuredIds[] = { "cloudflare", "google", "quad9" };

    // Over an already loaded file (none: no built-in resolvers) and the custom resolvers stored in
    // the settings.
    ResolverCatalogue(AppSettings settings, std::optional<File> file, QObject* parent = nullptr);

    // Over the resolver file at `path`, read when the built-in resolvers are first asked for; a
    // missing or unreadable file is logged then and gives none.
    ResolverCatalogue(AppSettings settings, QString path, QObject* parent = nullptr);

    // Over the resolver file at `path` (the application's resource by default).
    static std::shared_ptr<ResolverCatalogue> load(
        AppSettings settings, const QString& path = QStringLiteral(":/resolvers.json"));
    // The file's text decoded; the failure is the decoder's description.
    [[nodiscard]] static Result<File, std::string> parseFile(std::string_view json);

    const std::vector<Entry>& builtIn() const { return file().resolvers; }
    const std::optional<std::string>& verifiedOn() const { return file().verified; }
    // The first built-in entry with this id (exact comparison).
    const Entry* entry(std::string_view id) const;
    // The first custom resolver with this id.
    std::optional<CustomResolver> custom(const QUuid& id) const;
    // The entries of featuredIds that exist, in that order.
    std::vector<Entry> featured() const;

    const std::vector<CustomResolver>& custom() const { return m_custom; }
    // Stores the list and saves it; observers hear of it only when it differs.
    void setCustom(std::vector<CustomResolver> list);
    // Appends and saves; no check for duplicates or for the address.
    void add(CustomResolver resolver);
    // Removes every custom resolver with this id and saves, also when none had it.
    void remove(const QUuid& id);

signals:
    void customChanged();

private:
    void save() const;
    // The built-in resolvers, read from m_path the first time.
    const File& file() const;

    AppSettings m_settings;
    QString m_path;
    mutable std::once_flag m_read;
    mutable File m_file;
    std::vector<CustomResolver> m_custom;
};

constexpr auto codingFields(coding::Tag<ResolverCatalogue::Entry>)
{
    return coding::fields(coding::field("id", &ResolverCatalogue::Entry::id),
                          coding::field("name", &ResolverCatalogue::Entry::name),
                          coding::field("provider", &ResolverCatalogue::Entry::provider),
                          coding::field("city", &ResolverCatalogue::Entry::city),
                          coding::field("country", &ResolverCatalogue::Entry::country),
                          coding::field("ipv4", &ResolverCatalogue::Entry::ipv4),
                          coding::field("ipv6", &ResolverCatalogue::Entry::ipv6),
                          coding::field("anycast", &ResolverCatalogue::Entry::anycast),
                          coding::field("dot", &ResolverCatalogue::Entry::dot),
                          coding::field("doh", &ResolverCatalogue::Entry::doh));
}

constexpr auto codingFields(coding::Tag<ResolverCatalogue::File>)
{
    return coding::fields(coding::field("version", &ResolverCatalogue::File::version),
                          coding::field("verified", &ResolverCatalogue::File::verified),
                          coding::field("resolvers", &ResolverCatalogue::File::resolvers));
}

} // namespace vantrel::app
