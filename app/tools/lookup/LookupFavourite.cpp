#include "tools/lookup/DNSLookupState.h"

#include "core/TextRules.h"

namespace vantrel::app {

std::optional<Favourite> DNSLookupState::favourite() const
{
    const QString name = QString::fromStdString(text::trimmingWhitespaceAndNewlines(m_name.toStdString()));
    if (name.isEmpty() || isBlankFavouriteName(m_name))
        return std::nullopt;
    const ToolInputs inputs = snapshot();
    const auto* saved = std::get_if<DNSWindowState::Lookup>(&inputs);
    if (!saved)
        return std::nullopt;
    Favourite f;
    f.kind = m_kind == Kind::advanced ? FavouriteKind::dnsLookupAdvanced : FavouriteKind::dnsLookup;
    f.host = name;
    f.name = name + QStringLiteral(" (") + QString::fromStdString(saved->type) + QLatin1Char(')');
    if (m_kind == Kind::advanced)
        f.name += QStringLiteral(" · advanced");
    f.dnsLookup = *saved;
    f.added = favouriteDate(m_services.clock.get());
    return f;
}

void DNSLookupState::replayFavourite(const Favourite& favourite)
{
    cancel();
    if (favourite.dnsLookup) {
        apply(*favourite.dnsLookup);
    } else {
        takeName(favourite.host);
    }
    start();
}

} // namespace vantrel::app
