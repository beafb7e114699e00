#include "tools/lookup/DNSLookupState.h"

namespace vantrel::app {

bool DNSLookupState::describeFavourite(Favourite& f, const ToolInputs& inputs) const
{
    const auto* saved = std::get_if<DNSWindowState::Lookup>(&inputs);
    if (!saved)
        return false;
    f.kind = m_kind == Kind::advanced ? FavouriteKind::dnsLookupAdvanced : FavouriteKind::dnsLookup;
    f.name = f.host + QStringLiteral(" (") + QString::fromStdString(saved->type) + QLatin1Char(')');
    if (m_kind == Kind::advanced)
        f.name += QStringLiteral(" · advanced");
    f.dnsLookup = *saved;
    return true;
}

ToolInputs DNSLookupState::favouriteInputs(const Favourite& favourite) const
{
    if (favourite.dnsLookup)
        return *favourite.dnsLookup;
    return std::monostate {};
}

} // namespace vantrel::app
