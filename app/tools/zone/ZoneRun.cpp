#include "tools/zone/ZoneRun.h"

#include "dns-analysis/AuthoritativeFinder.h"
#include "zone-checks/DelegationFindings.h"
#include "zone-checks/ZoneText.h"

#include <QFuture>
#include <QList>
#include <utility>

namespace vantrel::app::zone {

namespace {

using AreaResult = std::pair<std::string, std::vector<zonechecks::ZoneFinding>>;

} // namespace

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

QCoro::Task<> runZoneCheck(ZoneRunInputs inputs, ZoneRunSink sink, RunControl::Ticket ticket)
{
    auto context = std::move(inputs.context);
    context.stop = ticket.stopToken();
    auto findCut = [context] {
        return dnsanalysis::AuthoritativeFinder::delegation(
            context.name, *context.client, context.via, context.options, context.stop);
    };
    auto cut = co_await runBlocking(std::move(findCut));
    if (!ticket.isCurrent())
        co_return;
    if (!cut.ok()) {
        sink.failed(cut.error().message);
        co_return;
    }
    context.delegation = *cut;
    context.zone = cut->zone;
    sink.zoneFound(*cut);
    sink.areaDone("zone", zoneAreaFindings(context.name, *cut));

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

    // In the order the areas finish.
    while (!running.isEmpty()) {
        auto any = QtFuture::whenAny(running.begin(), running.end());
        const auto first = co_await awaitFuture(std::move(any));
        if (!ticket.isCurrent())
            co_return;
        auto [area, findings] = first.future.result();
        sink.areaDone(area, std::move(findings));
        running.removeAt(first.index);
    }
}

} // namespace vantrel::app::zone
