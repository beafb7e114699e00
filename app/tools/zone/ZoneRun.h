#pragma once

#include "core/Services.h"
#include "core/Tasks.h"
#include "tools/zone/ZoneQueries.h"

#include <functional>
#include <qcoro/qcorotask.h>
#include <string>
#include <vector>

namespace vantrel::app::zone {

// Where the name sits ("… is a zone apex" or "… belongs to the zone …"), then the SOA findings
// when the delegation carries an SOA record.
std::vector<zonechecks::ZoneFinding> zoneAreaFindings(
    const dns::DNSName& name, const dnsanalysis::ZoneDelegation& delegation);

struct ZoneRunInputs
{
    // Everything but the zone and the delegation, which the run finds, and the stop token, which
    // comes from the run's ticket.
    ZoneQueries::Context context;
    HttpPerform http;
    // Both blocking; called on a worker thread.
    ZoneQueries::VerifySignature verify;
    ZoneQueries::EngineText engineText;
    Date now;
};

// What a run hands its state, on the calling (GUI) thread, and only while the ticket is current.
struct ZoneRunSink
{
    std::function<void(const dnsanalysis::ZoneDelegation&)> zoneFound;
    std::function<void(const std::string& failure)> failed;
    std::function<void(const std::string& area, std::vector<zonechecks::ZoneFinding> findings)> areaDone;
};

// One zone check: finds the zone cut off the GUI thread and delivers the "zone" area, then runs
// the delegation, DNSSEC, mail and web areas at once on workers and delivers each as it finishes.
// The areas share one SilentServers: a server that never answers costs the check one time-out.
// Ends when every area was delivered, the cut could not be found, or the ticket went stale (what
// arrives later is dropped).
QCoro::Task<> runZoneCheck(ZoneRunInputs inputs, ZoneRunSink sink, RunControl::Ticket ticket);

} // namespace vantrel::app::zone
