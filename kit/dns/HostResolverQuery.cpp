#include "dns/HostResolverQuery.h"

#include <chrono>

namespace vantrel::dns {

HostResolverQuery::Outcome HostResolverQuery::query(const DNSQuestion& question, Duration timeout, std::stop_token stop,
                                            const hostresolver::Configuration& configuration)
{
    using Clock = std::chrono::steady_clock;
    const hostresolver::Question asked{question.name.fqdn(), question.type.rawValue, question.dnsClass.rawValue};
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(timeout);
    return outcome(hostresolver::query(asked, deadline, std::move(stop), configuration));
}

HostResolverQuery::Outcome HostResolverQuery::outcome(const Result<Bytes, hostresolver::Error>& answer)
{
    if (!answer.ok())
        return {Outcome::Error{answer.error().message}};
    auto message = DNSMessage::decode(*answer);
    if (!message.ok())
        return {Outcome::Error{"The host resolver's answer could not be read. " + message.error().message}};
    const DNSRCode rcode = message->rcode();
    if (rcode == DNSRCode::nxDomain)
        return {Outcome::NoSuchName{}};
    if (rcode != DNSRCode::noError)
        return {Outcome::Error{"The host resolver reported " + rcode.name() + ". " + rcode.explanation()}};
    if (message->answers.empty())
        return {Outcome::NoSuchRecord{}};
    return {Outcome::Records{std::move(message->answers)}};
}

} // namespace vantrel::dns
