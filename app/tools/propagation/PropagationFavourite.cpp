#include "tools/propagation/DNSPropagationState.h"

namespace vantrel::app {

std::optional<Favourite> DNSPropagationState::favourite() const
{
    const std::optional<QString> host = favouriteHost();
    if (!host)
        return std::nullopt;
    const ToolInputs inputs = snapshot();
    const auto* saved = std::get_if<DNSWindowState::Propagation>(&inputs);
    if (!saved)
        return std::nullopt;
    Favourite f;
    f.kind = FavouriteKind::dnsPropagation;
    f.host = *host;
    f.name = *host + QLatin1Char(' ') + QString::fromStdString(saved->type) + QStringLiteral(" propagation");
    f.dnsPropagation = *saved;
    f.added = favouriteDate(m_services.clock.get());
    return f;
}

void DNSPropagationState::replayFavourite(const Favourite& favourite)
{
    // Cancelling also switches the automatic refresh off.
    cancel();
    if (favourite.dnsPropagation)
        apply(*favourite.dnsPropagation);
    else
        takeName(favourite.host);
    start();
}

} // namespace vantrel::app
