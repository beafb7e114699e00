#include "tools/zone/DNSZoneState.h"

#include "core/TextRules.h"

namespace vantrel::app {

std::optional<Favourite> DNSZoneState::favourite() const
{
    const QString name = QString::fromStdString(text::trimmingWhitespaceAndNewlines(m_name.toStdString()));
    if (name.isEmpty() || isBlankFavouriteName(m_name))
        return std::nullopt;
    const ToolInputs inputs = snapshot();
    const auto* saved = std::get_if<DNSWindowState::Zone>(&inputs);
    if (!saved)
        return std::nullopt;
    Favourite f;
    f.kind = FavouriteKind::dnsZone;
    f.host = name;
    f.name = name + QStringLiteral(" zone");
    f.dnsZone = *saved;
    f.added = favouriteDate(m_services.clock.get());
    return f;
}

void DNSZoneState::replayFavourite(const Favourite& favourite)
{
    cancel();
    if (favourite.dnsZone) {
        apply(*favourite.dnsZone);
    } else {
        takeName(favourite.host);
    }
    start();
}

} // namespace vantrel::app
