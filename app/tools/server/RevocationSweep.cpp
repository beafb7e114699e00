#include "tools/server/RevocationSweep.h"

namespace vantrel::app {

QCoro::Task<> sweepRevocation(RevocationSweepInputs, RevocationSweepCallbacks, RunControl::Ticket)
{
    co_return;
}

QCoro::Task<EngineResult<std::optional<Bytes>>> issuerDER(std::size_t, RevocationSweepInputs, RunControl::Ticket)
{
    co_return std::optional<Bytes>{};
}

std::optional<std::string> revocationNote(const certificates::CertificateInfo&, const RevocationOutcome&)
{
    return std::nullopt;
}

std::vector<reports::RevocationSummary::Link> revocationLinks(const std::vector<certificates::CertificateInfo>&,
                                                              const RevocationOutcome&)
{
    return {};
}

std::optional<TonedText> revocationSummary(bool, bool, const std::vector<certificates::CertificateInfo>&,
                                           const RevocationOutcome&)
{
    return std::nullopt;
}

} // namespace vantrel::app
