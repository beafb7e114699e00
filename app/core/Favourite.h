#pragma once

#include "basics/Result.h"
#include "core/ToolKind.h"
#include "core/WindowState.h"
#include "coding/Coding.h"
#include "protocol/ServerAddress.h"

#include <QByteArray>
#include <QDateTime>
#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <array>
#include <optional>
#include <string_view>

namespace vantrel::app {

class Clock;
class ResolverCatalogue;

// The tool a favourite replays, in the order of the menu's groups. Stored as its raw text, which
// equals the case name.
enum class FavouriteKind { standard, advanced, clientAuth, dnsLookup, dnsLookupAdvanced, dnsPropagation, dnsZone };

inline constexpr std::array<FavouriteKind, 7> allFavouriteKinds = { FavouriteKind::standard,
    FavouriteKind::advanced, FavouriteKind::clientAuth, FavouriteKind::dnsLookup, FavouriteKind::dnsLookupAdvanced,
    FavouriteKind::dnsPropagation, FavouriteKind::dnsZone };

std::string_view rawValue(FavouriteKind kind);
// Exact, case-sensitive match of a raw text.
std::optional<FavouriteKind> fromRawValue(std::string_view text, coding::Tag<FavouriteKind>);
ToolKind toolKind(FavouriteKind kind);
// The kind whose favourites replay in the tool; none for the tools favourites do not use.
std::optional<FavouriteKind> favouriteKind(ToolKind tool);
bool isDNSKind(FavouriteKind kind);

// A saved check of a server or DNS tool: the inputs to run it again, a name and the time it was
// saved. A favourite never carries a client identity, a private key or a passphrase.
struct Favourite
{
    QUuid id = QUuid::createUuid();
    QString name;
    FavouriteKind kind = FavouriteKind::standard;
    QString host; // for a DNS favourite the name or domain queried
    QString port; // as typed, such as "443"
    QString serverName; // "" means the host
    std::optional<protocol::STARTTLSProtocol> starttls;
    bool checkRevocation = false;
    QString connectAddress; // Server (advanced) only
    bool compareWithoutSNI = false; // Server (advanced) only
    QString path; // Client Auth only
    std::optional<QString> anchorPEM; // Server (advanced) and Client Auth
    std::optional<QString> anchorName;
    QDateTime added; // UTC
    std::optional<DNSWindowState::Lookup> dnsLookup;
    std::optional<DNSWindowState::Propagation> dnsPropagation;
    std::optional<DNSWindowState::Zone> dnsZone;

    friend bool operator==(const Favourite&, const Favourite&) = default;

    // What makes two favourites one and the same check: every field but id, name, anchorName and
    // added. Texts compare exactly (case and spaces count) after canonical Unicode composition;
    // the DNS sub-states as their compact JSON with sorted keys, joined by "|".
    struct ReplayKey
    {
        FavouriteKind kind = FavouriteKind::standard;
        QString host;
        QString port;
        QString serverName;
        std::optional<protocol::STARTTLSProtocol> starttls;
        bool checkRevocation = false;
        QString connectAddress;
        bool compareWithoutSNI = false;
        QString path;
        std::optional<QString> anchorPEM;
        QString dns;
        friend bool operator==(const ReplayKey&, const ReplayKey&) = default;
    };
    ReplayKey replayKey() const;

    // The short lines that tell what the favourite replays (the add sheet, the manager's rows, the
    // menu's tooltips). Resolver titles come from the catalogue; without one a built-in or custom
    // resolver reads "System".
    QStringList summaryLines(const ResolverCatalogue* resolvers) const;
};

size_t qHash(const Favourite::ReplayKey& key, size_t seed = 0) noexcept;

// The subject of the add sheet: a new id per draft, the favourite about to be added (whose name
// the sheet edits) and the stored favourite with the same replay key, which adding renames.
struct FavouriteDraft
{
    QUuid id = QUuid::createUuid();
    Favourite favourite;
    std::optional<Favourite> existing;
    friend bool operator==(const FavouriteDraft&, const FavouriteDraft&) = default;
};

// Whether a typed name is blank: empty, or spaces (any width) and tabs only; line breaks count as
// text. A
// blank name neither renames a favourite nor can be added.
bool isBlankFavouriteName(const QString& name);

// The date a favourite made now gets: the clock's time (the system's without one), in UTC.
QDateTime favouriteDate(const Clock* clock);

// --- The favourites file: favourites.json, exported and imported files ---

// How strictly a file is read. imported also refuses control characters in a favourite's name,
// host, path, server name, connect address, port and anchor name, and in its DNS name fields.
enum class FavouritesReading { stored, imported };

// The list as one JSON array, pretty printed, every object's keys sorted, absent optionals left
// out, dates as "2026-01-31T12:00:00Z" (whole seconds).
QByteArray encodeFavourites(const QList<Favourite>& favourites);
// The whole file or nothing: not an array, a missing required key, a value of the wrong type, an
// unknown kind or STARTTLS text, an id that is not a UUID or a date not in the written form makes
// it unreadable; the error is a sentence that says where.
Result<QList<Favourite>, QString> decodeFavourites(
    const QByteArray& bytes, FavouritesReading reading = FavouritesReading::stored);

} // namespace vantrel::app
