#include "tools/zone/DNSZoneState.h"

namespace vantrel::app {

bool DNSZoneState::describeFavourite(Favourite& f, const ToolInputs& inputs) const
{
    const auto* saved = std::get_if<DNSWindowState::Zone>(&inputs);
    if (!saved)
        return false;
    f.kind = FavouriteKind::dnsZone;
    f.name = f.host + QStringLiteral(" zone");
    f.dnsZone = *saved;
    return true;
}

ToolInputs DNSZoneState::favouriteInputs(const Favourite& favourite) const
{
    if (favourite.dnsZone)
        return *favourite.dnsZone;
    return std::monostate {};
}

} // namespace vantrel::app
