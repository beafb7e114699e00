/*
 * Drives one zone check as a coroutine with two stages. The first awaits the zone cut, and its
 * answer completes the context. The second copies that context into four worker tasks and passes
 * their results to the sink, one at a time, until the list of running tasks is empty. The ticket
 * is tested after each wait, before the sink is touched.
 */
#include "tools/zone/ZoneRun.h"

#include "dns-analysis/AuthoritativeFinder.h"
#include "zone-checks/DelegationFindings.h"
#include "zone-checks/ZoneText.h"

#include <QFuture>
#include <QList>
#include <utility>

namespace vantrel::app::zone {

// An area's id and findings.
using AreaResult = std::pair<std::string, std::vector<zonechecks::ZoneFinding>>;

std::vector<zonechecks::ZoneFinding> zoneAreaFindings(
    const dns::DNSName& name, const dnsanalysis::ZoneDelegation& delegation)
{
    const auto& zone = delegation.zone;
    const auto where = zonechecks::ZoneChecks::sameName(name, zone)
        ? zone.unicode() + " is a zone apex"
        : name.unicode() + " belongs to the zone " + zone.unicode();
    std::vector<zonechecks::ZoneFinding> findings { { "Zone", where, zonechecks::ZoneFinding::Tone::good } };
    if (delegation.soa) {
        auto soa = zonechecks::ZoneChecks::soaFindings(*delegation.soa);
        findings.insert(findings.end(), soa.begin(), soa.end());
    }
    return findings;
}

namespace {

// Not coroutines: what they build stays out of the run's frame.

QCoro::Task<dns::DNSResult<dnsanalysis::AuthoritativeFinder::CheckedZoneCut>> findZoneCut(
    ZoneQueries::Context context)
{
    // The lambda holds its own copy of the context, whose shared pointer keeps the client alive
    // for as long as the worker uses it.
    return runBlocking([context] {
        return dnsanalysis::AuthoritativeFinder::existingZoneCut(
            context.name, *context.client, context.via, context.options, context.stop);
    });
}

// Each task copies the context, so it must be complete before this call: later changes reach no
// area. The copies still point to the same SilentServers.
QList<QFuture<AreaResult>> startAreas(const ZoneQueries::Context& context, const ZoneRunInputs& inputs)
{
    QList<QFuture<AreaResult>> running;
    running.append(QtConcurrent::run(blockingPool(), [context] {
        return AreaResult { "delegation", ZoneQueries::delegationArea(context) };
    }));
    running.append(QtConcurrent::run(blockingPool(), [context, inputs] {
        return AreaResult { "dnssec",
            ZoneQueries::dnssecArea(context, inputs.verify, inputs.engineText, inputs.now) };
    }));
    running.append(QtConcurrent::run(blockingPool(), [context, inputs] {
        return AreaResult { "mail", ZoneQueries::mailArea(context, inputs.http) };
    }));
    running.append(QtConcurrent::run(blockingPool(), [context] {
        return AreaResult { "web", ZoneQueries::webArea(context) };
    }));
    return running;
}

QCoro::Task<QtFuture::WhenAnyResult<AreaResult>> firstFinished(QList<QFuture<AreaResult>>& running)
{
    return awaitFuture(QtFuture::whenAny(running.begin(), running.end()));
}

} // namespace

QCoro::Task<> runZoneCheck(ZoneRunInputs inputs, ZoneRunSink sink, RunControl::Ticket ticket)
{
    auto context = std::move(inputs.context);
    // Set before the first copy is made, so that the cut search and the areas all carry this run's
    // stop token.
    context.stop = ticket.stopToken();
    const auto cut = co_await findZoneCut(context);
    // The ticket may have gone stale while the coroutine was suspended; then even a failure is not
    // reported.
    if (!ticket.isCurrent())
        co_return;
    if (!cut.ok()) {
        sink.failed(cut.error().message);
        co_return;
    }
    context.delegation = cut->delegation;
    context.zone = cut->delegation.zone;
    // A resolver that refuses the zone is asked with checking disabled, so the areas see what a
    // non-validating one would.
    context.options.checkingDisabled = cut->checkingDisabled;
    context.resolverRefuses = cut->checkingDisabled;
    context.silent = std::make_shared<dnsanalysis::SilentServers>();
    sink.zoneFound(cut->delegation);
    sink.areaDone("zone", zoneAreaFindings(context.name, cut->delegation));

    // In the order the areas finish.
    auto running = startAreas(context, inputs);
    while (!running.isEmpty()) {
        const auto first = co_await firstFinished(running);
        if (!ticket.isCurrent())
            co_return;
        const AreaResult result = first.future.result();
        sink.areaDone(result.first, result.second);
        // The index counts within the list just waited on. If web finishes first, index 3 goes and
        // 0 to 2 remain. Left in, the finished future would win the next wait at once and be
        // delivered again.
        running.removeAt(first.index);
    }
}

} // namespace vantrel::app::zone
