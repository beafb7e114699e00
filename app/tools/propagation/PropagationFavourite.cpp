/*
 * Copies the check's inputs into a favourite and back; inputs of another tool give false, and a
 * favourite without propagation inputs gives the empty alternative.
 */
#include "tools/propagation/DNSPropagationState.h"

namespace vantrel::app {

bool DNSPropagationState::describeFavourite(Favourite& f, const ToolInputs& inputs) const
{
    const auto* saved = std::get_if<DNSWindowState::Propagation>(&inputs);
    if (!saved)
        return false;
    f.kind = FavouriteKind::dnsPropagation;
    // The host must be set beforehand: example.com with MX becomes "example.com MX propagation".
    f.name = f.host + QLatin1Char(' ') + QString::fromStdString(saved->type) + QStringLiteral(" propagation");
    f.dnsPropagation = *saved;
    return true;
}

ToolInputs DNSPropagationState::favouriteInputs(const Favourite& favourite) const
{
    if (favourite.dnsPropagation)
        return *favourite.dnsPropagation;
    return std::monostate {};
}

} // namespace vantrel::app
