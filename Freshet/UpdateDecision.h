#pragma once

#include "Freshet/UpdateFeed.h"

#include <cstdint>
#include <optional>

namespace vantrel::freshet {

// The one release the user should hear about, and how.
struct UpdateOutcome
{
    enum class Kind {
        upToDate,                // nothing above the running build
        available,               // the newest installable release above it
        availableButUnsupported, // newer releases exist, none runs on this system
        skipped,                 // the newest installable release is the skipped build
    };

    Kind kind = Kind::upToDate;
    std::optional<Release> release; // absent only for upToDate

    static UpdateOutcome upToDate() { return {}; }
    static UpdateOutcome of(Kind kind, Release release) { return {kind, std::move(release)}; }

    friend bool operator==(const UpdateOutcome&, const UpdateOutcome&) = default;
};

// Only the feed's releases count. An older installable release behind a skipped one is never
// offered; when none is installable, the one needing the least system is named.
UpdateOutcome decideUpdate(
    const UpdateFeed& feed, std::int64_t currentBuild, const SystemVersion& system, std::optional<std::int64_t> skippedBuild);

} // namespace vantrel::freshet
