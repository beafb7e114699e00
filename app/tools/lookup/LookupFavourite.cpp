#include "tools/lookup/DNSLookupState.h"

namespace vantrel::app {

std::optional<Favourite> DNSLookupState::favourite() const
{
    const std::optional<QString> host = favouriteHost();
    if (!host)
        return std::nullopt;
    const ToolInputs inputs = snapshot();
    const auto* saved = std::get_if<DNSWindowState::Lookup>(&inputs);
    if (!saved)
        return std::nullopt;
    Favourite f;
    f.kind = m_kind == Kind::advanced ? FavouriteKind::dnsLookupAdvanced : FavouriteKind::dnsLookup;
    f.host = *host;
    f.name = *host + QStringLiteral(" (") + QString::fromStdString(saved->type) + QLatin1Char(')');
    if (m_kind == Kind::advanced)
        f.name += QStringLiteral(" · advanced");
    f.dnsLookup = *saved;
    f.added = favouriteDate(m_services.clock.get());
    return f;
}

void DNSLookupState::replayFavourite(const Favourite& favourite)
{
    cancel();
    if (favourite.dnsLookup)
        apply(*favourite.dnsLookup);
    else
        takeName(favourite.host);
    start();
}

} // namespace vantrel::app
