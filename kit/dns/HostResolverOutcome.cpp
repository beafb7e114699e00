#include "dns/HostResolverOutcome.h"

namespace vantrel::dns {

HostResolverOutcome HostResolverOutcome::fromAnswer(const Result<Bytes, hostresolver::Error>& answer)
{
    if (!answer.ok())
        return {Error{answer.error().message}};
    auto message = DNSMessage::decode(*answer);
    if (!message.ok())
        return {Error{"The host resolver's answer could not be read. " + message.error().message}};
    const DNSRCode rcode = message->rcode();
    if (rcode == DNSRCode::nxDomain)
        return {NoSuchName{}};
    if (rcode != DNSRCode::noError)
        return {Error{"The host resolver reported " + rcode.name() + ". " + rcode.explanation()}};
    if (message->answers.empty())
        return {NoSuchRecord{}};
    return {Records{std::move(message->answers)}};
}

} // namespace vantrel::dns
