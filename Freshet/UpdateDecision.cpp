#include "Freshet/UpdateDecision.h"

#include <algorithm>
#include <vector>

namespace vantrel::freshet {

UpdateOutcome decideUpdate(
    const UpdateFeed& feed, std::int64_t currentBuild, const SystemVersion& system, std::optional<std::int64_t> skippedBuild)
{
    std::vector<Release> newer = feed.sortedReleases();
    std::erase_if(newer, [currentBuild](const Release& r) { return r.build <= currentBuild; });
    if (newer.empty())
        return UpdateOutcome::upToDate();

    const Release* leastDemanding = nullptr;
    std::optional<SystemVersion> leastMinimum;
    for (const Release& release : newer) {
        const auto minimum = release.minimumVersion();
        if (!minimum)
            continue;
        if (*minimum <= system) {
            const bool isSkipped = skippedBuild && *skippedBuild == release.build;
            return UpdateOutcome::of(
                isSkipped ? UpdateOutcome::Kind::skipped : UpdateOutcome::Kind::available, release);
        }
        // Sorted by build, highest first: the first of equal minimums has the higher build.
        if (!leastMinimum || *minimum < *leastMinimum) {
            leastMinimum = minimum;
            leastDemanding = &release;
        }
    }
    return UpdateOutcome::of(
        UpdateOutcome::Kind::availableButUnsupported, leastDemanding ? *leastDemanding : newer.front());
}

} // namespace vantrel::freshet
