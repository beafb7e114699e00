#include "tools/server/RevocationSweep.h"

#include "reports/LocalDates.h"

#include <algorithm>
#include <set>

namespace vantrel::app {

namespace {

// Whether `candidate` bears the name `certificate` was issued under.
bool bearsIssuerName(const certificates::CertificateInfo& candidate, const certificates::CertificateInfo& certificate)
{
    return candidate.subject == certificate.issuer;
}

EngineCallError aiaWithoutIssuer()
{
    EngineCallError error;
    error.failure.code = protocol::EngineFailure::Code::invalidInput;
    error.failure.message = "The AIA URL did not return the issuer.";
    return error;
}

// What the sweep stores for a failure: the leaf's text as it is, the others' with a lowered lead,
// as they follow the certificate's name.
std::string problemText(std::string text, std::size_t position)
{
    return position == 0 ? text : reports::RevocationSummary::lowercasedLead(text);
}

} // namespace

bool isStopped(const RunControl::Ticket& ticket)
{
    return !ticket.isCurrent() || ticket.stopToken().stop_requested();
}

QCoro::Task<EngineResult<std::optional<Bytes>>> issuerDER(std::size_t position, RevocationSweepInputs inputs,
                                                          RunControl::Ticket ticket)
{
    using Answer = EngineResult<std::optional<Bytes>>;
    const auto& chain = inputs.chain;
    const auto& certificate = chain.at(position);

    for (std::size_t i = position + 1; i < chain.size(); ++i)
        if (bearsIssuerName(chain[i], certificate))
            co_return Answer(std::optional(chain[i].der));
    // A server that sends its chain out of order.
    for (const auto& other : chain)
        if (bearsIssuerName(other, certificate) && other.fingerprintSHA256 != certificate.fingerprintSHA256)
            co_return Answer(std::optional(other.der));
    if (auto relation = inputs.rootRelations.find(certificate.fingerprintSHA256);
        relation != inputs.rootRelations.end()) {
        if (const auto* cross = std::get_if<RootRelation::CrossSignedRoot>(&relation->second.value);
            cross && cross->issuerRootDER)
            co_return Answer(std::optional(*cross->issuerRootDER));
    }
    if (inputs.systemRoot && bearsIssuerName(*inputs.systemRoot, certificate))
        co_return Answer(std::optional(inputs.systemRoot->der));
    if (inputs.trust) {
        auto found = co_await inputs.trust->systemIssuerAsync(certificate);
        if (found)
            co_return Answer(std::move(found));
        if (isStopped(ticket))
            co_return Answer(std::optional<Bytes>());
    }

    const auto address = certificate.caIssuersURL();
    if (!address || !inputs.engine)
        co_return Answer(std::optional<Bytes>());
    std::string url = *address;
    const double timeout = inputs.timeoutSeconds;
    const std::stop_token stop = ticket.stopToken();
    auto fetched = co_await inputs.engine->fetch(url, timeout, stop);
    if (isStopped(ticket))
        co_return Answer(std::optional<Bytes>());
    if (!fetched.ok())
        co_return Answer(Failure { fetched.error() });
    Bytes data = fetched->data;
    std::optional<std::string> noPassphrase;
    auto objects = co_await inputs.engine->inspect(data, noPassphrase, stop);
    if (!objects.ok())
        co_return Answer(Failure { objects.error() });
    for (const auto& object : *objects) {
        const auto* found = std::get_if<0>(&object);
        if (found && bearsIssuerName(found->value, certificate))
            co_return Answer(std::optional(found->value.der));
    }
    co_return Answer(Failure { aiaWithoutIssuer() });
}

QCoro::Task<> sweepRevocation(RevocationSweepInputs inputs, RevocationSweepCallbacks callbacks,
                              RunControl::Ticket ticket)
{
    std::set<Bytes> checked;
    const auto report = [&](const Bytes& fingerprint, std::string problem) {
        checked.insert(fingerprint);
        if (callbacks.onProblem)
            callbacks.onProblem(fingerprint, problem);
    };

    for (std::size_t i = 0; i < inputs.chain.size(); ++i) {
        if (isStopped(ticket) || !inputs.engine)
            co_return;
        const auto& certificate = inputs.chain[i];
        const Bytes& fingerprint = certificate.fingerprintSHA256;
        if ((i > 0 && certificate.isSelfSigned) || checked.contains(fingerprint))
            continue;
        const auto ocsp = certificate.ocspResponderURL();
        const auto crls = certificate.crlURLs();
        if (!ocsp && crls.empty()) {
            report(fingerprint, i == 0
                       ? "The certificate names no OCSP responder and no CRL: revocation cannot be checked."
                       : "names no OCSP responder and no CRL: revocation cannot be checked");
            continue;
        }

        auto issuer = co_await issuerDER(i, inputs, ticket);
        if (isStopped(ticket))
            co_return;
        if (!issuer.ok()) {
            report(fingerprint, problemText(issuer.error().message(), i));
            continue;
        }
        if (!*issuer) {
            report(fingerprint, i == 0 ? "The server did not send the issuer and the certificate names no URL "
                                         "to fetch it from: the answers could not be verified."
                                       : "the issuer was not sent and the certificate names no URL to fetch it "
                                         "from: the answers could not be verified");
            continue;
        }

        protocol::RevocationRequest request;
        request.certificate = certificate.der;
        request.issuer = std::move(**issuer);
        request.checkOCSP = ocsp.has_value();
        request.checkCRL = !crls.empty();
        request.timeoutSeconds = inputs.timeoutSeconds;
        const std::stop_token stop = ticket.stopToken();
        auto result = co_await inputs.engine->checkRevocation(request, stop);
        if (isStopped(ticket))
            co_return;
        if (!result.ok()) {
            report(fingerprint, problemText(result.error().message(), i));
            continue;
        }
        checked.insert(fingerprint);
        if (callbacks.onResult)
            callbacks.onResult(fingerprint, *result);
    }
}

std::optional<std::string> revocationNote(const certificates::CertificateInfo& certificate,
                                          const RevocationOutcome& outcome)
{
    const auto result = outcome.results.find(certificate.fingerprintSHA256);
    if (result == outcome.results.end())
        return std::nullopt;
    const auto revoked = reports::RevocationSummary::revokedSource(result->second);
    if (!revoked)
        return std::nullopt;
    std::string text = "Revoked";
    if (revoked->revokedAt)
        text += " on " + Formatting::utc(*revoked->revokedAt);
    if (revoked->reason)
        text += " — " + *revoked->reason;
    return text + " (" + revoked->source + ")";
}

std::vector<reports::RevocationSummary::Link> revocationLinks(
    const std::vector<certificates::CertificateInfo>& chain, const RevocationOutcome& outcome)
{
    std::vector<reports::RevocationSummary::Link> links;
    for (std::size_t i = 0; i < chain.size(); ++i) {
        const auto& certificate = chain[i];
        if (i > 0 && certificate.isSelfSigned)
            continue;
        reports::RevocationSummary::Link link;
        link.name = std::to_string(i + 1) + ". " + certificate.displayName();
        if (auto r = outcome.results.find(certificate.fingerprintSHA256); r != outcome.results.end())
            link.result = r->second;
        if (auto p = outcome.problems.find(certificate.fingerprintSHA256); p != outcome.problems.end())
            link.problem = p->second;
        links.push_back(std::move(link));
    }
    return links;
}

std::optional<TonedText> revocationSummary(bool requested, bool checking,
                                           const std::vector<certificates::CertificateInfo>& chain,
                                           const RevocationOutcome& outcome, Date now)
{
    if (!requested)
        return std::nullopt;
    if (checking)
        return TonedText { "Checking the OCSP responders and the CRLs of the chain…", reports::Tone::neutral };
    const auto links = revocationLinks(chain, outcome);
    const bool anything = std::any_of(links.begin(), links.end(),
                                      [](const auto& link) { return link.result || link.problem; });
    if (!anything)
        return std::nullopt;
    const reports::RevocationSummary summary(links, [](Date date) { return Formatting::utc(date); }, now);
    using Severity = reports::RevocationSummary::Severity;
    const auto tone = summary.severity == Severity::good ? reports::Tone::good
        : summary.severity == Severity::bad              ? reports::Tone::bad
                                                         : reports::Tone::warning;
    return TonedText { summary.text, tone };
}

} // namespace vantrel::app
