#include "tools/zone/DNSZoneState.h"

namespace vantrel::app {

std::optional<Favourite> DNSZoneState::favourite() const
{
    const std::optional<QString> host = favouriteHost();
    if (!host)
        return std::nullopt;
    const ToolInputs inputs = snapshot();
    const auto* saved = std::get_if<DNSWindowState::Zone>(&inputs);
    if (!saved)
        return std::nullopt;
    Favourite f;
    f.kind = FavouriteKind::dnsZone;
    f.host = *host;
    f.name = *host + QStringLiteral(" zone");
    f.dnsZone = *saved;
    f.added = favouriteDate(m_services.clock.get());
    return f;
}

void DNSZoneState::replayFavourite(const Favourite& favourite)
{
    cancel();
    if (favourite.dnsZone)
        apply(*favourite.dnsZone);
    else
        takeName(favourite.host);
    start();
}

} // namespace vantrel::app
