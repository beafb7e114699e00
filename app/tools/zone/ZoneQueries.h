#pragma once

// The questions of the zone check's areas. Every function here blocks the calling thread (a
// worker) and never fails: a failed question leaves its part of the result empty and says so, so a
// judge can report "could not be checked" instead of a missing record.

#include "core/Services.h"
#include "dns-analysis/SignatureVerification.h"
#include "dns-analysis/SilentServers.h"
#include "dns-analysis/ZoneDelegation.h"
#include "dns/DNSClient.h"
#include "zone-checks/MailFindings.h"
#include "zone-checks/MailRecords.h"
#include "zone-checks/ZoneFinding.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

namespace vantrel::app::zone::ZoneQueries {

// What every area receives: values only, one copy per area.
struct Context
{
    dns::DNSName name; // the name asked about; it may lie below the zone
    dns::DNSName zone;
    dnsanalysis::ZoneDelegation delegation;
    std::shared_ptr<const dns::DNSClient> client;
    std::vector<dns::Resolver> via; // never empty
    dns::DNSQueryOptions options;
    std::string resolverName = "the resolver";
    std::string dkimSelector; // trimmed; empty when none was typed
    // Where the zone's and the parent's nameservers are asked.
    std::uint16_t nameserverPort = 53;
    // The resolvers answered SERVFAIL for the zone, and `options` ask with checking disabled.
    bool resolverRefuses = false;
    std::stop_token stop;
    // Shared by every area of a run, so that a server that never answers costs the run one
    // time-out; none: every question goes straight to the client.
    std::shared_ptr<dnsanalysis::SilentServers> silent;
};

// The options of a run's questions: recursion desired, EDNS with a 1232-byte payload and no
// DNSSEC OK bit, the time-out given, one UDP retry, TCP after a truncated answer.
dns::DNSQueryOptions queryOptions(double timeoutSeconds);

// A question through the context's resolvers. None when it failed: no answer, or an answer that
// is neither NOERROR nor NXDOMAIN (a SERVFAIL says nothing about the records).
std::optional<dns::DNSQueryResult> ask(const Context& context, const dns::DNSName& name,
    dns::DNSRecordType type, const dns::DNSQueryOptions& options);
std::optional<dns::DNSQueryResult> ask(
    const Context& context, const dns::DNSName& name, dns::DNSRecordType type);

struct Addresses
{
    std::vector<std::string> addresses; // every IPv4 address, then every IPv6 address
    bool failed = false; // the A or the AAAA question failed

    friend bool operator==(const Addresses&, const Addresses&) = default;
};

// A and AAAA, asked at once; answer records of the type asked, whatever their owner (an alias
// chain's end).
Addresses addresses(const dns::DNSName& name, const Context& context);

struct TXTStrings
{
    std::vector<std::string> strings; // one per record, its character-strings joined
    bool failed = false;

    friend bool operator==(const TXTStrings&, const TXTStrings&) = default;
};

// Nothing is asked without a name.
TXTStrings txtStrings(const std::optional<dns::DNSName>& name, const Context& context);

// The parent's, the zone's and the resolver's NS sets, the servers without authority or address,
// in-zone glue, and every nameserver's SOA serial.
std::vector<zonechecks::ZoneFinding> delegationArea(const Context& context);

// Whether the engine verifies one prepared signature; none when it could not be asked.
using VerifySignature = std::function<std::optional<bool>(const protocol::VerifySignatureRequest&)>;
// How a finding names the engine that checked a signature; read only when one verified.
using EngineText = std::function<std::string()>;

// The engine's check of the signatures over the zone's DNSKEY set in `message`: the set verifies
// when any of its RRSIGs verifies with a key of the set (and is current); only when none does is it
// bad. None when the message holds no key set or no signature over it, or nothing was decided and
// every signature could be prepared.
std::optional<zonechecks::ZoneFinding> keySetSignatureFinding(const dns::DNSMessage& message,
    const dns::DNSName& zone, const VerifySignature& verify, const EngineText& engineText, Date now);

// DS and DNSKEY with the DNSSEC OK bit, asked at once, the judge's findings, and the key-set
// signature finding just before "Validation". `verify` may be empty: then no key-set finding.
std::vector<zonechecks::ZoneFinding> dnssecArea(
    const Context& context, const VerifySignature& verify, const EngineText& engineText, Date now);

// One SPF include expansion, depth first, shared by every level: at most 10 include or redirect
// targets are taken up, none once more than 10 lookups were counted, and a target met again (in
// any letter case) is skipped. The targets of one record are asked at once.
struct SPFExpansion
{
    int lookups = 0; // direct lookups of every record expanded
    int followed = 0; // targets taken up
    std::vector<zonechecks::ZoneChecks::SPFIncludeProblem> problems; // one per target that cannot be used, in the order met
    std::set<std::string> visited; // lower-cased targets met

    void expand(const zonechecks::SPFRecord& record, const Context& context);
};

// MX with the mail hosts' addresses, SPF with its includes, DMARC, MTA-STS with the policy file,
// TLS-RPT, and DKIM for the typed selector. The policy file is fetched through `http`. The records
// are asked at once; the mail hosts' addresses, the SPF includes and the policy file as soon as the
// record they follow from is in.
std::vector<zonechecks::ZoneFinding> mailArea(const Context& context, const HttpPerform& http);

// A label of 12 letters a to z drawn at random: a name under the zone that cannot exist.
std::string probeLabel();

// The CAA set that governs the name: the first found from the name upward (at most 10 names, never
// the root); `failed` when a question of the climb failed on the way.
struct CAAClimb
{
    std::vector<dns::DNSResourceRecord> records;
    std::optional<dns::DNSName> foundAt;
    bool failed = false;
};
CAAClimb caaClimb(const Context& context);

// The CAA findings, then the apex alias, the apex and www addresses, HTTPS records, TLSA records
// at port 443 of the name, and a probe for a wildcard; every question at once, but the CAA climb
// goes one name at a time.
std::vector<zonechecks::ZoneFinding> webArea(const Context& context);

} // namespace vantrel::app::zone::ZoneQueries
